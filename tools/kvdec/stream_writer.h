// A stream file written through libavformat: an uncompressed AVI, a
// YUV4MPEG2 stream, or Matroska with the frames coded losslessly in FFV1.
// AVI and Matroska carry a copy of every audio stream of the source.
//
// Each source frame keeps its place: a frame that was not decoded (an empty
// chunk, or one the codec refused) is an empty chunk in the AVI output, a
// gap in Matroska's time stamps (after the last decoded frame, its repeat
// at the last source frame), and a repeat of the frame before it in the
// constant-rate Y4M stream (frames before the first decoded one repeat it).
//
// stream_writer.cpp holds what every container shares; each container's own
// part is a file of its own (stream_containers.h lists them).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "ffv1_lanes.h"
#include "output_file.h"
#include "platform.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace kv::tools {

enum class Container { avi, y4m, mkv };
const char* containerName(Container container);

struct StreamWriter {
    Container container = Container::avi;
    OutputTarget target;
    AVFormatContext* context = nullptr;
    AVCodecContext* encoder = nullptr; // Y4M: the frame wrapper
    AVFrame* frame = nullptr;          // Y4M: the last decoded frame, in the stream's layout
    std::unique_ptr<Ffv1Lanes> ffv1;   // Matroska: the FFV1 encoders
    EncodePool planes;                 // Y4M: bitmaps turned into planes on lanes
    BITMAPINFOHEADER bitmap{};
    // What waits for the frames before it to be encoded (Matroska) or turned
    // into planes (Y4M), in the order it came (a frame's job, an audio
    // packet, a held frame), so the muxer is given the same packets in the
    // same order for any number of lanes.
    struct Queued {
        EncodeJob* job = nullptr;
        AVPacket* audio = nullptr;
        int64_t held = -1; // Y4M: a frame not decoded
    };
    std::deque<Queued> queue;
    std::vector<AVPacket*> spareAudio;   // packets the queue gave back, reused
    std::vector<uint8_t> lastCodedFrame; // Matroska: repeated at the end for frames held after it
    // --framemd5: a line for every video frame written, times counted from
    // the start of the file as FFmpeg reads it back.
    PendingFile md5File;
    uint8_t lastDigest[16] = {};
    int64_t md5Start = -1;               // the first line's source frame, once written
    int64_t firstAudioFrame = INT64_MAX; // audio before the first frame, in frames
    AVPacket* packet = nullptr;
    int rateNumerator = 25, rateDenominator = 1;
    std::vector<int> audioOutput; // per source stream: its copy's index, or -1
    bool haveFrame = false;
    int64_t owed = 0;             // Y4M: frames before the first decoded one
    int64_t lastCoded = 0;        // one past the last decoded source frame
    int64_t end = 0;              // Matroska: one past the last source frame written
    std::vector<uint8_t> scratch; // reused for every frame
};

// Opens `target` for frames shaped like `bitmap` (the codec's destination).
// `source` (may be null) gives the audio streams to copy. false with a
// one-line reason in `error`.
// Matroska is encoded on `lanes` threads; `frameMd5` (Matroska only, may be
// null) receives the MD5 of every frame in FFmpeg's framemd5 form. The
// clip's metadata (its AVI INFO tags) is carried into AVI and Matroska.
bool openStream(StreamWriter& writer, Container container, const OutputTarget& target,
                const BITMAPINFOHEADER& bitmap, int rateNumerator, int rateDenominator,
                const AVFormatContext* source, int lanes, const OutputTarget* frameMd5,
                std::string& error);
// Source frame `index`, decoded into `bits`.
bool writeDecoded(StreamWriter& writer, int64_t index, const BITMAPINFOHEADER& bitmap,
                  const uint8_t* bits, std::string& error);
// Source frame `index`, not decoded.
bool writeHeld(StreamWriter& writer, int64_t index, std::string& error);
// One packet of the source's stream `packet->stream_index` (not kept).
bool copyAudio(StreamWriter& writer, AVPacket* packet, const AVFormatContext* source,
               std::string& error);
// Finishes the file and commits it.
bool closeStream(StreamWriter& writer, std::string& error);
// Drops an unfinished file (one written in place stays as it is).
void abandonStream(StreamWriter& writer);

} // namespace kv::tools
