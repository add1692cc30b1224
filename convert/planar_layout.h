#pragma once
// Where the decoder puts the three planes of a 4:2:0 frame.

#include <cstdint>

#include "convert/planar_image.h"

namespace kv::convert {

struct PlanarPlane {
    int64_t offset; // from the frame's first byte
    int32_t width;  // samples per row
    int32_t rows;
    int32_t stride; // bytes between rows
};

struct PlanarLayout {
    PlanarPlane luma; // w x h
    PlanarPlane cb;   // ceil(w / 2) x ceil(h / 2), right after the luma plane
    PlanarPlane cr;   // the same size, right after Cb
    int64_t totalBytes;
};

// The planes of a w x h frame, packed with no gaps: luma rows w bytes apart,
// chroma rows ceil(w / 2) bytes apart. A chroma sample covers a 2 x 2 block,
// the last column or row of an odd size included. Sizes below 0 count as 0.
PlanarLayout planarLayout420(int32_t w, int32_t h);

// The image of a w x h frame packed that way from `planes` on (w, h > 0).
PlanarImage packedPlanarImage(const uint8_t* planes, int32_t w, int32_t h);

} // namespace kv::convert
