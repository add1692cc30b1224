#pragma once
// The fast twins' packed kernels: the fastPixel rule on 16 pixels at a time
// in 128-bit lanes or 32 at a time in 256-bit lanes. Each kernel converts
// whole steps of its width, from a given column on, and returns the first
// column it left; the twins finish a row with the next narrower kernel and
// then with the scalar rule, so that a frame is converted by one rule
// whatever the width. Every lane operation is the per-value step of
// fastPixel, so each level gives the scalar rule's bytes.

#include <cstddef>
#include <cstdint>

// Both rows of a planar row pair: luma rows luma0 and luma1, the pair's
// chroma rows cb and cr (column c uses chroma c / 2), written left to right
// from out0 and out1 (RGB layouts or YUY2). `from` is a multiple of 32.
using PlanarPairKernel = int32_t (*)(const uint8_t* luma0, const uint8_t* luma1,
                                     const uint8_t* cb, const uint8_t* cr, int32_t from,
                                     int32_t w, uint8_t* out0, uint8_t* out1);

// One row of packed YUY2 groups (2 bytes per pixel) to an RGB layout.
using Yuy2RowKernel = int32_t (*)(const uint8_t* row, int32_t from, int32_t w, uint8_t* out);

struct FastKernels {
    PlanarPairKernel planarTo16, planarTo24, planarTo32, planarToYuy2;
    Yuy2RowKernel yuy2To16, yuy2To24, yuy2To32;
};

// The kernel of a set for the RGB layout of BytesPerPixel (2, 3 or 4).
template <int BytesPerPixel>
PlanarPairKernel planarRgbKernel(const FastKernels& k)
{
    static_assert(BytesPerPixel >= 2 && BytesPerPixel <= 4);
    if constexpr (BytesPerPixel == 2)
        return k.planarTo16;
    else if constexpr (BytesPerPixel == 3)
        return k.planarTo24;
    else
        return k.planarTo32;
}
template <int BytesPerPixel>
Yuy2RowKernel yuy2RgbKernel(const FastKernels& k)
{
    static_assert(BytesPerPixel >= 2 && BytesPerPixel <= 4);
    if constexpr (BytesPerPixel == 2)
        return k.yuy2To16;
    else if constexpr (BytesPerPixel == 3)
        return k.yuy2To24;
    else
        return k.yuy2To32;
}

// Null where the compiler cannot build them (not an x86 target).
extern const FastKernels* const sse2Kernels; // 128-bit lanes
extern const FastKernels* const avx2Kernels; // 256-bit lanes

// The kernels a vector level (VectorLevel of platform/cpu.h) allows, widest
// first; unused entries are null. Level 0 leaves everything to the scalar
// rule.
struct FastLanes {
    const FastKernels* widest[2];
};

inline FastLanes fastLanes(int32_t level)
{
    if (level >= 2)
        return {{avx2Kernels, sse2Kernels}};
    if (level == 1)
        return {{sse2Kernels, nullptr}};
    return {{nullptr, nullptr}};
}
