// An instance's JPEG decoder, and the steps from a frame's bytes to the
// planes the conversions read.
#include "frame_decoder.h"

#include <array>
#include <cstring>
#include <new>

#include "convert/planar_layout.h"
#include "jpeg/decoder.h"
#include "jpeg/kernels.h"
#include "platform.h"

namespace kv::driver {

namespace {
constexpr int32_t cifRows = 288;

// Rows of 352-wide frames that are rebuilt as the average of their neighbours.
constexpr uint16_t filledRows[] = {6,   12,  18,  24,  29,  35,  41,  47,  52,  58,  64,  69,  74,
                                   80,  85,  91,  97,  103, 108, 114, 120, 125, 131, 137, 143, 147,
                                   153, 159, 164, 170, 176, 181, 187, 193, 199, 204, 210, 216, 220,
                                   226, 232, 237, 243, 249, 255, 260, 266, 272, 277, 283};

constexpr std::array<uint8_t, cifRows> buildFillTable()
{
    std::array<uint8_t, cifRows> table{};
    for (uint16_t row : filledRows)
        table[row] = 1;
    return table;
}

// Built by the compiler: nothing at load time writes it, so frames decoding
// on other threads always read the whole table.
constexpr std::array<uint8_t, cifRows> cifFillTable = buildFillTable();
} // namespace

void fillCifRows(uint8_t* luma, ptrdiff_t stride, int32_t width, int32_t rows)
{
    for (int32_t r = 0; r < cifRows; ++r) {
        // Only rows whose neighbours are both inside the luma plane; shorter
        // frames keep their chroma planes intact.
        if (!cifFillTable[size_t(r)] || r + 1 >= rows)
            continue;
        uint8_t* row = luma + r * stride;
        const uint8_t* above = row - stride;
        const uint8_t* below = row + stride;
        int32_t x = 0;
        // Eight bytes at a time: byte by byte, the rebuild took about 8% of
        // a 352 x 288 frame's instructions. (a & b) + ((a ^ b) >> 1) is the
        // rounded-down mean, with no carry from one byte into the next.
        for (; x + 8 <= width; x += 8) {
            uint64_t a, b;
            std::memcpy(&a, above + x, 8);
            std::memcpy(&b, below + x, 8);
            const uint64_t mean = (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7F7F7F7F7Full);
            std::memcpy(row + x, &mean, 8);
        }
        for (; x < width; ++x)
            row[x] = uint8_t((above[x] + below[x]) / 2);
    }
}

FrameDecoder* createFrameDecoder(int32_t fast, int32_t vectorLevel)
{
    // The local heap aligns to 8 bytes on 32-bit Windows: room to align the
    // record to what its blocks ask for. Zero-filled: the areas a damaged
    // first frame leaves unwritten (skipped blocks) read as 0, as they did in
    // a static buffer.
    constexpr size_t alignment = alignof(FrameDecoder);
    void* allocation = LocalAlloc(LMEM_ZEROINIT, sizeof(FrameDecoder) + alignment - 1);
    if (!allocation)
        return nullptr;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(allocation) + alignment - 1) & ~(alignment - 1);
    auto* frameDecoder = new (reinterpret_cast<void*>(start)) FrameDecoder;
    frameDecoder->allocation = allocation;
    frameDecoder->outcome = outcomeNumber(jpeg::DecodeOutcome::notTaken);
    jpeg::initDecoder(frameDecoder->decoder, jpeg::selectDecoderKernels(fast, vectorLevel),
                      frameDecoder->frameBuffer);
    return frameDecoder;
}

void releaseFrameDecoder(FrameDecoder* frameDecoder)
{
    if (frameDecoder)
        LocalFree(frameDecoder->allocation);
}

bool frameFitsDecoder(int32_t width, int32_t height)
{
    return width > 0 && height > 0 &&
           convert::planarLayout420(width, height).totalBytes <= int64_t(jpeg::frameBufferSize);
}

int32_t decodePlanes(FrameDecoder& frameDecoder, const uint8_t* data, uint32_t size, int32_t width,
                     int32_t height, convert::PlanarImage& image)
{
    const jpeg::DecodeOutcome decoded = jpeg::decodeFrame(frameDecoder.decoder, data, size, &image);
    if (decoded != jpeg::DecodeOutcome::decoded)
        return outcomeNumber(decoded);
    // The decoder hands over a 4:2:0 image only; the conversions take it as
    // it is, at the size the stream gives.
    if (image.width == 0)
        return outcomeNumber(FramePathOutcome::notPlanar420);
    if (image.width != width || image.height != height)
        return outcomeNumber(FramePathOutcome::otherSize);
    if (image.width == 352) {
        // The luma plane lies in this decoder's own frame buffer.
        uint8_t* luma = frameDecoder.frameBuffer + (image.luma - frameDecoder.frameBuffer);
        fillCifRows(luma, image.lumaStride, image.width, image.height);
    }
    return outcomeNumber(jpeg::DecodeOutcome::decoded);
}

jpeg::FrameFacts latestFrameFacts(const FrameDecoder& frameDecoder)
{
    return frameDecoder.outcome == outcomeNumber(jpeg::DecodeOutcome::notTaken)
               ? jpeg::FrameFacts{}
               : frameDecoder.decoder.facts;
}

} // namespace kv::driver
