#pragma once
// The packed row kernels of one lane width and one arithmetic path: the
// fast path's fixed-point rule (fast_pixel.h) or the reference rule with
// every colour table computed by its formula (reference_formulas.h), in
// 16-bit lanes, giving the scalar rules' bytes exactly. Each kernel converts
// whole steps of its width from column `from` on and returns the first
// column it left; the frame loops finish a row with the next narrower
// kernel and then with the scalar rule. The kernels of each width are in
// convert/x86/lane_rows.h.

#include <cstddef>
#include <cstdint>

#include "convert/planar_image.h"

namespace kv::convert {

// Both rows of a planar row pair: luma rows luma0 and luma1, the pair's
// chroma rows cb and cr (column c uses chroma c / 2), written left to right
// from out0 and out1 (RGB layouts or YUY2). `from` is a whole number of the
// widest step.
using PlanarPairKernel = int32_t (*)(const uint8_t* luma0, const uint8_t* luma1, const uint8_t* cb,
                                     const uint8_t* cr, int32_t from, int32_t w, uint8_t* out0,
                                     uint8_t* out1);

// One row of packed YUY2 groups (2 bytes per pixel) to an RGB layout; w is
// even.
using Yuy2RowKernel = int32_t (*)(const uint8_t* row, int32_t from, int32_t w, uint8_t* out);

// Every row pair of a planar image copied into YUY2 groups, row r from
// out + r x outStride: the whole steps from column `from` on, the same
// columns in every pair. One call takes the frame, since the copy is so
// short that a call per row pair shows in its time.
using PlanarFrameYuy2Kernel = int32_t (*)(const PlanarImage& image, int32_t from, uint8_t* out,
                                          ptrdiff_t outStride);

struct RowKernels {
    PlanarPairKernel planarToRgb[3];    // 2, 3 and 4 bytes per pixel
    PlanarFrameYuy2Kernel planarToYuy2; // null where a narrower set or plain code copies
    Yuy2RowKernel yuy2ToRgb[3];
};

} // namespace kv::convert
