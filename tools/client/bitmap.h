// The geometry of the bitmaps the codec writes: rows padded to 4 bytes,
// bottom-up for RGB (5-5-5 words, B G R bytes, or B G R 0) unless the
// height is negative, top-down pairs Y0 Cb Y1 Cr for YUY2.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform.h"

namespace kv::tools {

bool isYuy2Bitmap(const BITMAPINFOHEADER& header);

// Bytes from one row of the bitmap to the next. The codec pads every row to
// 4 bytes, YUY2 ones too (an odd width's last pair carries a second, unused
// luma sample).
size_t bitmapRowBytes(const BITMAPINFOHEADER& header);

// The bitmap's rows, the image's top row first: row y starts at
// top + y * step and holds `pixelBytes` bytes of pixels.
struct BitmapRows {
    const uint8_t* top = nullptr;
    ptrdiff_t step = 0;
    size_t pixelBytes = 0;
    int height = 0;
};
BitmapRows bitmapRows(const BITMAPINFOHEADER& header, const uint8_t* bits);

} // namespace kv::tools
