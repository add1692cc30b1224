/*
 * Builds a run's report as JSON lines and computes SHA-256 sums of files. reportLine turns one
 * clip into an object, using outputObject for its outputs, and summaryLine adds the clips up into
 * a closing object. The JSON is put together by hand, so text from outside goes through quoted and
 * the order of the appends is the order of the fields. Both line builders return text ending in a
 * newline and leave writing it to the caller.
 */
#include "report.h"

#include <cstdio>
#include <memory>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

namespace kv::tools {

namespace {
// A JSON string; bytes outside ASCII pass as they are (file names are bytes).
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    // The bytes must be unsigned: as a signed char, a byte of 0x80 or more would be negative and
    // fall into the control-character branch.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else
            out += char(c);
    }
    return out + "\"";
}

std::string number(int64_t v) { return std::to_string(static_cast<long long>(v)); }

std::string seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", s);
    return text;
}

std::string outputObject(const ReportOutput& o, bool checksums)
{
    std::string line =
        "{\"form\":" + quoted(o.form) + ",\"path\":" + quoted(o.path) + ",\"bytes\":" + number(o.bytes);
    // PNG output can be many files, so it carries a count and, with checksums, an object from file
    // name to sum. Other forms are one file with one sum.
    if (o.form == "png") {
        line += ",\"files\":" + number(o.fileCount);
        if (checksums) {
            line += ",\"frames_sha256\":{";
            for (size_t i = 0; i < o.files.size(); ++i)
                line += (i ? "," : "") + quoted(o.files[i].first) + ":" + quoted(o.files[i].second);
            line += "}";
        }
    } else if (checksums)
        line += ",\"sha256\":" + quoted(o.sha256);
    return line + "}";
}
} // namespace

std::string fileSha256(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    // An empty result stands for a file that could not be opened or read; a real sum has 64
    // characters.
    if (!file)
        return "";
    // The context comes from libavutil's allocator and so must be released with av_free.
    std::unique_ptr<AVSHA, void (*)(void*)> sha(av_sha_alloc(), av_free);
    av_sha_init(sha.get(), 256);
    std::vector<uint8_t> buffer(1 << 20);
    size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0)
        av_sha_update(sha.get(), buffer.data(), got);
    // fread returns 0 at the end of the file and on an error alike. Without this test, a file read
    // halfway would get a believable sum. It has to come before fclose, which ends the stream.
    bool failed = std::ferror(file);
    std::fclose(file);
    if (failed)
        return "";
    uint8_t digest[32];
    av_sha_final(sha.get(), digest);
    std::string hex;
    for (uint8_t b : digest) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

std::string reportLine(const ReportClip& clip, bool checksums)
{
    const ClipResult& r = clip.result;
    std::string line =
        "{\"source\":" + quoted(clip.source) + ",\"source_bytes\":" + number(r.sourceBytes);
    if (checksums)
        line += ",\"source_sha256\":" + quoted(clip.sourceSha256);
    line += ",\"status\":" + quoted(clip.status) + ",\"outputs\":[";
    for (size_t i = 0; i < clip.outputs.size(); ++i)
        line += (i ? "," : "") + outputObject(clip.outputs[i], checksums);
    line += "]";
    // The counts appear just for a clip that ran, so one that was not run differs from one that
    // ran and gave zero frames. "exit" is the numeric result; "status" above is the word.
    if (clip.ran) {
        line += ",\"exit\":" + number(r.status) + ",\"frames\":{\"decoded\":" + number(r.decoded) +
                ",\"held\":" + number(r.held) + ",\"failed\":" + number(r.failed) +
                ",\"not_reached\":" + number(r.notReached) + "},\"failures\":[";
        // The std::string is needed because two character literals cannot be joined with +.
        for (size_t i = 0; i < r.refusals.size(); ++i)
            line += std::string(i ? "," : "") + "{\"reason\":" + quoted(r.refusals[i].reason) +
                    ",\"frames\":" + number(r.refusals[i].count) +
                    ",\"first\":" + number(r.refusals[i].first) + "}";
        line +=
            "],\"audio_streams\":" + number(r.audioStreams) + ",\"elapsed_s\":" + seconds(clip.elapsed);
    }
    // Outside the block above, so a clip that never ran can still give its reason.
    if (!r.error.empty())
        line += ",\"error\":" + quoted(r.error);
    return line + "}\n";
}

std::string summaryLine(const std::vector<ReportClip>& clips, int shard, int shards, size_t found,
                        double elapsed, int status)
{
    int64_t decoded = 0, held = 0, failed = 0;
    // The order here is the order in the output. A clip whose status is not in this list still
    // counts in "clips" but in none of these totals.
    std::vector<std::pair<std::string, int>> statuses = {
        {"converted", 0}, {"partial", 0}, {"failed", 0}, {"skipped", 0}, {"interrupted", 0}};
    for (const ReportClip& c : clips) {
        // The comparison adds 1 for the matching word and 0 for the others.
        for (auto& s : statuses)
            s.second += c.status == s.first;
        decoded += c.result.decoded;
        held += c.result.held;
        failed += c.result.failed;
    }
    std::string line = "{\"summary\":true,\"shard\":\"" + std::to_string(shard) + "/" +
                       std::to_string(shards) + "\",\"clips_found\":" + number(int64_t(found)) +
                       ",\"clips\":" + number(int64_t(clips.size()));
    for (auto& s : statuses)
        line += ",\"" + s.first + "\":" + std::to_string(s.second);
    // Frames not reached are left out of these totals; they appear in the lines of the single
    // clips.
    line += ",\"frames\":{\"decoded\":" + number(decoded) + ",\"held\":" + number(held) +
            ",\"failed\":" + number(failed) + "},\"elapsed_s\":" + seconds(elapsed) +
            ",\"exit\":" + number(status) + "}\n";
    return line;
}

} // namespace kv::tools
