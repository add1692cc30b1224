/*
 * Prints a line-by-line report on an opened input and turns it into an exit status. Facts read
 * from the container come first, then the codec's answers to format queries, and last a trial
 * decode of the first frames. A refusal found at the query stage ends the report before any frame
 * is read. The queries use one codec instance, opened and closed around the whole report, while
 * the trial starts a decode pool of its own. The trial reads from the caller's input and so moves
 * its read position on.
 */
#include "info.h"

#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "client/codec.h"
#include "client/format_refusal.h"
#include "client/formats.h"
#include "decode_pool.h"
#include "report.h"

namespace kv::tools {

namespace {
const char* kindName(InputKind kind)
{
    switch (kind) {
    case InputKind::avi:
        return "AVI file";
    case InputKind::jpegFrame:
        return "single JPEG frame";
    case InputKind::yuy2Frame:
        return "single raw YUY2 frame";
    }
    return "?";
}

// The tag is put in quotes unless the format is plain RGB, so a 640x480 bitmap of 24 bits reads
// "RGB 640x480, 24 bits, 921600 bytes". The height is printed with its sign.
std::string formatText(const BITMAPINFOHEADER& h)
{
    std::string kind = h.biCompression == BI_RGB ? std::string("RGB")
                                                 : "'" + tagText(h.biCompression) + "'";
    return kind + " " + std::to_string(h.biWidth) + "x" + std::to_string(h.biHeight) + ", " +
           std::to_string(h.biBitCount) + " bits, " + std::to_string(h.biSizeImage) + " bytes";
}
// One line per audio stream: codec, rate, channels, duration.
void describeAudio(const Input& input)
{
    // The demuxer must be open here, which holds for AVI input only. The number printed is the
    // stream's index in the file, so with video at 0 the first audio stream is shown as 1.
    for (unsigned i = 0; i < input.demuxer->nb_streams; ++i) {
        const AVStream* st = input.demuxer->streams[i];
        const AVCodecParameters* par = st->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        const char* codec = avcodec_get_name(par->codec_id);
        int channels = par->ch_layout.nb_channels;
        char seconds[64] = "unknown duration";
        // An AVI stream header gives its length in units of its time base.
        int64_t length = st->duration != AV_NOPTS_VALUE && st->duration > 0 ? st->duration
                                                                            : st->nb_frames;
        // A length of 96000 at a time base of 1/48000 prints 2.000 s. Without a stream length, the
        // whole file's duration stands in and is labelled as such.
        if (length > 0)
            std::snprintf(seconds, sizeof seconds, "%.3f s", double(length) * av_q2d(st->time_base));
        else if (input.demuxer->duration > 0)
            std::snprintf(seconds, sizeof seconds, "%.3f s (the file's)",
                          double(input.demuxer->duration) / AV_TIME_BASE);
        std::printf("  stream %u: %s, %d Hz, %d channel%s, %s\n", i, codec, par->sample_rate, channels,
                    channels == 1 ? "" : "s", seconds);
    }
}

// Decodes the first frames (up to eight) and says how many decode and why
// the others do not.
int tryFirstFrames(Input& input, const CodecLibrary& library)
{
    DecodePool pool;
    std::string error;
    // One instance is enough, since each frame is awaited before the next is read; it also decodes
    // on the calling thread.
    if (!startPool(pool, library, input.header, OutputFormat::rgb24, 1, true, error)) {
        stopPool(pool);
        std::printf("verdict:   %s\n", error.c_str());
        return 1;
    }
    int tried = 0, decoded = 0;
    std::vector<std::pair<std::string, int>> reasons;
    Frame frame;
    ReadResult read;
    // Audio packets and empty frames are passed over without counting towards the eight. As
    // `tried` starts at 0, `read` is set before the loop can end, and if no frame was tried it
    // holds either the end or a failure.
    while (tried < 8 && (read = readFrame(input, frame, error)) != ReadResult::end &&
           read != ReadResult::failed) {
        if (read != ReadResult::frame || frame.size == 0)
            continue;
        ++tried;
        DecodeSlot& slot = submitJob(pool.lanes, frame.index, frame.data, frame.size);
        awaitFrame(pool, slot);
        if (slot.decoded)
            ++decoded;
        else {
            // Equal reasons are merged in order of first appearance: errors A, B, A give A with 2
            // and B with 1.
            bool known = false;
            for (auto& [reason, count] : reasons)
                if (reason == slot.error)
                    known = true, ++count;
            if (!known)
                reasons.emplace_back(slot.error, 1);
        }
        // The slot's error text has to be used before this, because the result is kept only until
        // the release.
        releaseJob(slot);
    }
    stopPool(pool);
    if (tried == 0) {
        std::printf("verdict:   no frame to decode%s\n",
                    read == ReadResult::failed ? (": " + error).c_str() : "");
        return 1;
    }
    if (decoded == tried) {
        std::printf("verdict:   decodable (the first %d frame%s decode)\n", tried,
                    tried == 1 ? "" : "s");
        return 0;
    }
    // With 5 of 8 frames decoded this says "partly decodable" and the status is 0; only a trial in
    // which none decodes gives 1.
    std::printf("verdict:   %s: %d of the first %d frame%s decode\n",
                decoded ? "partly decodable" : "not decodable", decoded, tried, tried == 1 ? "" : "s");
    for (auto& [reason, count] : reasons)
        std::printf("refused:   %d frame%s: %s\n", count, count == 1 ? "" : "s", reason.c_str());
    return decoded ? 0 : 1;
}

int describe(const std::string& path, Input& input, Codec& codec, const CodecLibrary& library)
{
    const BITMAPINFOHEADER& h = input.header;
    std::printf("file:      %s (%s)\n", path.c_str(), kindName(input.kind));
    std::printf("tag:       '%s'\n", tagText(h.biCompression).c_str());
    std::printf("size:      %ldx%ld, %u bits\n", long(h.biWidth), long(h.biHeight),
                unsigned(h.biBitCount));
    // For a header claiming 1000 frames, an index of 400 and a file of 1,000,000 bytes, the limit
    // is 400: the smaller count, well under the cap of one frame per 8 bytes (125000).
    int64_t held = input.kind == InputKind::avi ? trailingFrameLimit(input, 0) : input.frameCount;
    // A truncated file gets the plain count, as its shortfall comes from the cut and not from the
    // header's claim.
    if (input.kind == InputKind::avi && held < input.frameCount && !input.truncated)
        std::printf("frames:    %lld (the header claims %lld; the file holds no more)\n",
                    static_cast<long long>(held), static_cast<long long>(input.frameCount));
    else
        std::printf("frames:    %lld\n", static_cast<long long>(input.frameCount));
    if (input.kind == InputKind::avi) {
        std::printf("rate:      %d/%d frames/s (%.3f)\n", input.rateNumerator, input.rateDenominator,
                    input.rateDenominator ? double(input.rateNumerator) / input.rateDenominator : 0.0);
        std::printf("audio:     %d stream%s\n", audioStreamCount(input),
                    audioStreamCount(input) == 1 ? "" : "s");
        // The clip's INFO tags, as --avi and --mkv carry them.
        const AVDictionaryEntry* tag = nullptr;
        // Handing the previous entry back makes the lookup resume after it, so the loop visits the
        // tags in turn until it gets null.
        while (input.demuxer &&
               (tag = av_dict_get(input.demuxer->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)))
            std::printf("metadata:  %s: %s\n", tag->key, tag->value);
        describeAudio(input);
    }
    if (!input.headerNote.empty())
        std::printf("note:      %s\n", input.headerNote.c_str());

    InputVerdict verdict = askAboutInput(codec, h);
    std::printf("query:     %s\n", resultName(verdict.inputQuery).c_str());
    if (verdict.proposal == ICERR_OK)
        std::printf("proposes:  %s\n", formatText(verdict.proposed).c_str());
    else
        std::printf("proposes:  nothing (%s)\n", resultName(verdict.proposal).c_str());
    // A format that passes the query can still be refused here. An empty text means no objection,
    // and the frames then decide; the proposal is printed but does not affect the verdict.
    std::string refusal = verdict.inputQuery != ICERR_OK ? explainInputRefusal(h, verdict.inputQuery)
                                                         : explainUndecodable(h);
    if (!refusal.empty()) {
        std::printf("verdict:   %s\n", refusal.c_str());
        return 1;
    }
    return tryFirstFrames(input, library);
}
} // namespace

int printInfo(const std::string& path, Input& input, const CodecLibrary& library)
{
    Codec codec;
    std::string error;
    if (!openCodec(codec, library, error)) {
        std::fprintf(stderr, "kvdec: %s\n", printable(error).c_str());
        return 1;
    }
    // The status is kept so that the codec is closed on every path out of the report.
    int status = describe(path, input, codec, library);
    closeCodec(codec);
    return status;
}

} // namespace kv::tools
