/*
 * Tests stream tags and frame sizes against what the codec takes, and builds the header it is
 * offered. offerStream fills that header through streamFormat, then replaces the bit count where a
 * JPEG tag comes with an unusual one.
 */
#include "client/formats.h"

#include "jpeg/decoder_record.h"

namespace kv::tools {

// 640 * 480 * 3 / 2 is 460800 bytes: a full luma plane and two chroma planes of a quarter each.
static_assert(int64_t(maxJpegWidth) * maxJpegHeight * 3 / 2 == jpeg::frameBufferSize,
              "the tools' limit is the decoder's frame buffer");

bool isJpegStream(const BITMAPINFOHEADER& source)
{
    return source.biCompression == jpegTag || source.biCompression == xjpegTag;
}

bool isAcceptedTag(DWORD tag)
{
    for (DWORD accepted : acceptedTags)
        if (accepted == tag)
            return true;
    return false;
}

bool exceedsFrameBuffer(int32_t width, int32_t height)
{
    return width > maxJpegWidth || height > maxJpegHeight ||
           int64_t(width) * height * 3 / 2 > jpeg::frameBufferSize;
}

BITMAPINFOHEADER streamFormat(LONG width, LONG height, WORD bitCount, DWORD tag)
{
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bitCount;
    h.biCompression = tag;
    return h;
}

StreamOffer offerStream(DWORD tag, LONG width, LONG height, WORD bitCount)
{
    StreamOffer offer;
    offer.format = streamFormat(width, height, bitCount, tag);
    // For a JPEG tag 24 becomes 16 with a note, 0 becomes 16 silently, and 12 stays.
    if (isJpegStream(offer.format) && bitCount != 16 && bitCount != 12) {
        if (bitCount != 0)
            offer.note = "the stream header says " + std::to_string(bitCount) +
                         " bits; the codec is offered 16 (JPEG frames carry their own sampling)";
        offer.format.biBitCount = 16;
    }
    return offer;
}

std::string tagText(uint32_t tag)
{
    std::string text;
    for (int i = 0; i < 4; ++i) {
        // The lowest byte is the first character: 0x2047504A gives 'JPG '.
        char c = char((tag >> (8 * i)) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

} // namespace kv::tools
