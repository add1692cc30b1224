/*
 * Derives a bitmap's row size and row order from its header alone, so callers can walk the picture
 * from the top whichever way it is stored.
 */
#include "client/bitmap.h"

#include <cstdlib>

#include "client/formats.h"

namespace kv::tools {

bool isYuy2Bitmap(const BITMAPINFOHEADER& header) { return header.biCompression == yuy2Tag; }

size_t bitmapRowBytes(const BITMAPINFOHEADER& header)
{
    // YUY2 counts as 16 bits whatever the header says.
    size_t bitCount = isYuy2Bitmap(header) ? 16 : header.biBitCount;
    return (size_t(header.biWidth) * bitCount / 8 + 3) & ~size_t(3);
}

BitmapRows bitmapRows(const BITMAPINFOHEADER& header, const uint8_t* bits)
{
    BitmapRows rows;
    size_t stride = bitmapRowBytes(header);
    rows.height = std::abs(int(header.biHeight));
    rows.pixelBytes = size_t(header.biWidth) * header.biBitCount / 8;
    bool topDown = isYuy2Bitmap(header) || header.biHeight < 0;
    // An empty bitmap stays at `bits`, since height - 1 would be negative.
    rows.top = bits + (topDown || rows.height == 0 ? 0 : stride * size_t(rows.height - 1));
    rows.step = topDown ? ptrdiff_t(stride) : -ptrdiff_t(stride);
    return rows;
}

} // namespace kv::tools
