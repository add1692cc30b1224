// Decompression format negotiation: what the codec accepts, what it proposes,
// and the begin/end bracket around frames.
#include "negotiation.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "convert/destination.h"
#include "driver/format_tags.h"

namespace kv::driver {

namespace {
bool fitsSigned32(int64_t value) { return value >= INT32_MIN && value <= INT32_MAX; }

// The biSizeImage proposed for an input, in signed 32-bit terms, or false
// when it does not fit. Computed wide: the factors alone may each fit while
// their product does not. The proposal's format says which output it is, so
// the process-wide mode is read once per answer even while another thread
// switches it.
bool proposedSize(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output, int32_t& size)
{
    int64_t area;
    if (output->biCompression == convert::yuy2Tag) {
        // Rows padded to 4 bytes; a negative width reads as a huge unsigned one.
        int64_t row = int64_t(((uint64_t(uint32_t(input->biWidth)) * 16 >> 3) + 3) & ~uint64_t(3));
        if (row > INT32_MAX)
            return false;
        area = row * input->biHeight;
    } else {
        int64_t roundedWidth = (int64_t(input->biWidth) + 3) & ~int64_t(3);
        area = roundedWidth * input->biHeight;
        // Every depth has at least one byte a pixel, so a product that does
        // not fit already fails here, before it can outgrow 64 bits.
        if (!fitsSigned32(area))
            return false;
        area *= (output->biBitCount + 7) / 8;
    }
    if (!fitsSigned32(area))
        return false;
    size = int32_t(area);
    return true;
}
} // namespace

DecompressRequest plainRequest(CodecInstance* instance, BITMAPINFOHEADER* source,
                               BITMAPINFOHEADER* destination)
{
    return {instance, 0, source, nullptr, 0, 0, -1, -1, destination, nullptr, 0, 0, -1, -1};
}

DecompressRequest extendedRequest(CodecInstance* instance, const ICDECOMPRESSEX* record)
{
    return {instance,     record->dwFlags, record->lpbiSrc, record->lpSrc,   record->xSrc,
            record->ySrc, record->dxSrc,   record->dySrc,   record->lpbiDst, record->lpDst,
            record->xDst, record->yDst,    record->dxDst,   record->dyDst};
}

LRESULT checkInput(const BITMAPINFOHEADER* header)
{
    if (!header || header->biSize != 40 || (header->biBitCount != 16 && header->biBitCount != 12))
        return ICERR_BADFORMAT;
    for (DWORD tag : acceptedTags)
        if (header->biCompression == tag)
            return ICERR_OK;
    return ICERR_BADFORMAT;
}

LRESULT query(const DecompressRequest& request, convert::CheckedDestination* placed, bool* wasPlaced)
{
    if (wasPlaced)
        *wasPlaced = false;
    const BITMAPINFOHEADER* source = request.source;
    if (LRESULT r = checkInput(source))
        return r;
    int32_t w = request.sourceWidth == -1 ? source->biWidth : request.sourceWidth;
    int32_t h = request.sourceHeight == -1 ? source->biHeight : request.sourceHeight;
    // Only whole frames are decompressed.
    if (request.sourceX != 0 || request.sourceY != 0 || w != source->biWidth || h != source->biHeight)
        return ICERR_BADPARAM;

    const BITMAPINFOHEADER* destination = request.destination;
    if (!destination)
        return ICERR_OK; // the input alone is acceptable
    int32_t dw = request.destinationWidth == -1 ? destination->biWidth : request.destinationWidth;
    int32_t dh = request.destinationHeight == -1 ? std::abs(destination->biHeight)
                                                 : request.destinationHeight;
    bool yuy2Destination = destination->biCompression == convert::yuy2Tag;
    if (yuy2OutputMode) {
        if (!yuy2Destination)
            return ICERR_BADFORMAT;
    } else if (destination->biCompression != BI_RGB || destination->biSize != 40 ||
               (destination->biBitCount != 16 && destination->biBitCount != 24 &&
                destination->biBitCount != 32)) {
        return ICERR_BADFORMAT;
    }
    // No stretching or shrinking.
    if (dw != w || dh != h)
        return ICERR_BADFORMAT;
    // The image must lie inside the destination bitmap, and in a YUY2 bitmap
    // it must not split a pixel pair. With the frame's bits at hand this is
    // the check the frame is converted by (the format is one it takes).
    int32_t x = request.destinationX, y = request.destinationY;
    auto* bits = static_cast<uint8_t*>(request.destinationBits);
    if (placed && bits) {
        if (!convert::checkDestination(destination, bits, x, y, dw, dh, *placed))
            return ICERR_BADPARAM;
        if (wasPlaced)
            *wasPlaced = true;
        return ICERR_OK;
    }
    if (!convert::destinationHoldsRect(destination, x, y, dw, dh))
        return ICERR_BADPARAM;
    if (yuy2Destination && x > 0 && (x & 1))
        return ICERR_BADPARAM;
    return ICERR_OK;
}

LRESULT getFormat(const BITMAPINFOHEADER* input, BITMAPINFOHEADER* output)
{
    if (LRESULT r = checkInput(input))
        return r;
    if (!output)
        return LRESULT(40 + 4 * input->biClrUsed);
    BITMAPINFOHEADER proposal;
    std::memcpy(&proposal, input, 40);
    proposal.biSize = 40;
    if (yuy2OutputMode) {
        // YUY2 output: the only destination the query then accepts.
        proposal.biCompression = convert::yuy2Tag;
        proposal.biBitCount = 16;
    } else {
        // A 12-bit input is proposed 24-bit RGB, the nearest depth the query accepts.
        proposal.biBitCount = input->biBitCount == 12 ? 24 : input->biBitCount;
        proposal.biCompression = BI_RGB;
    }
    // A size a host cannot hold is refused before anything is written.
    int32_t size = 0;
    if (!proposedSize(input, &proposal, size))
        return ICERR_BADFORMAT;
    proposal.biSizeImage = DWORD(size);
    std::memcpy(output, &proposal, 40);
    std::memcpy(reinterpret_cast<uint8_t*>(output) + 40,
                reinterpret_cast<const uint8_t*>(input) + input->biSize, 4 * input->biClrUsed);
    return ICERR_OK;
}

LRESULT getPalette(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output)
{
    if (LRESULT r = checkInput(input))
        return r;
    return output && output->biBitCount == 8 ? ICERR_OK : ICERR_BADFORMAT;
}

LRESULT begin(const DecompressRequest& request, convert::CheckedDestination* placed, bool* wasPlaced)
{
    if (LRESULT r = query(request, placed, wasPlaced))
        return r;
    BITMAPINFOHEADER* destination = request.destination;
    if (!destination)
        return ICERR_BADFORMAT; // frames need somewhere to go
    if (destination->biSizeImage == 0) {
        uint32_t rows = uint32_t(std::abs(destination->biHeight)) & 0xFFFF;
        uint32_t rowBytes =
            ((uint32_t(destination->biWidth) * destination->biBitCount + 31) >> 3 & ~3u) & 0xFFFF;
        destination->biSizeImage = rows * rowBytes;
    }
    request.instance->decompressBegun = 1;
    return ICERR_OK;
}

LRESULT end(CodecInstance* instance)
{
    if (!instance->decompressBegun)
        return ICERR_ERROR;
    instance->decompressBegun = 0;
    return ICERR_OK;
}

} // namespace kv::driver
