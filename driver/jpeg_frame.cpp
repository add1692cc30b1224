// The JPEG frame path: each instance decodes with its own decoder and frame
// buffer, guarded against re-entry; a busy decoder drops the frame instead of
// waiting.
#include "jpeg_frame.h"

#include <cstddef>
#include <new>

#include "convert/conversion_kernels.h"
#include "convert/planar_layout.h"
#include "jpeg/decoder.h"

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
    initDecoder(frameDecoder->decoder, selectDecoderKernels(fast, vectorLevel), frameDecoder->frameBuffer);
    return frameDecoder;
}

void releaseFrameDecoder(FrameDecoder* frameDecoder)
{
    if (frameDecoder)
        LocalFree(frameDecoder->allocation);
}

namespace {
// True when the decoded frame is the 4:2:0 image of the header's size, laid
// out exactly where the conversions will read it.
bool decodedAsExpected(const PlanarImage& image, const uint8_t* frameBuffer, int32_t w, int32_t h)
{
    if (image.width != w || image.height != h)
        return false;
    PlanarLayout layout = planarLayout420(w, h);
    return image.luma == frameBuffer + layout.luma.offset && image.cb == frameBuffer + layout.cb.offset &&
           image.cr == frameBuffer + layout.cr.offset && image.lumaStride == layout.luma.stride &&
           image.chromaStride == layout.cb.stride;
}
} // namespace

LRESULT jpegFrame(const CodecInstance* instance, const BITMAPINFOHEADER* source,
                  const uint8_t* sourceBits, const BITMAPINFOHEADER* destination,
                  uint8_t* destinationBits, int32_t x, int32_t y)
{
    int32_t w = source->biWidth, h = source->biHeight;
    // Only upright frames whose planes fit the frame buffer are decoded.
    if (w <= 0 || h <= 0 || planarLayout420(w, h).totalBytes > int64_t(frameBufferSize) || !sourceBits)
        return ICERR_ERROR;
    // The destination is checked once; the conversion trusts the record.
    CheckedDestination out;
    if (!checkDestination(destination, destinationBits, x, y, w, h, out))
        return ICERR_BADFORMAT;
    if (!decoderReady.load() || !instance->frameDecoder)
        return ICERR_ERROR;
    if (instance->decodeBusy.exchange(1) != 0)
        return ICERR_ERROR; // another frame of this instance is inside: drop this one

    FrameDecoder& frameDecoder = *instance->frameDecoder;
    uint8_t* frameBuffer = frameDecoder.frameBuffer;
    LRESULT result = ICERR_ERROR;
    int32_t decodedSize = 0; // nothing reads it
    PlanarImage image;
    if (decodeFrame(frameDecoder.decoder, sourceBits, source->biSizeImage, &decodedSize, &image) &&
        decodedAsExpected(image, frameBuffer, w, h)) {
        if (w == 352)
            fillCifRows(source, frameBuffer);
        convertPlanar(instance->conversions, image, out);
        result = ICERR_OK;
        decodedFrameCount.fetch_add(1);
    }
    instance->decodeBusy.store(0);
    return result;
}
