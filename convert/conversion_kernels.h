#pragma once
// The colour conversions as a frame path calls them: one table of conversion
// functions per instance, resolved when the instance opens from the
// arithmetic path and the processor's vector level, each taking a
// destination checked once per frame (checkDestination, destination.h).

#include <cstddef>
#include <cstdint>

#include "convert/destination.h"
#include "convert/planar_image.h"

namespace kv::convert {

// A 4:2:0 image into the destination, every pixel with the chroma of its
// 2 x 2 block, odd sizes included. Into YUY2 each block's chroma pair goes
// unchanged into both of its rows; of an odd-width row the last pixel gets
// its luma and Cb byte only (its Cr byte would lie beyond the frame's row).
using PlanarConversion = void (*)(const PlanarImage& image, const CheckedDestination& out);

// A width x height packed YUY2 frame (rows top first, 2 x width bytes
// apart) into an RGB destination. Of an odd-width row the whole pixel pairs
// are converted and the last column is left as it was.
using Yuy2Conversion = void (*)(const uint8_t* frame, int32_t width, int32_t height,
                                const CheckedDestination& out);

// One instance's conversions, indexed by the destination's PixelFormat
// (yuy2ToRgb has no YUY2 entry: that route copies).
struct ConversionKernels {
    PlanarConversion planar[4];
    Yuy2Conversion yuy2ToRgb[3];
};

// The conversions of one arithmetic path (fast: the packed 16-bit rule;
// otherwise the table-driven reference rule), using the packed kernels of
// each vector level up to `reported` (a VectorLevel of platform/cpu.h, the
// processor check's answer). A level's kernels are used only when
// `reported` is at least that level and they were built for this processor
// family. Every choice gives its path's bytes; only the speed differs.
ConversionKernels selectConversionKernels(bool fast, int32_t reported);

// The conversion of the destination's format.
inline void convertPlanar(const ConversionKernels& kernels, const PlanarImage& image,
                          const CheckedDestination& out)
{
    kernels.planar[int32_t(out.format)](image, out);
}

} // namespace kv::convert
