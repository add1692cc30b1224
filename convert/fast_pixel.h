#pragma once
// The fast path's fixed-point pixel rule, one value at a time. The packed
// kernels compute exactly these values 16 or 32 pixels at a time; the scalar
// form converts what a frame leaves over beyond whole steps, and serves as
// the whole conversion where packed instructions are not available.

#include <cstdint>

#include "convert/colour_tables.h"

namespace kv::convert {

// BT.601 factors times 64, rounded: luma 1.164, red 1.596, blue 2.018,
// green 0.391 (Cb) and 0.813 (Cr).
constexpr int32_t fastChromaBias = 128;
constexpr int32_t fastLumaOffset = 16;
constexpr int32_t fastLumaGain = 74;
constexpr int32_t fastRedGain = 102;
constexpr int32_t fastBlueGain = 129;
constexpr int32_t fastGreenFromCb = 25;
constexpr int32_t fastGreenFromCr = 52;
constexpr int fastShift = 6;

// The 5-5-5 words: fields of 5 bits, 3 more bits shifted off, each limited
// to 31 in packed bytes by a saturating add and subtract of 255 - 31.
constexpr int fastFieldShift = fastShift + 3;
constexpr int32_t fastFieldLimitBias = 255 - 31;

// The chroma terms of one pixel pair, each a signed 16-bit value.
struct FastChroma {
    int16_t red;   // 102 v
    int16_t green; // 25 u + 52 v, taken off the luma term
    int16_t blue;  // 129 u
};

inline int32_t saturateTo16(int32_t v)
{
    return v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v;
}

inline FastChroma fastChroma(uint8_t cb, uint8_t cr)
{
    int32_t u = int32_t(cb) - fastChromaBias;
    int32_t v = int32_t(cr) - fastChromaBias;
    // The green sum is formed in 32 bits and narrowed with signed
    // saturation; its range (-9856 to 9779) never reaches the limits.
    int32_t green = fastGreenFromCb * u + fastGreenFromCr * v;
    return {int16_t(fastRedGain * v), int16_t(saturateTo16(green)), int16_t(fastBlueGain * u)};
}

inline uint8_t saturateToByte(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// fastPixel with the pair's chroma terms already formed. Luma below the
// offset counts as the offset. The red and green sums always fit 16 bits;
// the blue sum can exceed them (a very bright luma with a large Cb) and is a
// saturating 16-bit addition, as the packed lanes add it, so such a pixel
// keeps a full blue.
inline Rgb fastPixelFromTerms(uint8_t y, FastChroma chroma)
{
    int32_t luma = fastLumaGain * (y > fastLumaOffset ? int32_t(y) - fastLumaOffset : 0);
    int32_t red = (luma + chroma.red) >> fastShift;
    int32_t green = (luma - chroma.green) >> fastShift;
    int32_t blue = saturateTo16(luma + chroma.blue) >> fastShift;
    return {saturateToByte(red), saturateToByte(green), saturateToByte(blue)};
}

inline Rgb fastPixel(uint8_t y, uint8_t cb, uint8_t cr)
{
    return fastPixelFromTerms(y, fastChroma(cb, cr));
}

} // namespace kv::convert
