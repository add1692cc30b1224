#pragma once
// The byte layouts of one RGB output pixel.

#include <cstdint>

#include "convert/colour_tables.h"

namespace kv::convert {

// 5-5-5: red in bits 10 to 14, green in 5 to 9, blue in 0 to 4, bit 15 zero.
inline uint16_t rgb555(Rgb pixel)
{
    return uint16_t(((pixel.red >> 3) << 10) | ((pixel.green >> 3) << 5) | (pixel.blue >> 3));
}

// Stores one pixel of a bitmap with the given bytes per pixel (2, 3 or 4):
// a little-endian 5-5-5 word, bytes B G R, or bytes B G R 0.
template <int BytesPerPixel>
inline void storeRgb(uint8_t* out, Rgb pixel)
{
    static_assert(BytesPerPixel >= 2 && BytesPerPixel <= 4);
    if constexpr (BytesPerPixel == 2) {
        uint16_t word = rgb555(pixel);
        out[0] = uint8_t(word);
        out[1] = uint8_t(word >> 8);
    } else {
        out[0] = pixel.blue;
        out[1] = pixel.green;
        out[2] = pixel.red;
        if constexpr (BytesPerPixel == 4)
            out[3] = 0;
    }
}

} // namespace kv::convert
