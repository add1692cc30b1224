#pragma once
// fastPixel for eight pixels at once in packed 16-bit lanes (four lanes to
// an 8-byte value), and the 8-byte stores of the three RGB layouts. Every
// lane operation is the per-value step of fastPixel, so the results are
// fastPixel's bit for bit. Only built where the compiler offers the packed
// instructions; elsewhere the twins convert everything with the scalar rule.

#include <cstdint>
#include <cstring>

#include "convert/fast_pixel.h"

#if defined(__MMX__)
#define KV_PACKED_PIXELS 1
#include <mmintrin.h>
#else
#define KV_PACKED_PIXELS 0
#endif

// Pixels of a row that a twin converts in whole packed steps of 8; the
// scalar rule takes the rest.
constexpr int32_t packedColumns(int32_t w)
{
    return KV_PACKED_PIXELS ? (w & ~int32_t(7)) : 0;
}

// The packed registers share the floating-point register file: leave them
// free for the caller's floating-point code.
inline void releasePackedState()
{
#if KV_PACKED_PIXELS
    _mm_empty();
#endif
}

#if KV_PACKED_PIXELS

inline __m64 loadPacked8(const uint8_t* p)
{
    __m64 v;
    std::memcpy(&v, p, 8);
    return v;
}

// Four bytes into the low half, the high half zero.
inline __m64 loadPacked4(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si64(v);
}

inline void storePacked8(uint8_t* p, __m64 v)
{
    std::memcpy(p, &v, 8);
}

// The chroma terms of the four pairs of a step, each widened to the eight
// pixels it serves: lanes 0 to 3 of ...Lo are pixels 0 to 3 (pairs 0, 0, 1,
// 1), lanes of ...Hi pixels 4 to 7 (pairs 2, 2, 3, 3). Formed once and used
// for both rows of a planar row pair.
struct PackedChroma {
    __m64 redLo, redHi;
    __m64 greenLo, greenHi;
    __m64 blueLo, blueHi;
};

// cb and cr: the four pairs' samples, one per 16-bit lane.
inline PackedChroma packedChroma(__m64 cb, __m64 cr)
{
    const __m64 bias = _mm_set1_pi16(int16_t(fastChromaBias));
    __m64 u = _mm_sub_pi16(cb, bias);
    __m64 v = _mm_sub_pi16(cr, bias);
    __m64 red = _mm_mullo_pi16(v, _mm_set1_pi16(int16_t(fastRedGain)));
    __m64 blue = _mm_mullo_pi16(u, _mm_set1_pi16(int16_t(fastBlueGain)));
    // Green: both products summed into 32 bits by one multiply-add of the
    // interleaved (u, v) lanes, then narrowed with signed saturation.
    const __m64 greenGains = _mm_setr_pi16(int16_t(fastGreenFromCb), int16_t(fastGreenFromCr),
                                           int16_t(fastGreenFromCb), int16_t(fastGreenFromCr));
    __m64 green = _mm_packs_pi32(_mm_madd_pi16(_mm_unpacklo_pi16(u, v), greenGains),
                                 _mm_madd_pi16(_mm_unpackhi_pi16(u, v), greenGains));
    return {_mm_unpacklo_pi16(red, red),     _mm_unpackhi_pi16(red, red),
            _mm_unpacklo_pi16(green, green), _mm_unpackhi_pi16(green, green),
            _mm_unpacklo_pi16(blue, blue),   _mm_unpackhi_pi16(blue, blue)};
}

// Eight values of each component, one byte each.
struct PackedRgb {
    __m64 red, green, blue;
};

// The eight pixels of luma lanes lumaLo (pixels 0 to 3) and lumaHi (4 to 7),
// each luma 0 to 255 in a 16-bit lane. Shift 6 gives the components' bytes;
// shift 9 gives them divided by 8 (the 5-bit fields of the 16-bit layout,
// still to be limited to 31).
template <int Shift>
inline PackedRgb packedPixels(__m64 lumaLo, __m64 lumaHi, const PackedChroma& chroma)
{
    const __m64 offset = _mm_set1_pi16(int16_t(fastLumaOffset));
    const __m64 gain = _mm_set1_pi16(int16_t(fastLumaGain));
    __m64 lo = _mm_mullo_pi16(_mm_subs_pu16(lumaLo, offset), gain);
    __m64 hi = _mm_mullo_pi16(_mm_subs_pu16(lumaHi, offset), gain);
    // Red and green always fit 16 bits; blue can exceed them and saturates.
    // The packs saturate the shifted results to bytes.
    __m64 red = _mm_packs_pu16(_mm_srai_pi16(_mm_add_pi16(lo, chroma.redLo), Shift),
                               _mm_srai_pi16(_mm_add_pi16(hi, chroma.redHi), Shift));
    __m64 green = _mm_packs_pu16(_mm_srai_pi16(_mm_sub_pi16(lo, chroma.greenLo), Shift),
                                 _mm_srai_pi16(_mm_sub_pi16(hi, chroma.greenHi), Shift));
    __m64 blue = _mm_packs_pu16(_mm_srai_pi16(_mm_adds_pi16(lo, chroma.blueLo), Shift),
                                _mm_srai_pi16(_mm_adds_pi16(hi, chroma.blueHi), Shift));
    return {red, green, blue};
}

// 5-5-5 words: each field is the sum shifted right by 9, saturated to a
// byte, then limited to 31 by a saturating add and subtract of 224.
inline void storePackedRgb16(uint8_t* out, __m64 lumaLo, __m64 lumaHi, const PackedChroma& chroma)
{
    PackedRgb fields = packedPixels<fastShift + 3>(lumaLo, lumaHi, chroma);
    const __m64 limit = _mm_set1_pi8(int8_t(0xE0));
    __m64 red = _mm_subs_pu8(_mm_adds_pu8(fields.red, limit), limit);
    __m64 green = _mm_subs_pu8(_mm_adds_pu8(fields.green, limit), limit);
    __m64 blue = _mm_subs_pu8(_mm_adds_pu8(fields.blue, limit), limit);
    const __m64 zero = _mm_setzero_si64();
    __m64 wordsLo = _mm_or_si64(
        _mm_unpacklo_pi8(blue, zero),
        _mm_or_si64(_mm_slli_pi16(_mm_unpacklo_pi8(green, zero), 5),
                    _mm_slli_pi16(_mm_unpacklo_pi8(red, zero), 10)));
    __m64 wordsHi = _mm_or_si64(
        _mm_unpackhi_pi8(blue, zero),
        _mm_or_si64(_mm_slli_pi16(_mm_unpackhi_pi8(green, zero), 5),
                    _mm_slli_pi16(_mm_unpackhi_pi8(red, zero), 10)));
    storePacked8(out, wordsLo);
    storePacked8(out + 8, wordsHi);
}

// Bytes B, G, R, 0 of two pixels per 8-byte value: pixels 0-1, 2-3, 4-5, 6-7.
struct PackedQuads {
    __m64 q0, q1, q2, q3;
};

inline PackedQuads packedQuads(const PackedRgb& rgb)
{
    const __m64 zero = _mm_setzero_si64();
    __m64 blueGreenLo = _mm_unpacklo_pi8(rgb.blue, rgb.green);
    __m64 blueGreenHi = _mm_unpackhi_pi8(rgb.blue, rgb.green);
    __m64 redZeroLo = _mm_unpacklo_pi8(rgb.red, zero);
    __m64 redZeroHi = _mm_unpackhi_pi8(rgb.red, zero);
    return {_mm_unpacklo_pi16(blueGreenLo, redZeroLo), _mm_unpackhi_pi16(blueGreenLo, redZeroLo),
            _mm_unpacklo_pi16(blueGreenHi, redZeroHi), _mm_unpackhi_pi16(blueGreenHi, redZeroHi)};
}

inline void storePackedRgb32(uint8_t* out, __m64 lumaLo, __m64 lumaHi, const PackedChroma& chroma)
{
    PackedQuads quads = packedQuads(packedPixels<fastShift>(lumaLo, lumaHi, chroma));
    storePacked8(out, quads.q0);
    storePacked8(out + 8, quads.q1);
    storePacked8(out + 16, quads.q2);
    storePacked8(out + 24, quads.q3);
}

// Two B, G, R, 0 pixels closed up into six bytes B, G, R, B, G, R (the top
// two bytes zero).
inline __m64 closeUpPair(__m64 quad)
{
    const __m64 first = _mm_set_pi32(0, 0x00FFFFFF);
    const __m64 second = _mm_set_pi32(0x0000FFFF, int32_t(0xFF000000u));
    return _mm_or_si64(_mm_and_si64(quad, first), _mm_and_si64(_mm_srli_si64(quad, 8), second));
}

// 24 bytes of B, G, R triples as three 8-byte values.
inline void storePackedRgb24(uint8_t* out, __m64 lumaLo, __m64 lumaHi, const PackedChroma& chroma)
{
    PackedQuads quads = packedQuads(packedPixels<fastShift>(lumaLo, lumaHi, chroma));
    __m64 p01 = closeUpPair(quads.q0);
    __m64 p23 = closeUpPair(quads.q1);
    __m64 p45 = closeUpPair(quads.q2);
    __m64 p67 = closeUpPair(quads.q3);
    storePacked8(out, _mm_or_si64(p01, _mm_slli_si64(p23, 48)));
    storePacked8(out + 8, _mm_or_si64(_mm_srli_si64(p23, 16), _mm_slli_si64(p45, 32)));
    storePacked8(out + 16, _mm_or_si64(_mm_srli_si64(p45, 32), _mm_slli_si64(p67, 16)));
}

// The step's 8 pixels in the layout of BytesPerPixel (2, 3 or 4).
template <int BytesPerPixel>
inline void storePackedRgb(uint8_t* out, __m64 lumaLo, __m64 lumaHi, const PackedChroma& chroma)
{
    static_assert(BytesPerPixel >= 2 && BytesPerPixel <= 4);
    if constexpr (BytesPerPixel == 2)
        storePackedRgb16(out, lumaLo, lumaHi, chroma);
    else if constexpr (BytesPerPixel == 3)
        storePackedRgb24(out, lumaLo, lumaHi, chroma);
    else
        storePackedRgb32(out, lumaLo, lumaHi, chroma);
}

#endif
