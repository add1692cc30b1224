// Where kvdec's compressed frames come from: an AVI file's first video
// stream (demuxed by libavformat), one JPEG frame, or one raw YUY2 frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

struct AVFormatContext;
struct AVPacket;

enum class InputKind { avi, jpegFrame, yuy2Frame };

struct Input {
    InputKind kind = InputKind::avi;
    // The stream's format as the codec gets it; biSizeImage is set per frame.
    BITMAPINFOHEADER header{};
    int64_t frameCount = 0;   // as the file declares it
    int rateNumerator = 25;   // frames per second, as a fraction
    int rateDenominator = 1;
    // Single frames: the whole file. AVI: the demuxer and its stream.
    std::vector<uint8_t> frameBytes;
    AVFormatContext* demuxer = nullptr;
    AVPacket* packet = nullptr;
    int streamIndex = -1;
    int64_t nextIndex = 0;
};

struct Frame {
    int64_t index = 0;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// Opens the input named by `path` (a raw YUY2 frame when width and height
// are given); false with a one-line reason in `error`.
bool openInput(Input& input, const std::string& path, int yuy2Width, int yuy2Height,
               std::string& error);

enum class ReadResult { frame, end, failed };
// The next frame of the stream; its bytes stay valid until the next call.
ReadResult readFrame(Input& input, Frame& frame, std::string& error);

void closeInput(Input& input);

// The FOURCC as four printable characters.
std::string tagText(uint32_t tag);
