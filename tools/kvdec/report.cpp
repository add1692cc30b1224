/*
 * Turns the results of a batch into lines of JSON, joined by hand as strings, and also hashes
 * files and prepares names for a terminal. reportLine and summaryLine each return a finished line;
 * outputObject and nameFields supply parts of a clip's line. A clip's names, status and error text
 * pass through quoted. Both quoted and printable step through their input by utf8Length, whose 0
 * marks a byte that belongs to no character. Nothing is kept between calls.
 */
#include "report.h"

#include <cstdio>
#include <memory>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

#include "options.h"

namespace kv::tools {

namespace {
// The length of the well-formed UTF-8 sequence at text[i], 0 if there is none.
size_t utf8Length(const std::string& text, size_t i)
{
    // Reads past the end as 0, which is no continuation byte, so a sequence cut short by the end
    // of the text fails the tail tests without any length check.
    auto at = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    auto tail = [&](size_t k) { return (at(k) & 0xC0) == 0x80; };
    unsigned c = at(i);
    if (c < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, and 0x80 to 0xBF are continuation
    // bytes; all of them fall through to the final 0.
    if (c >= 0xC2 && c <= 0xDF)
        return tail(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        unsigned c1 = at(i + 1);
        // E0 80 80 would be overlong, and ED A0 80 would be the surrogate U+D800. The other bound
        // of the second byte comes from tail(i + 1).
        bool ok = (c == 0xE0 ? c1 >= 0xA0 : c == 0xED ? c1 < 0xA0 : true); // no overlong, no surrogate
        return ok && tail(i + 1) && tail(i + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        unsigned c1 = at(i + 1);
        // F4 90 80 80 would be U+110000, one past the last code point.
        bool ok = c == 0xF0 ? c1 >= 0x90 : c == 0xF4 ? c1 < 0x90 : true; // U+10000 to U+10FFFF
        return ok && tail(i + 1) && tail(i + 2) && tail(i + 3) ? 4 : 0;
    }
    return 0;
}

bool isUtf8(const std::string& text)
{
    // A length of 0 has to end the loop, since i would no longer advance. Empty text counts as
    // valid.
    for (size_t i = 0, n; i < text.size(); i += n)
        if (!(n = utf8Length(text, i)))
            return false;
    return true;
}

// A JSON string. File names are bytes: a byte that is no part of a UTF-8
// character becomes U+FFFD here (the exact name goes in a _base64 field).
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (size_t i = 0, n; i < text.size(); i += n) {
        n = utf8Length(text, i);
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!n) {
            // Each bad byte gets its own U+FFFD (EF BF BD in UTF-8), and n must become 1 or the
            // loop would stand still.
            out += "\xEF\xBF\xBD";
            n = 1;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else
            out.append(text, i, n);
    }
    return out + "\"";
}

std::string base64(const std::string& bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Three bytes make 24 bits, read out as four 6-bit digits. Missing bytes count as zero bits
    // and their digits become '=': "a" (0x61) gives 24, 16 and two pads, "YQ==".
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            v |= uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 2]);
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return out;
}

// "key":"name", and "key_base64":"..." when the name is not UTF-8.
std::string nameFields(const std::string& key, const std::string& name)
{
    // The key goes in unescaped, so it must be plain text such as the literals passed here.
    std::string fields = "\"" + key + "\":" + quoted(name);
    // quoted loses bytes that are not UTF-8, so only the base64 field lets a reader recover such a
    // name.
    if (!isUtf8(name))
        fields += ",\"" + key + "_base64\":\"" + base64(name) + "\"";
    return fields;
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
    std::string line = "{\"form\":" + quoted(o.form) + "," + nameFields("path", o.path) +
                       ",\"bytes\":" + number(o.bytes);
    // A png output is a folder, so it reports a file count and one hash per frame, keyed by file
    // name; the other forms carry a single hash.
    if (o.form == pngForm) {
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

std::string printable(const std::string& text)
{
    std::string out;
    for (size_t i = 0, n; i < text.size(); i += n) {
        n = utf8Length(text, i);
        // Below, text[i + 1] is read only once n is known to be nonzero, and a well-formed
        // sequence starting with 0xC2 has a second byte.
        unsigned char c = static_cast<unsigned char>(text[i]);
        // C1 controls (U+0080 to U+009F) are escape sequences to some terminals too.
        bool control = !n || c < 0x20 || c == 0x7F ||
                       (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0);
        // Doubling keeps a name that really contains the four characters \x1b distinct from an
        // escaped ESC byte.
        if (c == '\\') {
            out += "\\\\";
        } else if (control) {
            n = n ? n : 1;
            // Escapes every byte of the character, so U+009B comes out as \xc2\x9b.
            for (size_t k = i; k < i + n; ++k) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(text[k]));
                out += escape;
            }
        } else
            out.append(text, i, n);
    }
    return out;
}

std::string fileSha256(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return "";
    // av_sha_alloc's memory belongs to libavutil's allocator, hence av_free as the deleter.
    std::unique_ptr<AVSHA, void (*)(void*)> sha(av_sha_alloc(), av_free);
    av_sha_init(sha.get(), 256);
    std::vector<uint8_t> buffer(1 << 20);
    size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0)
        av_sha_update(sha.get(), buffer.data(), got);
    // fread returns 0 at the end and on an error alike; ferror tells them apart and must be asked
    // before fclose. A partial read thus never yields a hash.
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
        "{" + nameFields("source", clip.source) + ",\"source_bytes\":" + number(r.sourceBytes);
    if (checksums)
        line += ",\"source_sha256\":" + quoted(clip.sourceSha256);
    line += ",\"status\":" + quoted(clip.status) + ",\"outputs\":[";
    for (size_t i = 0; i < clip.outputs.size(); ++i)
        line += (i ? "," : "") + outputObject(clip.outputs[i], checksums);
    line += "]";
    // A clip that did not run has no exit, frames, failures, audio_streams or elapsed_s field at
    // all, rather than zeros.
    if (clip.ran) {
        line += ",\"exit\":" + number(r.status) + ",\"frames\":{\"decoded\":" + number(r.decoded) +
                ",\"held\":" + number(r.held) + ",\"failed\":" + number(r.failed) +
                ",\"not_reached\":" + number(r.notReached) + "},\"failures\":[";
        // The std::string around the comma makes the + join strings; two bare literals cannot be
        // added.
        for (size_t i = 0; i < r.refusals.size(); ++i)
            line += std::string(i ? "," : "") + "{\"reason\":" + quoted(r.refusals[i].reason) +
                    ",\"frames\":" + number(r.refusals[i].count) +
                    ",\"first\":" + number(r.refusals[i].first) + "}";
        line +=
            "],\"audio_streams\":" + number(r.audioStreams) + ",\"elapsed_s\":" + seconds(clip.elapsed);
    }
    // Stands outside the block above, so a clip that never ran can still carry its error.
    if (!r.error.empty())
        line += ",\"error\":" + quoted(r.error);
    return line + "}\n";
}

std::string summaryLine(const std::vector<ReportClip>& clips, int shard, int shards, size_t found,
                        double elapsed, int status)
{
    int64_t decoded = 0, held = 0, failed = 0;
    // The order here is the order of the fields in the line, and a status that no clip has is
    // still printed as 0.
    std::vector<std::pair<std::string, int>> statuses = {
        {"converted", 0}, {"partial", 0}, {"failed", 0}, {"skipped", 0}, {"interrupted", 0}};
    for (const ReportClip& c : clips) {
        // Adds 1 where the names match. A status missing from the list would count in "clips" but
        // under no heading.
        for (auto& s : statuses)
            s.second += c.status == s.first;
        decoded += c.result.decoded;
        held += c.result.held;
        failed += c.result.failed;
    }
    // "clips_found" is the caller's figure, while "clips" counts the entries passed in; the
    // elapsed time is the caller's too, not a sum over the clips.
    std::string line = "{\"summary\":true,\"shard\":\"" + std::to_string(shard) + "/" +
                       std::to_string(shards) + "\",\"clips_found\":" + number(int64_t(found)) +
                       ",\"clips\":" + number(int64_t(clips.size()));
    for (auto& s : statuses)
        line += ",\"" + s.first + "\":" + std::to_string(s.second);
    line += ",\"frames\":{\"decoded\":" + number(decoded) + ",\"held\":" + number(held) +
            ",\"failed\":" + number(failed) + "},\"elapsed_s\":" + seconds(elapsed) +
            ",\"exit\":" + number(status) + "}\n";
    return line;
}

} // namespace kv::tools
