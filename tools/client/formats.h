// What a tool and the codec must name alike: the format tags (the driver's
// own, driver/format_tags.h), the outputs a tool asks for, the arithmetic
// paths, and the largest JPEG frame the codec's frame buffer holds.
#pragma once

#include <cstdint>
#include <string>

#include "driver/format_tags.h"
#include "platform.h"

namespace kv::tools {

// The codec's own tags, under the names the tools use.
using convert::yuy2Tag;
using driver::acceptedTags;
using driver::codecTag;
using driver::jpegTag;
using driver::xjpegTag;

enum class OutputFormat { rgb24, rgb32, rgb555, yuy2 };
enum class ArithmeticPath { automatic, reference, fast };

// The codec's frame buffer holds one 640x480 frame at 4:2:0 (checked
// against the decoder's own size in formats.cpp).
constexpr int32_t maxJpegWidth = 640;
constexpr int32_t maxJpegHeight = 480;

// 'JPG ' or 'XJPG': frames the codec's JPEG decoder takes.
bool isJpegStream(const BITMAPINFOHEADER& source);
// A tag the codec's query accepts (with a conversion or not).
bool isAcceptedTag(DWORD tag);
// JPEG frames of this size do not fit the codec's frame buffer.
bool exceedsFrameBuffer(int32_t width, int32_t height);

// The stream format the codec is given for frames of a stream: a 40-byte
// header with the stream's size, bit count and tag.
BITMAPINFOHEADER streamFormat(LONG width, LONG height, WORD bitCount, DWORD tag);

// A stream as its container describes it, taken the one way every front end
// takes it: the format the codec is offered, and a note (said once) when
// that differs from what the container says. A JPEG frame carries its own
// sampling, so a 'JPG ' or 'XJPG' stream of any bit count (FFmpeg writes
// 24) is offered as 16 bits, the count a capture program writes; `bitCount`
// 0: the container gives none. Every other tag goes to the codec as it is,
// for its own answer.
struct StreamOffer {
    BITMAPINFOHEADER format{};
    std::string note;
};
StreamOffer offerStream(DWORD tag, LONG width, LONG height, WORD bitCount);

// The FOURCC as four printable characters.
std::string tagText(uint32_t tag);

} // namespace kv::tools
