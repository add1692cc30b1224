/*
 * Turns a bitmap header and a placement into a first-row pointer and a signed row step, after
 * proving that the frame fits. checkDestination is the route through it: it picks the YUY2 or RGB
 * branch, runs that branch's accept test, and only then forms pointers. The start functions test
 * nothing themselves, so they must follow a successful accept test. Sizes and offsets are computed
 * in 64 bits and narrowed to ptrdiff_t at the end.
 */
#include "convert/destination.h"

namespace kv::convert {

namespace {
int64_t rows(const BITMAPINFOHEADER* destination)
{
    // Widened before the negation, because negating INT32_MIN in 32 bits would overflow.
    int64_t height = destination->biHeight;
    return height < 0 ? -height : height;
}

// Bits per pixel that address a destination's rows: biBitCount, but 16 for
// a YUY2 bitmap whatever its biBitCount says.
int32_t destinationBitsPerPixel(const BITMAPINFOHEADER* destination)
{
    return destination->biCompression == yuy2Tag ? 16 : destination->biBitCount;
}
} // namespace

int64_t destinationStride(const BITMAPINFOHEADER* destination)
{
    // Five pixels of 24 bits take 15 bytes, which the next line rounds up to 16.
    int64_t rowBytes = (int64_t(destination->biWidth) * destinationBitsPerPixel(destination)) >> 3;
    return (rowBytes + 3) & ~int64_t(3);
}

OutputOffsets destinationOffsets(const BITMAPINFOHEADER* destination, int32_t x, int32_t y)
{
    int64_t start = 0;
    if (x > 0)
        start += (int64_t(x) * destinationBitsPerPixel(destination)) >> 3;
    int64_t step = destinationStride(destination);
    if (destination->biHeight < 0) {
        // With four rows of 16 bytes, the start moves to byte 48 and the step becomes -16, so y =
        // 1 lands on byte 32.
        start += (rows(destination) - 1) * step;
        step = -step;
    }
    if (y > 0)
        start += int64_t(y) * step;
    return {start, step};
}

OutputRows destinationStart(const BITMAPINFOHEADER* destination, uint8_t* bits, int32_t x, int32_t y)
{
    OutputOffsets offsets = destinationOffsets(destination, x, y);
    return {bits + offsets.start, ptrdiff_t(offsets.step)};
}

bool destinationHoldsRect(const BITMAPINFOHEADER* destination, int32_t x, int32_t y, int32_t width,
                          int32_t height)
{
    if (!destination || width < 0 || height < 0 || destination->biWidth < 0)
        return false;
    int64_t left = x > 0 ? x : 0;
    int64_t bottom = y > 0 ? y : 0;
    // The 64-bit sums cannot wrap, and a frame that exactly reaches the edge still fits.
    if (left + width > destination->biWidth || bottom + height > rows(destination))
        return false;
    // Every row address of the bitmap must be representable.
    int64_t stride = destinationStride(destination);
    // Dividing the limit avoids a product that could itself overflow; a bitmap of zero rows
    // divides by 1.
    return stride <= int64_t(PTRDIFF_MAX) / (rows(destination) > 0 ? rows(destination) : 1);
}

bool rgbDestinationAccepts(const BITMAPINFOHEADER* destination, const uint8_t* bits, int32_t bitCount,
                           int32_t x, int32_t y, int32_t width, int32_t height)
{
    return destination && bits && destination->biBitCount == bitCount &&
           destinationHoldsRect(destination, x, y, width, height);
}

OutputRows yuy2DestinationStart(const BITMAPINFOHEADER* destination, uint8_t* bits, int32_t x, int32_t y)
{
    int64_t stride = destinationStride(destination);
    int64_t start = 0;
    if (x > 0)
        start += 2 * int64_t(x);
    if (y > 0)
        start += int64_t(y) * stride;
    return {bits + start, ptrdiff_t(stride)};
}

bool yuy2DestinationAccepts(const BITMAPINFOHEADER* destination, const uint8_t* bits, int32_t x,
                            int32_t y, int32_t width, int32_t height)
{
    // Only a positive odd x is refused, since a negative one counts as 0.
    return destination && bits && destination->biCompression == yuy2Tag && !(x > 0 && (x & 1)) &&
           destinationHoldsRect(destination, x, y, width, height);
}

bool checkDestination(const BITMAPINFOHEADER* destination, uint8_t* bits, int32_t x, int32_t y,
                      int32_t width, int32_t height, CheckedDestination& checked)
{
    if (!destination)
        return false;
    if (destination->biCompression == yuy2Tag) {
        if (!yuy2DestinationAccepts(destination, bits, x, y, width, height))
            return false;
        OutputRows rows = yuy2DestinationStart(destination, bits, x, y);
        checked = {rows.outputStart, rows.outputStep, PixelFormat::yuy2};
        return true;
    }
    WORD depth = destination->biBitCount;
    if (destination->biCompression != BI_RGB || !(depth == 16 || depth == 24 || depth == 32) ||
        !rgbDestinationAccepts(destination, bits, depth, x, y, width, height))
        return false;
    // RGB rows are addressed from the image's bottom row upwards; the
    // record starts from its top row.
    OutputRows rows = destinationStart(destination, bits, x, y);
    // From the bottom row, height - 1 steps lead to the top one: three rows at step 16 give 32
    // bytes further and a stride of -16. An empty frame keeps the start, as -1 steps would leave
    // it.
    uint8_t* top = height > 0 ? rows.outputStart + ptrdiff_t(height - 1) * rows.outputStep
                              : rows.outputStart;
    PixelFormat format = depth == 16   ? PixelFormat::rgb555
                         : depth == 24 ? PixelFormat::rgb24
                                       : PixelFormat::rgb32;
    checked = {top, -rows.outputStep, format};
    return true;
}

} // namespace kv::convert
