// Frame dispatch: routes each frame by its tag and the destination's format.
#include "dispatch.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "convert/conversion_kernels.h"
#include "convert/destination.h"
#include "driver/format_tags.h"
#include "jpeg_frame.h"

namespace kv::driver {

namespace {
// Where a frame of the source's size, |height| rows, goes in the destination.
// Every route refuses a height of INT32_MIN before it looks here.
bool placeFrame(const DecompressRequest& request, convert::CheckedDestination& out)
{
    const BITMAPINFOHEADER* source = request.source;
    if (source->biHeight == INT32_MIN)
        return false;
    return convert::checkDestination(request.destination, static_cast<uint8_t*>(request.destinationBits),
                                     request.destinationX, request.destinationY, source->biWidth,
                                     std::abs(source->biHeight), out);
}

// YUY2 to YUY2: ICERR_OK after copying the frame, ICERR_BADFORMAT when it
// does not fit the destination (nothing is written then).
LRESULT copyYuy2Frame(const DecompressRequest& request, const PlacedDestination& placed)
{
    const BITMAPINFOHEADER* source = request.source;
    const auto* sourceBits = static_cast<const uint8_t*>(request.sourceBits);
    auto* destinationBits = static_cast<uint8_t*>(request.destinationBits);
    int32_t w = source->biWidth, h = source->biHeight;
    const convert::CheckedDestination& out = placed.at;
    if (w <= 0 || h <= 0 || !sourceBits || !placed.fits || out.format != convert::PixelFormat::yuy2)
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

// YUY2 to an RGB bitmap: the frame is w x |h|, rows top first. ICERR_OK
// once the destination holds it; ICERR_BADFORMAT, with nothing written,
// for a frame without bits or of negative width, or a destination that
// cannot take it.
LRESULT convertYuy2Frame(const DecompressRequest& request, const PlacedDestination& placed)
{
    const BITMAPINFOHEADER* source = request.source;
    const auto* sourceBits = static_cast<const uint8_t*>(request.sourceBits);
    if (!sourceBits || source->biWidth < 0 || source->biHeight == INT32_MIN)
        return ICERR_BADFORMAT;
    int32_t w = source->biWidth;
    int32_t h = source->biHeight < 0 ? -source->biHeight : source->biHeight;
    if (!placed.fits || placed.at.format == convert::PixelFormat::yuy2)
        return ICERR_BADFORMAT;
    request.instance->conversions.yuy2ToRgb[int32_t(placed.at.format)](sourceBits, w, h, placed.at);
    return ICERR_OK;
}

// A 'YUY2' frame, copied into a YUY2 bitmap or converted into an RGB one.
LRESULT yuy2Frame(const DecompressRequest& request, const PlacedDestination& placed)
{
    const BITMAPINFOHEADER* source = request.source;
    // A nonzero size is the bytes the host has (a truncated chunk may carry
    // fewer than the geometry needs); 0 leaves the size to the geometry, as
    // hosts send it for uncompressed frames. The rows are |height| whichever
    // way up the header says the frame is.
    int64_t needed = 2 * std::abs(int64_t(source->biWidth)) * std::abs(int64_t(source->biHeight));
    if (source->biSizeImage != 0 && int64_t(source->biSizeImage) < needed)
        return ICERR_BADFORMAT;
    if (request.destination->biCompression == convert::yuy2Tag)
        return copyYuy2Frame(request, placed);
    return convertYuy2Frame(request, placed);
}

LRESULT routeFrame(const DecompressRequest& request, const PlacedDestination& placed)
{
    DWORD tag = request.source->biCompression;
    if (tag == jpegTag || tag == xjpegTag)
        return jpegFrame(request, placed);
    if (tag == convert::yuy2Tag)
        return yuy2Frame(request, placed);
    // 'KP22', 'KP20', 'KU22', 'KU20' and 'KYUV' negotiate but have no conversion.
    return ICERR_BADFORMAT;
}
} // namespace

LRESULT decompressFrame(const DecompressRequest& request)
{
    bool bracketed = request.instance->decompressBegun != 0;
    // A frame not begun is placed by its own begin's query: its destination
    // is checked once.
    PlacedDestination placed;
    bool placedByBegin = false;
    if (!bracketed)
        if (LRESULT r = begin(request, &placed.at, &placedByBegin))
            return r;
    LRESULT result = ICERR_OK;
    // A frame after begin is trusted to match what began, but it must at
    // least be described.
    if (!request.source || !request.destination) {
        result = ICERR_BADFORMAT;
    } else if (!(request.flags & ICDECOMPRESS_HURRYUP)) {
        placed.fits = placedByBegin || placeFrame(request, placed.at);
        result = routeFrame(request, placed);
    }
    if (!bracketed)
        end(request.instance);
    return result;
}

} // namespace kv::driver
