// The JPEG frame path: each instance decodes with its own decoder and frame
// buffer, guarded against re-entry; a busy decoder drops the frame instead of
// waiting.
#include "jpeg_frame.h"

#include <array>
#include <cstddef>
#include <new>

#include "convert/conversion_kernels.h"
#include "convert/planar_layout.h"
#include "jpeg/decoder.h"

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
        for (int32_t x = 0; x < width; ++x)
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
    frameDecoder->outcome = jpeg::DecodeOutcome::notTaken;
    jpeg::initDecoder(frameDecoder->decoder, jpeg::selectDecoderKernels(fast, vectorLevel),
                      frameDecoder->frameBuffer);
    return frameDecoder;
}

void releaseFrameDecoder(FrameDecoder* frameDecoder)
{
    if (frameDecoder)
        LocalFree(frameDecoder->allocation);
}

namespace {
// Notes a frame the path refuses before decoding, unless a frame of the
// instance is inside (that one's outcome stands).
void noteRefused(const CodecInstance* instance)
{
    if (!instance->frameDecoder || instance->decodeBusy.exchange(1) != 0)
        return;
    instance->frameDecoder->outcome = jpeg::DecodeOutcome::notTaken;
    instance->decodeBusy.store(0);
}

// Decodes and converts a frame whose source and destination were checked.
jpeg::DecodeOutcome decodeAndConvert(const CodecInstance* instance, const BITMAPINFOHEADER* source,
                                     const uint8_t* sourceBits, const convert::CheckedDestination& out)
{
    FrameDecoder& frameDecoder = *instance->frameDecoder;
    int32_t decodedSize = 0; // nothing reads it
    convert::PlanarImage image;
    const jpeg::DecodeOutcome decoded =
        jpeg::decodeFrame(frameDecoder.decoder, sourceBits, source->biSizeImage, &decodedSize, &image);
    if (decoded != jpeg::DecodeOutcome::decoded)
        return decoded;
    // The decoder hands over a 4:2:0 image only; the conversions take it as
    // it is, at the size the source header gives.
    if (image.width == 0)
        return jpeg::DecodeOutcome::notPlanar420;
    if (image.width != source->biWidth || image.height != source->biHeight)
        return jpeg::DecodeOutcome::otherSize;
    if (image.width == 352) {
        // The luma plane lies in this instance's own frame buffer.
        uint8_t* luma = frameDecoder.frameBuffer + (image.luma - frameDecoder.frameBuffer);
        fillCifRows(luma, image.lumaStride, image.width, image.height);
    }
    convert::convertPlanar(instance->conversions, image, out);
    decodedFrameCount.fetch_add(1);
    return jpeg::DecodeOutcome::decoded;
}
} // namespace

LRESULT jpegFrame(const CodecInstance* instance, const BITMAPINFOHEADER* source,
                  const uint8_t* sourceBits, const BITMAPINFOHEADER* destination,
                  uint8_t* destinationBits, int32_t x, int32_t y,
                  const convert::CheckedDestination* placed)
{
    int32_t w = source->biWidth, h = source->biHeight;
    // Only upright frames whose planes fit the frame buffer are decoded.
    if (w <= 0 || h <= 0 || convert::planarLayout420(w, h).totalBytes > int64_t(jpeg::frameBufferSize) ||
        !sourceBits) {
        noteRefused(instance);
        return ICERR_ERROR;
    }
    // The destination is checked once a frame; the conversion trusts the record.
    convert::CheckedDestination out;
    if (placed) {
        out = *placed;
    } else if (!convert::checkDestination(destination, destinationBits, x, y, w, h, out)) {
        noteRefused(instance);
        return ICERR_BADFORMAT;
    }
    if (!decoderReady.load() || !instance->frameDecoder) {
        noteRefused(instance);
        return ICERR_ERROR;
    }
    if (instance->decodeBusy.exchange(1) != 0)
        return ICERR_ERROR; // another frame of this instance is inside: drop this one
    const jpeg::DecodeOutcome outcome = decodeAndConvert(instance, source, sourceBits, out);
    instance->frameDecoder->outcome = outcome;
    instance->decodeBusy.store(0);
    return outcome == jpeg::DecodeOutcome::decoded ? ICERR_OK : ICERR_ERROR;
}

bool readFrameReport(const CodecInstance& instance, KvFrameReport& report)
{
    if (!instance.frameDecoder || instance.decodeBusy.exchange(1) != 0)
        return false;
    const FrameDecoder& frameDecoder = *instance.frameDecoder;
    report.outcome = int32_t(frameDecoder.outcome);
    report.facts = frameDecoder.outcome == jpeg::DecodeOutcome::notTaken ? jpeg::FrameFacts{}
                                                                         : frameDecoder.decoder.facts;
    const bool decoded = frameDecoder.outcome == jpeg::DecodeOutcome::decoded;
    report.skippedMcus = decoded ? frameDecoder.decoder.state.skippedMcus : 0;
    report.unscannedComponents = decoded ? frameDecoder.decoder.state.unscannedComponents : 0;
    instance.decodeBusy.store(0);
    return true;
}

} // namespace kv::driver
