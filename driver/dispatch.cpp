// Frame dispatch: routes each frame by its tag and the destination's format.
#include "dispatch.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "convert/destination.h"
#include "convert/conversion_kernels.h"
#include "driver/format_tags.h"
#include "jpeg_frame.h"

namespace kv::driver {

namespace {
// Where a frame goes: as its begin placed it, or checked now.
bool placeFrame(const BITMAPINFOHEADER* destination, uint8_t* bits, int32_t x, int32_t y, int32_t w,
                int32_t h, const convert::CheckedDestination* placed, convert::CheckedDestination& out)
{
    if (placed) {
        out = *placed;
        return true;
    }
    return convert::checkDestination(destination, bits, x, y, w, h, out);
}

// YUY2 to an RGB bitmap: the frame is w x |h|, rows top first. ICERR_OK
// once the destination holds it; ICERR_BADFORMAT, with nothing written,
// for a frame without bits or of negative width, or a destination that
// cannot take it.
LRESULT convertYuy2Frame(const CodecInstance* instance, const BITMAPINFOHEADER* source,
                         const uint8_t* sourceBits, const BITMAPINFOHEADER* destination,
                         uint8_t* destinationBits, int32_t x, int32_t y,
                         const convert::CheckedDestination* placed)
{
    if (!sourceBits || source->biWidth < 0 || source->biHeight == INT32_MIN)
        return ICERR_BADFORMAT;
    int32_t w = source->biWidth;
    int32_t h = source->biHeight < 0 ? -source->biHeight : source->biHeight;
    convert::CheckedDestination out;
    if (!placeFrame(destination, destinationBits, x, y, w, h, placed, out) ||
        out.format == convert::PixelFormat::yuy2)
        return ICERR_BADFORMAT;
    instance->conversions.yuy2ToRgb[int32_t(out.format)](sourceBits, w, h, out);
    return ICERR_OK;
}

LRESULT routeFrame(const DecompressRequest& request, const convert::CheckedDestination* placed)
{
    const BITMAPINFOHEADER* source = request.source;
    const BITMAPINFOHEADER* destination = request.destination;
    const auto* sourceBits = static_cast<const uint8_t*>(request.sourceBits);
    auto* destinationBits = static_cast<uint8_t*>(request.destinationBits);
    int32_t x = request.destinationX, y = request.destinationY;
    DWORD tag = source->biCompression;

    if (tag == jpegTag || tag == xjpegTag)
        return jpegFrame(request.instance, source, sourceBits, destination, destinationBits, x, y,
                         placed);
    if (tag == convert::yuy2Tag) {
        // A nonzero size is the bytes the host has (a truncated chunk may
        // carry fewer than the geometry needs); 0 leaves the size to the
        // geometry, as hosts send it for uncompressed frames. The rows are
        // |height| whichever way up the header says the frame is.
        int64_t needed = 2 * std::abs(int64_t(source->biWidth)) * std::abs(int64_t(source->biHeight));
        if (source->biSizeImage != 0 && int64_t(source->biSizeImage) < needed)
            return ICERR_BADFORMAT;
        if (destination->biCompression == convert::yuy2Tag)
            return copyYuy2Frame(request.instance, source, sourceBits, destination, destinationBits, x,
                                 y, placed);
        return convertYuy2Frame(request.instance, source, sourceBits, destination, destinationBits, x, y,
                                placed);
    }
    // 'KP22', 'KP20', 'KU22', 'KU20' and 'KYUV' negotiate but have no conversion.
    return ICERR_BADFORMAT;
}
} // namespace

LRESULT decompressFrame(const DecompressRequest& request)
{
    bool bracketed = request.instance->decompressBegun != 0;
    // A frame not begun is placed by its own begin's query: its destination
    // is checked once.
    convert::CheckedDestination placement;
    bool placed = false;
    if (!bracketed)
        if (LRESULT r = begin(request, &placement, &placed))
            return r;
    LRESULT result = ICERR_OK;
    // A frame after begin is trusted to match what began, but it must at
    // least be described.
    if (!request.source || !request.destination)
        result = ICERR_BADFORMAT;
    else if (!(request.flags & ICDECOMPRESS_HURRYUP))
        result = routeFrame(request, placed ? &placement : nullptr);
    if (!bracketed)
        end(request.instance);
    return result;
}

LRESULT copyYuy2Frame(const CodecInstance*, const BITMAPINFOHEADER* source, const uint8_t* sourceBits,
                      const BITMAPINFOHEADER* destination, uint8_t* destinationBits, int32_t x,
                      int32_t y, const convert::CheckedDestination* placed)
{
    int32_t w = source->biWidth, h = source->biHeight;
    convert::CheckedDestination out;
    if (w <= 0 || h <= 0 || !sourceBits ||
        !placeFrame(destination, destinationBits, x, y, w, h, placed, out) ||
        out.format != convert::PixelFormat::yuy2)
        return ICERR_BADFORMAT;
    int64_t rowBytes = 2 * int64_t(w);
    if (out.firstRow == destinationBits && out.stride == rowBytes) {
        // The frame's rows follow each other in the bitmap exactly as in the
        // source: one copy of whole words.
        std::memcpy(destinationBits, sourceBits, size_t((rowBytes * h) / 4 * 4));
        return ICERR_OK;
    }
    // Row by row into the padded rows at the offsets; of an odd width the
    // whole pixel pairs, the last column left as it was.
    size_t pairBytes = size_t(4 * (w / 2));
    uint8_t* row = out.firstRow;
    for (int32_t r = 0; r < h; ++r, row += out.stride)
        std::memcpy(row, sourceBits + r * rowBytes, pairBytes);
    return ICERR_OK;
}

} // namespace kv::driver
