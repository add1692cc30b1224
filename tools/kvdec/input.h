// Where kvdec's compressed frames come from: an AVI file's video stream
// (the one libavformat finds best, demuxed by it), one JPEG frame, or one
// raw YUY2 frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

struct AVFormatContext;
struct AVPacket;

namespace kv::tools {

enum class InputKind { avi, jpegFrame, yuy2Frame };

struct Input {
    InputKind kind = InputKind::avi;
    // The stream's format as the codec gets it; biSizeImage is set per frame.
    BITMAPINFOHEADER header{};
    int64_t frameCount = 0;   // as the file declares it (a claim: see trailingFrameLimit)
    int64_t indexEntries = 0; // the video stream's entries in the file's index
    int64_t fileBytes = -1;
    // Said once when the stream header was mended for the codec (a 24-bit
    // 'JPG ' header as FFmpeg writes it), else empty.
    std::string headerNote;
    // The file is shorter than its RIFF header says: frames it declares
    // beyond its end were never reached. In a whole file they are empty
    // chunks, which the demuxer passes over without a packet.
    bool truncated = false;
    int rateNumerator = 25; // frames per second, as a fraction
    int rateDenominator = 1;
    // Single frames: the whole file. AVI: the demuxer and its stream.
    std::vector<uint8_t> frameBytes;
    AVFormatContext* demuxer = nullptr;
    AVPacket* packet = nullptr;
    int streamIndex = -1;
    int64_t nextIndex = 0;
};

struct Frame {
    int64_t index = 0; // the frame's place in the stream's timing
    const uint8_t* data = nullptr;
    size_t size = 0; // 0: an empty chunk (a frame the capture dropped)
};

// Opens the input named by `path` (a raw YUY2 frame when width and height
// are given); false with a one-line reason in `error`, and nothing left open.
bool openInput(Input& input, const std::string& path, int yuy2Width, int yuy2Height, std::string& error);

enum class ReadResult { frame, audio, end, failed };
// The next frame of the stream, or (`audio`) the next packet of an audio
// stream, left in `input.packet`; either stays valid until the next call.
// Frame numbers may skip: the frames between are ones the file leaves out.
ReadResult readFrame(Input& input, Frame& frame, std::string& error);

// One past the last frame the file can hold, given that frames up to
// `reached` were met: the declared count, but never more than the index
// lists or the bytes left could carry (a chunk takes 8 bytes at least).
int64_t trailingFrameLimit(const Input& input, int64_t reached);

// Audio streams in the input.
int audioStreamCount(const Input& input);

void closeInput(Input& input);

} // namespace kv::tools
