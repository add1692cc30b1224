#pragma once
// A decoded 4:2:0 frame as the planar conversions read it. The decoder fills
// one per frame, in one place; the conversions read nothing of the decoder but
// this.

#include <cstddef>
#include <cstdint>

namespace kv::convert {

// width x height luma samples, lumaStride bytes between rows; one Cb and one
// Cr sample for each 2 x 2 block of pixels (the last column and row of an odd
// size included), ceil(width / 2) x ceil(height / 2) of each, chromaStride
// bytes between rows. Every plane holds at least that many bytes from its
// first one on.
struct PlanarImage {
    const uint8_t* luma;
    const uint8_t* cb;
    const uint8_t* cr;
    ptrdiff_t lumaStride;
    ptrdiff_t chromaStride;
    int32_t width;
    int32_t height;
};

} // namespace kv::convert
