// kvmux: packs frames into an AVI file with the stream header a capture
// program would write, to make sample and test clips:
//
//   kvmux [--tag FOURCC] [--bits N] [--rate NUM[/DEN]] [--size WxH] [--audio FILE]... out.avi
//         frame.jpg...
//   kvmux --yuy2 WxH [--rate NUM[/DEN]] [--audio FILE]... out.avi frames.yuy2
//
// JPEG frames go in as they are (default tag 'JPG ', bit count 16, the size
// from the first frame); an empty file is an empty chunk, the frame a capture
// dropped. A raw YUY2 file is cut into frames of W x H x 2 bytes. Every audio
// stream of each --audio file is copied in, packet for packet.
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "common/av_error.h"

namespace kv::tools {

namespace {
// Filled from the command line; a size not given there is taken from the first non-empty JPEG
// frame before writeClip sees it.
struct VideoFormat {
    int width = 0, height = 0;
    uint32_t tag = 0;
    int bitCount = 16;
    int rateNumerator = 25, rateDenominator = 1;
};

const char usageText[] =
    "Usage: kvmux [--tag FOURCC] [--bits N] [--rate NUM[/DEN]] [--size WxH] [--audio FILE]... "
    "out.avi frame.jpg...\n"
    "   or: kvmux --yuy2 WxH [--rate NUM[/DEN]] [--audio FILE]... out.avi frames.yuy2\n";

// The usage alone on standard error for a malformed command line.
int usage()
{
    std::fputs(usageText, stderr);
    return 2;
}

void printHelp()
{
    std::fputs(usageText, stdout);
    std::fputs("\n"
               "Packs frames into an AVI clip with the stream header a capture program\n"
               "writes (to make sample and test clips). JPEG frames go in as they are; an\n"
               "empty file is an empty chunk, the frame a capture dropped. A raw YUY2 file\n"
               "is cut into frames of W x H x 2 bytes. Every audio stream of each --audio\n"
               "file is copied in, packet for packet.\n"
               "\n"
               "Options:\n"
               "  --tag FOURCC       the stream's tag (default 'JPG ')\n"
               "  --bits N           the bit count of the stream's bitmap header (default 16)\n"
               "  --rate NUM[/DEN]   frames per second (default 25)\n"
               "  --size WxH         the header's frame size (default: the first frame's own)\n"
               "  --yuy2 WxH         frames.yuy2 holds raw YUY2 frames of that size (tag YUY2)\n"
               "  --audio FILE       copy every audio stream of FILE (any number of times)\n"
               "  -h, --help         this text\n"
               "  --version          kvmux's version\n"
               "\n"
               "Exit status: 0 when the clip is written, 1 when a file cannot be read or\n"
               "written, 2 for a malformed command line.\n",
               stdout);
}

// Returns the exit status 1, so a caller can return it directly or keep it while it still has
// files to close.
int fail(const std::string& message)
{
    std::fprintf(stderr, "kvmux: %s\n", message.c_str());
    return 1;
}

// Replaces what `bytes` held. An empty file is a success with no bytes, which main keeps as an
// empty chunk.
bool readFile(const char* path, std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    bytes.clear();
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return true;
}

// Pads a short tag with spaces and cuts a long one to four characters: "JPG" becomes 'JPG ',
// 0x2047504A. The byte order is that of MKTAG, so the two can be compared. The casts to uint8_t
// keep a character above 0x7F from spreading its sign into the higher bytes.
uint32_t fourcc(const std::string& text)
{
    std::string t = text;
    t.resize(4, ' ');
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
           uint32_t(uint8_t(t[3])) << 24;
}

// The audio streams of one --audio file and where they go in the output.
struct AudioSource {
    // Opened and closed by main; writeClip only reads from it.
    AVFormatContext* demuxer = nullptr;
    std::vector<int> outputIndex; // per input stream, -1 for the others
};

// Creates the streams, writes the header, then all video frames, then the audio of one source
// after another, and the trailer. `r` holds the latest FFmpeg result and `ok` stops further
// writing at the first failure, so the code of the failing call is still in `r` when the error
// text is made at the end.
bool writeClip(const char* path, const VideoFormat& format,
               const std::vector<std::vector<uint8_t>>& frames, std::vector<AudioSource>& audio,
               std::string& error)
{
    AVFormatContext* out = nullptr;
    // The format is asked for by name, so the output is an AVI whatever the extension of `path`.
    int r =
        avformat_alloc_output_context2(&out, av_guess_format("avi", nullptr, nullptr), nullptr, path);
    if (r < 0) {
        error = avError(r);
        return false;
    }
    // Codec tags outside libavformat's own list (such as 'JPG ') are kept as given.
    out->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    AVStream* video = avformat_new_stream(out, nullptr);
    AVCodecParameters* par = video->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    // Only the tag YUY2 means raw frames; with any other tag the frames are declared as Motion
    // JPEG, while the tag itself is stored as given.
    par->codec_id = format.tag == MKTAG('Y', 'U', 'Y', '2') ? AV_CODEC_ID_RAWVIDEO : AV_CODEC_ID_MJPEG;
    par->format = format.tag == MKTAG('Y', 'U', 'Y', '2') ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_NONE;
    par->codec_tag = format.tag;
    par->width = format.width;
    par->height = format.height;
    par->bits_per_coded_sample = format.bitCount;
    // One tick is one frame: a rate of 30000/1001 gives a time base of 1001/30000.
    video->time_base = AVRational{format.rateDenominator, format.rateNumerator};
    video->avg_frame_rate = AVRational{format.rateNumerator, format.rateDenominator};
    for (AudioSource& source : audio)
        for (unsigned i = 0; i < source.demuxer->nb_streams; ++i) {
            AVStream* in = source.demuxer->streams[i];
            // Each input stream gets an entry, audio or not, because packets are looked up by
            // their input index. A first source with video at 0 and audio at 1 ends as {-1, 1},
            // since output stream 0 is the clip's video.
            source.outputIndex.push_back(-1);
            if (in->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
                continue;
            AVStream* copy = avformat_new_stream(out, nullptr);
            avcodec_parameters_copy(copy->codecpar, in->codecpar);
            // The tag belongs to the source's container and may mean nothing in AVI; with 0 the
            // muxer chooses its own.
            copy->codecpar->codec_tag = 0;
            copy->time_base = in->time_base;
            source.outputIndex.back() = copy->index;
        }
    // All streams must exist before the header is written. If the file cannot be opened, the
    // header is not tried and `r` keeps the code from avio_open.
    bool ok = (r = avio_open(&out->pb, path, AVIO_FLAG_WRITE)) >= 0 &&
              (r = avformat_write_header(out, nullptr)) >= 0;
    AVPacket* packet = av_packet_alloc();
    for (size_t i = 0; ok && i < frames.size(); ++i) {
        // Starts each frame from a blank packet. An empty frame stays without data but still gets
        // its time stamp below, so the frames after it keep their places.
        av_packet_unref(packet);
        if (!frames[i].empty()) {
            av_new_packet(packet, int(frames[i].size()));
            std::memcpy(packet->data, frames[i].data(), frames[i].size());
        }
        packet->stream_index = video->index;
        // No frame is reordered, so both stamps are the frame number: at 25 frames per second,
        // frame 50 is shown at two seconds.
        packet->pts = packet->dts = int64_t(i);
        packet->duration = 1;
        packet->flags = AV_PKT_FLAG_KEY; // every frame stands alone
        // Writing the header may have changed the stream's time base, so the frame numbers are
        // converted to the one now in force.
        av_packet_rescale_ts(packet, AVRational{format.rateDenominator, format.rateNumerator},
                             video->time_base);
        ok = (r = av_interleaved_write_frame(out, packet)) >= 0;
    }
    for (AudioSource& source : audio)
        while (ok && av_read_frame(source.demuxer, packet) >= 0) {
            int to = source.outputIndex[size_t(packet->stream_index)];
            if (to >= 0) {
                // The conversion needs the packet's input index to find its time base, so it comes
                // before stream_index is overwritten.
                av_packet_rescale_ts(packet, source.demuxer->streams[packet->stream_index]->time_base,
                                     out->streams[to]->time_base);
                packet->stream_index = to;
                // The byte position refers to the source file and has no meaning in the output.
                packet->pos = -1;
                ok = (r = av_interleaved_write_frame(out, packet)) >= 0;
            }
            // Releases packets of streams that are not copied; after a write the packet is already
            // blank and this does nothing.
            av_packet_unref(packet);
        }
    av_packet_free(&packet);
    // The trailer completes the file and is written only when everything before it succeeded.
    if (ok)
        ok = (r = av_write_trailer(out)) >= 0;
    // avformat_free_context does not close the file, so it is closed first; pb is null when it was
    // never opened.
    if (out->pb)
        avio_closep(&out->pb);
    avformat_free_context(out);
    if (!ok)
        error = avError(r);
    return ok;
}
} // namespace

} // namespace kv::tools

int main(int argc, char** argv)
{
    using namespace kv::tools;
    VideoFormat format;
    format.tag = fourcc("JPG ");
    bool yuy2 = false, sizeGiven = false;
    std::vector<const char*> positional, audioPaths;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            printHelp();
            return 0;
        }
        if (arg == "--version") {
            std::printf("kvmux %s\n", KV_VERSION);
            return 0;
        }
        // An option that needs a value but stands last fails its hasValue test, falls through to
        // the check for a leading '-' and ends in the usage text.
        if (arg == "--tag" && hasValue)
            format.tag = fourcc(argv[++i]);
        else if (arg == "--bits" && hasValue)
            format.bitCount = std::atoi(argv[++i]);
        else if (arg == "--audio" && hasValue)
            audioPaths.push_back(argv[++i]);
        else if (arg == "--rate" && hasValue) {
            // sscanf leaves the denominator alone when only NUM is given. Without this reset,
            // "--rate 30000/1001 --rate 25" would end as 25/1001.
            format.rateDenominator = 1;
            if (std::sscanf(argv[++i], "%d/%d", &format.rateNumerator, &format.rateDenominator) < 1 ||
                format.rateNumerator <= 0 || format.rateDenominator <= 0)
                return usage();
        } else if ((arg == "--size" || arg == "--yuy2") && hasValue) {
            if (std::sscanf(argv[++i], "%dx%d", &format.width, &format.height) != 2)
                return usage();
            // Either option settles the size, so no JPEG header is read for it later.
            sizeGiven = true;
            if (arg == "--yuy2") {
                yuy2 = true;
                format.tag = fourcc("YUY2");
                format.bitCount = 16;
            }
        } else if (!arg.empty() && arg[0] == '-')
            return usage();
        else
            positional.push_back(argv[i]);
    }
    // The first name is the output and at least one input must follow; raw YUY2 takes exactly one
    // input file.
    if (positional.size() < 2 || (yuy2 && positional.size() != 2))
        return usage();

    std::vector<std::vector<uint8_t>> frames;
    for (size_t i = 1; i < positional.size(); ++i) {
        std::vector<uint8_t> bytes;
        if (!readFile(positional[i], bytes))
            return fail(std::string("cannot read ") + positional[i]);
        if (yuy2) {
            // YUY2 spends two bytes on a pixel, so a 720x576 frame is 829440 bytes and a file of
            // 1658880 bytes holds two.
            size_t frameBytes = size_t(format.width) * format.height * 2;
            // The zero test comes first because the remainder by zero is undefined.
            if (frameBytes == 0 || bytes.size() % frameBytes)
                return fail(std::string(positional[i]) + " is not a whole number of " +
                            std::to_string(format.width) + "x" + std::to_string(format.height) +
                            " frames");
            for (size_t at = 0; at < bytes.size(); at += frameBytes)
                frames.emplace_back(bytes.begin() + at, bytes.begin() + at + frameBytes);
        } else {
            // An empty file is kept as an empty entry, as its position in the list is its frame
            // number.
            frames.push_back(std::move(bytes));
        }
    }
    if (!sizeGiven) {
        // Frames dropped at the start have no header to read, so the first one with data gives the
        // size. The pointer stays valid because `frames` no longer grows.
        const std::vector<uint8_t>* first = nullptr;
        for (const auto& f : frames)
            if (!first && !f.empty())
                first = &f;
        tjhandle tj = tjInitDecompress();
        int subsampling = 0, colourspace = 0;
        // With nothing but empty frames there is no size to find, and -1 leads to the same message
        // as an unreadable header.
        int r = first ? tjDecompressHeader3(tj, first->data(), static_cast<unsigned long>(first->size()),
                                            &format.width, &format.height, &subsampling, &colourspace)
                      : -1;
        tjDestroy(tj);
        if (r != 0)
            return fail("the first frame is not a JPEG stream; give --size");
    }

    av_log_set_level(AV_LOG_ERROR);
    std::vector<AudioSource> audio(audioPaths.size());
    std::string error;
    int status = 0;
    for (size_t i = 0; i < audioPaths.size() && status == 0; ++i) {
        // A failed open leaves the demuxer null, which is why the closing loop at the end tests
        // it.
        int r = avformat_open_input(&audio[i].demuxer, audioPaths[i], nullptr, nullptr);
        if (r < 0 || (r = avformat_find_stream_info(audio[i].demuxer, nullptr)) < 0)
            status = fail(std::string("cannot read ") + audioPaths[i] + ": " + avError(r));
    }
    if (status == 0 && !writeClip(positional[0], format, frames, audio, error))
        status = fail(std::string("cannot write ") + positional[0] + ": " + error);
    // Runs after a failure too, so sources opened before the failing one are closed as well.
    for (AudioSource& source : audio)
        if (source.demuxer)
            avformat_close_input(&source.demuxer);
    return status;
}
