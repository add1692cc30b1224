#include "input.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

#include "common/av_error.h"
#include "avi_index.h"
#include "client/formats.h"
#include "client/frame_header.h"

namespace kv::tools {

namespace {
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    uint8_t chunk[65536];
    size_t n;
    // fread returns 0 at the end and on an error alike, so ferror decides afterwards. The chunks
    // are appended, so `bytes` has to come in empty to hold just this file.
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    bool failed = std::ferror(f);
    // Saved before fclose, which may change errno.
    int savedErrno = errno;
    std::fclose(f);
    if (failed) {
        error = "cannot read " + path + ": " + std::strerror(savedErrno);
        return false;
    }
    return true;
}

// A raw YUY2 input is one frame of --size, W x H x 2 bytes: any other size is
// refused with what the file holds and what the frame needs ("" when it fits).
std::string yuy2SizeRefusal(const std::string& path, uint64_t held, int width, int height)
{
    uint64_t frame = uint64_t(width) * uint64_t(height) * 2;
    if (held == frame)
        return "";
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::string why = path + " holds " + std::to_string(held) + " bytes; a " + size + " YUY2 frame is " +
                      std::to_string(frame) + " bytes";
    if (held > frame && held % frame == 0)
        return why + " (" + std::to_string(held / frame) + " frames): kvdec reads one raw frame; pack " +
               "several into a clip with kvmux --yuy2 " + size;
    return why + ": give the frame's own --size";
}

// The first bytes decide: RIFF....AVI is an AVI file, FF D8 FF a JPEG frame.
enum class Sniffed { avi, jpeg, other };
Sniffed sniff(const std::string& path, std::string& error, bool& readable)
{
    // `other` is returned both for a file that cannot be read and for one of an unknown kind; this
    // flag tells the two apart.
    readable = false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return Sniffed::other;
    }
    uint8_t head[12] = {};
    size_t n = std::fread(head, 1, sizeof head, f);
    bool failed = std::ferror(f);
    int savedErrno = errno;
    std::fclose(f);
    if (failed) {
        error = "cannot read " + path + ": " + std::strerror(savedErrno);
        return Sniffed::other;
    }
    readable = true;
    // Bytes 4 to 7 hold the RIFF size and are not compared. The count is tested because a shorter
    // file leaves the rest of `head` zero.
    if (n == 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0)
        return Sniffed::avi;
    if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return Sniffed::jpeg;
    return Sniffed::other;
}

BITMAPINFOHEADER frameHeader(LONG width, LONG height, WORD bitCount, DWORD tag)
{
    return streamFormat(width, height, bitCount, tag);
}

bool openAviInput(Input& input, const std::string& path, std::string& error)
{
    int r = avformat_open_input(&input.demuxer, path.c_str(), av_find_input_format("avi"), nullptr);
    if (r < 0) {
        error = path + " is not a readable AVI file: " + avError(r);
        return false;
    }
    if (input.demuxer->nb_streams == 0) {
        error = path + " is not a readable AVI file: it holds no stream header";
        return false;
    }
    // libavformat's choice among the video streams: in AVI, which marks
    // none as the default, the one of the highest bit rate, the first of equals.
    int best = av_find_best_stream(input.demuxer, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (best < 0) {
        error = path + " has no video stream";
        return false;
    }
    input.streamIndex = best;
    AVStream* stream = input.demuxer->streams[input.streamIndex];
    const AVCodecParameters* par = stream->codecpar;
    // The stream format's fields as the file gives them (libavformat keeps
    // every one the codec reads), offered as every front end offers them.
    StreamOffer offer =
        offerStream(par->codec_tag, par->width, par->height, WORD(par->bits_per_coded_sample));
    input.header = offer.format;
    input.headerNote = offer.note;
    input.frameCount = stream->nb_frames;
    // An AVI stream's time base is one frame.
    input.rateNumerator = stream->time_base.den;
    input.rateDenominator = stream->time_base.num;
    RiffFacts riff;
    if (!readRiffFacts(input.demuxer->pb, input.streamIndex, riff)) {
        error = "cannot read " + path + ": the demuxer cannot seek back to its frames";
        return false;
    }
    // The demuxer's index has no entries for empty chunks; the file's own has.
    input.indexEntries = riff.indexedFrames >= 0 ? riff.indexedFrames
                                                 : avformat_index_get_entries_count(stream);
    int64_t fileBytes = avio_size(input.demuxer->pb);
    input.fileBytes = fileBytes;
    input.truncated = fileBytes >= 0 && fileBytes < riff.declaredBytes;
    input.packet = av_packet_alloc();
    if (!input.packet) {
        error = "out of memory";
        return false;
    }
    return true;
}
} // namespace

bool openInput(Input& input, const std::string& path, int yuy2Width, int yuy2Height, std::string& error)
{
    if (yuy2Width > 0) {
        bool readable = false;
        Sniffed kind = sniff(path, error, readable);
        if (!readable)
            return false;
        if (kind != Sniffed::other) {
            error = "--size is for a raw YUY2 frame, and " + path + " is " +
                    (kind == Sniffed::avi ? "an AVI file" : "a JPEG frame") + ": leave --size out";
            return false;
        }
        input.kind = InputKind::yuy2Frame;
        // A regular file is measured before it is read, so a large one is not read to be refused.
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            !(error = yuy2SizeRefusal(path, uint64_t(st.st_size), yuy2Width, yuy2Height)).empty())
            return false;
        if (!readWholeFile(path, input.frameBytes, error))
            return false;
        if (!(error = yuy2SizeRefusal(path, input.frameBytes.size(), yuy2Width, yuy2Height)).empty())
            return false;
        input.header = frameHeader(yuy2Width, yuy2Height, 16, yuy2Tag);
        input.frameCount = 1;
        return true;
    }
    bool readable = false;
    Sniffed kind = sniff(path, error, readable);
    if (!readable)
        return false;
    if (kind == Sniffed::avi) {
        input.kind = InputKind::avi;
        if (openAviInput(input, path, error))
            return true;
        closeInput(input); // the demuxer may be open: a file of no use is closed here
        return false;
    }
    if (kind == Sniffed::other) {
        error = path + " is neither an AVI file nor a JPEG frame (for a raw YUY2 frame give --size WxH)";
        return false;
    }
    input.kind = InputKind::jpegFrame;
    if (!readWholeFile(path, input.frameBytes, error))
        return false;
    // The frame size comes from the frame's own header, read as every front
    // end reads it; whether the frame decodes is the codec's to say.
    int32_t w = 0, h = 0;
    if (!jpegFrameSize(input.frameBytes.data(), input.frameBytes.size(), w, h)) {
        error = path + " starts like a JPEG frame but has no readable frame header";
        return false;
    }
    input.header = frameHeader(w, h, 16, jpegTag);
    input.frameCount = 1;
    return true;
}

ReadResult readFrame(Input& input, Frame& frame, std::string& error)
{
    if (input.kind != InputKind::avi) {
        // For a single frame nextIndex doubles as the mark that it was delivered. The frame points
        // into frameBytes, which must stay unchanged while it is in use.
        if (input.nextIndex > 0)
            return ReadResult::end;
        frame.index = input.nextIndex++;
        frame.data = input.frameBytes.data();
        frame.size = input.frameBytes.size();
        return ReadResult::frame;
    }
    for (;;) {
        // Releases the packet of the previous call or turn of the loop; a Frame taken from it is
        // no longer valid from here on.
        av_packet_unref(input.packet);
        int r = av_read_frame(input.demuxer, input.packet);
        if (r == AVERROR_EOF)
            return ReadResult::end;
        if (r < 0) {
            error = "cannot read frame " + std::to_string(input.nextIndex) + ": " + avError(r);
            return ReadResult::failed;
        }
        if (input.packet->stream_index != input.streamIndex) {
            // Audio packets go back to the caller; those of other streams, such as a second video
            // stream, are passed over.
            if (input.demuxer->streams[input.packet->stream_index]->codecpar->codec_type ==
                AVMEDIA_TYPE_AUDIO)
                return ReadResult::audio;
            continue;
        }
        // The frame's number is its place in the stream's timing.
        int64_t index = input.packet->pts != AV_NOPTS_VALUE   ? input.packet->pts
                        : input.packet->dts != AV_NOPTS_VALUE ? input.packet->dts
                                                              : input.nextIndex;
        // Numbers neither repeat nor go back, even if the timestamps do: with nextIndex at 6, a
        // packet timed 4 becomes frame 6, while one timed 9 stays 9 and leaves 6 to 8 out.
        if (index < input.nextIndex)
            index = input.nextIndex;
        input.nextIndex = index + 1;
        frame.index = index;
        frame.data = input.packet->data;
        frame.size = size_t(input.packet->size);
        return ReadResult::frame;
    }
}

int64_t trailingFrameLimit(const Input& input, int64_t reached)
{
    // With 100 frames declared, 90 index entries, 400 file bytes and `reached` at 0, the limit is
    // 90 and then 400 / 8 = 50. With `reached` at 95 it is 95, since frames already met outweigh
    // the file's claims.
    int64_t limit = std::max(reached, std::min(input.frameCount, input.indexEntries));
    if (input.fileBytes >= 0)
        limit = std::min(limit, reached + input.fileBytes / 8);
    return std::max(limit, reached);
}

int audioStreamCount(const Input& input)
{
    int count = 0;
    // Single frames have no demuxer and count 0. The comparison adds 1 for an audio stream and 0
    // for another.
    for (unsigned i = 0; input.demuxer && i < input.demuxer->nb_streams; ++i)
        count += input.demuxer->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    return count;
}

void closeInput(Input& input)
{
    // Both libav calls set the pointer they are given to null, so closing twice, or closing a
    // single-frame input, does no harm.
    av_packet_free(&input.packet);
    if (input.demuxer)
        avformat_close_input(&input.demuxer);
}

} // namespace kv::tools
