// The JPEG frame path: one shared decoder and frame buffer per process,
// guarded against re-entry; a busy decoder drops the frame instead of waiting.
#include "jpeg_frame.h"

#include "convert/conversion_kernels.h"
#include "convert/planar_layout.h"
#include "jpeg/decoder.h"

uint8_t frameBuffer[frameBufferSize];
std::atomic<uint32_t> decodeBusy{0};
int32_t decodedSizeSlot = 0;

namespace {
// True when the decoded frame is the 4:2:0 image of the header's size, laid
// out exactly where the conversions will read it.
bool decodedAsExpected(int32_t w, int32_t h)
{
    const FrameHeader* frame = currentFrameHeader();
    if (!frame || frame->componentCount != 3 || frame->width != w || frame->height != h)
        return false;
    PlanarLayout layout = planarLayout420(w, h);
    const PlanarPlane* planes[3] = {&layout.luma, &layout.cb, &layout.cr};
    for (int i = 0; i < 3; ++i) {
        int32_t id = frame->componentIds[i];
        if (id < 0 || id > 3)
            return false;
        int32_t sampling = i == 0 ? 2 : 1;
        if (frame->hSampling[id] != sampling || frame->vSampling[id] != sampling)
            return false;
        if (frame->planeOffset[id] != planes[i]->offset ||
            frame->compWidth[id] != planes[i]->stride || frame->compHeight[id] != planes[i]->rows)
            return false;
    }
    return true;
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
    if (!decoderReady)
        return ICERR_ERROR;
    if (decodeBusy.exchange(1) != 0)
        return ICERR_ERROR; // another frame is inside: drop this one

    LRESULT result = ICERR_ERROR;
    if (decodeFrame(sourceBits, source->biSizeImage, frameBuffer, &decodedSizeSlot) &&
        decodedAsExpected(w, h)) {
        if (w == 352)
            fillCifRows(source, frameBuffer);
        convertPlanar(instance->conversions, packedPlanarImage(frameBuffer, w, h), out);
        result = ICERR_OK;
        ++decodedFrameCount;
    }
    decodeBusy.store(0);
    return result;
}
