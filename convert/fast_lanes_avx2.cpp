// The fast twins' kernels on 256-bit lanes (AVX2): 32 pixels per step.
//
// Most 256-bit instructions work on two independent 128-bit halves, so the
// pixels of a step sit in the order the unpack instructions leave them:
// a "lo" value holds pixels 0-7 and 16-23, a "hi" value 8-15 and 24-31;
// packing a lo and a hi value back to bytes restores pixel order. The
// stores put the halves in place.
//
// Built with the AVX2 option and called only when the processor check
// reports AVX2 with the system saving its registers. Everything here has
// internal linkage and uses nothing inline from shared headers but
// constants, so no function compiled with these instructions can stand in
// for a plain one elsewhere.
#include "convert/fast_lanes.h"

#if defined(__AVX2__)

#include <immintrin.h>

#include "convert/fast_pixel.h"

namespace {
constexpr int32_t step = 32;

inline __m256i load32(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store32(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// The chroma terms widened to the pixels, [0] in lo order, [1] in hi order.
struct Terms {
    __m256i red[2], green[2], blue[2];
};

// Sixteen pairs of chroma samples, biased, one per lane in pair order:
// red 102 v, blue 129 u, green 25 u + 52 v by one multiply-add of the
// interleaved (u, v) lanes, narrowed with signed saturation (the packs
// bring the pairs back into order). Copying each term to both lanes of its
// pair's pixels then gives lo and hi order.
inline Terms planarTerms(const uint8_t* cb, const uint8_t* cr)
{
    const __m256i bias = _mm256_set1_epi16(int16_t(fastChromaBias));
    __m256i u = _mm256_sub_epi16(_mm256_cvtepu8_epi16(load16(cb)), bias);
    __m256i v = _mm256_sub_epi16(_mm256_cvtepu8_epi16(load16(cr)), bias);
    __m256i red = _mm256_mullo_epi16(v, _mm256_set1_epi16(int16_t(fastRedGain)));
    __m256i blue = _mm256_mullo_epi16(u, _mm256_set1_epi16(int16_t(fastBlueGain)));
    const __m256i greenGains = _mm256_set1_epi32((fastGreenFromCr << 16) | fastGreenFromCb);
    __m256i green = _mm256_packs_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(u, v), greenGains),
                                       _mm256_madd_epi16(_mm256_unpackhi_epi16(u, v), greenGains));
    return {{_mm256_unpacklo_epi16(red, red), _mm256_unpackhi_epi16(red, red)},
            {_mm256_unpacklo_epi16(green, green), _mm256_unpackhi_epi16(green, green)},
            {_mm256_unpacklo_epi16(blue, blue), _mm256_unpackhi_epi16(blue, blue)}};
}

// Sixteen pixels of packed YUY2 (32 bytes), in pixel order: the luma bytes,
// one per lane.
inline __m256i yuy2Luma(__m256i groups) { return _mm256_and_si256(groups, _mm256_set1_epi16(0x00FF)); }

// Their chroma terms, pixel by pixel: the high bytes are u0 v0 u1 v1 ...;
// one multiply by alternating gains gives 129 u and 102 v side by side,
// each copied to both pixels of its pair; green is the multiply-add of each
// (u, v) lane pair, narrowed with signed saturation.
inline void yuy2Terms(__m256i groups, __m256i& red, __m256i& green, __m256i& blue)
{
    __m256i chroma = _mm256_sub_epi16(_mm256_srli_epi16(groups, 8),
                                      _mm256_set1_epi16(int16_t(fastChromaBias)));
    __m256i products =
        _mm256_mullo_epi16(chroma, _mm256_set1_epi32((fastRedGain << 16) | fastBlueGain));
    red = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(products, _MM_SHUFFLE(3, 3, 1, 1)),
                                 _MM_SHUFFLE(3, 3, 1, 1));
    blue = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(products, _MM_SHUFFLE(2, 2, 0, 0)),
                                  _MM_SHUFFLE(2, 2, 0, 0));
    __m256i pairs =
        _mm256_madd_epi16(chroma, _mm256_set1_epi32((fastGreenFromCr << 16) | fastGreenFromCb));
    pairs = _mm256_packs_epi32(pairs, pairs);
    green = _mm256_unpacklo_epi16(pairs, pairs);
}

// R, G and B of the step's 32 pixels, one byte each, in pixel order.
struct Components {
    __m256i red, green, blue;
};

// The packs of a lo and a hi value give pixel order; of two values in pixel
// order (YUY2 input: pixels 0-15 and 16-31) they give 0-7, 16-23, 8-15,
// 24-31, which one cross-half permute puts right.
enum class Order { loHi, pixel };

template <Order In>
inline __m256i packComponent(__m256i first, __m256i second)
{
    __m256i packed = _mm256_packus_epi16(first, second);
    if constexpr (In == Order::pixel)
        packed = _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0));
    return packed;
}

// Shift 6 gives the component bytes, shift 9 the 5-bit fields before their
// limit.
template <int Shift, Order In>
inline Components components(__m256i luma0, __m256i luma1, const Terms& t)
{
    const __m256i offset = _mm256_set1_epi16(int16_t(fastLumaOffset));
    const __m256i gain = _mm256_set1_epi16(int16_t(fastLumaGain));
    __m256i a = _mm256_mullo_epi16(_mm256_subs_epu16(luma0, offset), gain);
    __m256i b = _mm256_mullo_epi16(_mm256_subs_epu16(luma1, offset), gain);
    // Red and green always fit 16 bits; blue can exceed them and
    // saturates. The packs saturate the shifted sums to bytes.
    __m256i red = packComponent<In>(_mm256_srai_epi16(_mm256_add_epi16(a, t.red[0]), Shift),
                                    _mm256_srai_epi16(_mm256_add_epi16(b, t.red[1]), Shift));
    __m256i green = packComponent<In>(_mm256_srai_epi16(_mm256_sub_epi16(a, t.green[0]), Shift),
                                      _mm256_srai_epi16(_mm256_sub_epi16(b, t.green[1]), Shift));
    __m256i blue = packComponent<In>(_mm256_srai_epi16(_mm256_adds_epi16(a, t.blue[0]), Shift),
                                     _mm256_srai_epi16(_mm256_adds_epi16(b, t.blue[1]), Shift));
    return {red, green, blue};
}

// 5-5-5 words: each field limited to 31 by a saturating add and subtract
// of 224. The words come out in lo and hi order.
template <Order In>
inline void store555(uint8_t* out, __m256i luma0, __m256i luma1, const Terms& t)
{
    Components f = components<fastShift + 3, In>(luma0, luma1, t);
    const __m256i limit = _mm256_set1_epi8(int8_t(0xE0));
    const __m256i zero = _mm256_setzero_si256();
    __m256i red = _mm256_subs_epu8(_mm256_adds_epu8(f.red, limit), limit);
    __m256i green = _mm256_subs_epu8(_mm256_adds_epu8(f.green, limit), limit);
    __m256i blue = _mm256_subs_epu8(_mm256_adds_epu8(f.blue, limit), limit);
    __m256i lo = _mm256_or_si256(
        _mm256_unpacklo_epi8(blue, zero),
        _mm256_or_si256(_mm256_slli_epi16(_mm256_unpacklo_epi8(green, zero), 5),
                        _mm256_slli_epi16(_mm256_unpacklo_epi8(red, zero), 10)));
    __m256i hi = _mm256_or_si256(
        _mm256_unpackhi_epi8(blue, zero),
        _mm256_or_si256(_mm256_slli_epi16(_mm256_unpackhi_epi8(green, zero), 5),
                        _mm256_slli_epi16(_mm256_unpackhi_epi8(red, zero), 10)));
    store32(out, _mm256_permute2x128_si256(lo, hi, 0x20));
    store32(out + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
}

// Bytes B, G, R, 0 of four pixels per half: q[0] pixels 0-3 and 16-19,
// q[1] 4-7 and 20-23, q[2] 8-11 and 24-27, q[3] 12-15 and 28-31.
struct Quads {
    __m256i q[4];
};

inline Quads quads(const Components& c)
{
    const __m256i zero = _mm256_setzero_si256();
    __m256i blueGreenLo = _mm256_unpacklo_epi8(c.blue, c.green);
    __m256i blueGreenHi = _mm256_unpackhi_epi8(c.blue, c.green);
    __m256i redZeroLo = _mm256_unpacklo_epi8(c.red, zero);
    __m256i redZeroHi = _mm256_unpackhi_epi8(c.red, zero);
    return {{_mm256_unpacklo_epi16(blueGreenLo, redZeroLo),
             _mm256_unpackhi_epi16(blueGreenLo, redZeroLo),
             _mm256_unpacklo_epi16(blueGreenHi, redZeroHi),
             _mm256_unpackhi_epi16(blueGreenHi, redZeroHi)}};
}

template <Order In>
inline void storeQuads(uint8_t* out, __m256i luma0, __m256i luma1, const Terms& t)
{
    Quads q = quads(components<fastShift, In>(luma0, luma1, t));
    store32(out, _mm256_permute2x128_si256(q.q[0], q.q[1], 0x20));
    store32(out + 32, _mm256_permute2x128_si256(q.q[2], q.q[3], 0x20));
    store32(out + 64, _mm256_permute2x128_si256(q.q[0], q.q[1], 0x31));
    store32(out + 96, _mm256_permute2x128_si256(q.q[2], q.q[3], 0x31));
}

// B, G, R triples: each half's four pixels closed up into its low twelve
// bytes by one byte shuffle, the chunks joined into 48 bytes per half by
// byte shifts, and the halves' 48 bytes stored one after the other.
template <Order In>
inline void storeTriples(uint8_t* out, __m256i luma0, __m256i luma1, const Terms& t)
{
    Quads q = quads(components<fastShift, In>(luma0, luma1, t));
    const __m256i closeUp = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                             0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    __m256i c0 = _mm256_shuffle_epi8(q.q[0], closeUp), c1 = _mm256_shuffle_epi8(q.q[1], closeUp);
    __m256i c2 = _mm256_shuffle_epi8(q.q[2], closeUp), c3 = _mm256_shuffle_epi8(q.q[3], closeUp);
    __m256i o0 = _mm256_or_si256(c0, _mm256_bslli_epi128(c1, 12));
    __m256i o1 = _mm256_or_si256(_mm256_bsrli_epi128(c1, 4), _mm256_bslli_epi128(c2, 8));
    __m256i o2 = _mm256_or_si256(_mm256_bsrli_epi128(c2, 8), _mm256_bslli_epi128(c3, 4));
    store32(out, _mm256_permute2x128_si256(o0, o1, 0x20));
    store32(out + 32, _mm256_permute2x128_si256(o2, o0, 0x30));
    store32(out + 64, _mm256_permute2x128_si256(o1, o2, 0x31));
}

template <int BytesPerPixel, Order In>
inline void storeStep(uint8_t* out, __m256i luma0, __m256i luma1, const Terms& t)
{
    if constexpr (BytesPerPixel == 2)
        store555<In>(out, luma0, luma1, t);
    else if constexpr (BytesPerPixel == 3)
        storeTriples<In>(out, luma0, luma1, t);
    else
        storeQuads<In>(out, luma0, luma1, t);
}

// The chroma terms are formed once per step and serve both rows.
template <int BytesPerPixel>
int32_t planarPairToRgb(const uint8_t* luma0, const uint8_t* luma1, const uint8_t* cb,
                        const uint8_t* cr, int32_t from, int32_t w, uint8_t* out0, uint8_t* out1)
{
    const __m256i zero = _mm256_setzero_si256();
    int32_t x = from;
    for (; x + step <= w; x += step) {
        Terms t = planarTerms(cb + x / 2, cr + x / 2);
        __m256i y0 = load32(luma0 + x);
        __m256i y1 = load32(luma1 + x);
        storeStep<BytesPerPixel, Order::loHi>(out0 + ptrdiff_t(x) * BytesPerPixel,
                                              _mm256_unpacklo_epi8(y0, zero),
                                              _mm256_unpackhi_epi8(y0, zero), t);
        storeStep<BytesPerPixel, Order::loHi>(out1 + ptrdiff_t(x) * BytesPerPixel,
                                              _mm256_unpacklo_epi8(y1, zero),
                                              _mm256_unpackhi_epi8(y1, zero), t);
    }
    return x;
}

// Y0 Cb Y1 Cr groups: the luma bytes interleaved with the interleaved
// chroma pairs (pairs 0-7 in the lower half, 8-15 in the upper, to meet
// the lo and hi luma), which go unchanged into both rows.
int32_t planarPairToYuy2(const uint8_t* luma0, const uint8_t* luma1, const uint8_t* cb,
                         const uint8_t* cr, int32_t from, int32_t w, uint8_t* out0, uint8_t* out1)
{
    int32_t x = from;
    for (; x + step <= w; x += step) {
        __m128i cb16 = load16(cb + x / 2), cr16 = load16(cr + x / 2);
        __m256i pairs = _mm256_set_m128i(_mm_unpackhi_epi8(cb16, cr16), _mm_unpacklo_epi8(cb16, cr16));
        uint8_t* rows[2] = {out0 + 2 * ptrdiff_t(x), out1 + 2 * ptrdiff_t(x)};
        const uint8_t* luma[2] = {luma0 + x, luma1 + x};
        for (int i = 0; i < 2; ++i) {
            __m256i y = load32(luma[i]);
            __m256i lo = _mm256_unpacklo_epi8(y, pairs);
            __m256i hi = _mm256_unpackhi_epi8(y, pairs);
            store32(rows[i], _mm256_permute2x128_si256(lo, hi, 0x20));
            store32(rows[i] + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
        }
    }
    return x;
}

template <int BytesPerPixel>
int32_t yuy2RowToRgb(const uint8_t* row, int32_t from, int32_t w, uint8_t* out)
{
    int32_t x = from;
    for (; x + step <= w; x += step) {
        __m256i first = load32(row + 2 * ptrdiff_t(x));
        __m256i second = load32(row + 2 * ptrdiff_t(x) + 32);
        Terms t;
        yuy2Terms(first, t.red[0], t.green[0], t.blue[0]);
        yuy2Terms(second, t.red[1], t.green[1], t.blue[1]);
        storeStep<BytesPerPixel, Order::pixel>(out + ptrdiff_t(x) * BytesPerPixel,
                                               yuy2Luma(first), yuy2Luma(second), t);
    }
    return x;
}

const FastKernels kernels = {
    planarPairToRgb<2>,
    planarPairToRgb<3>,
    planarPairToRgb<4>,
    planarPairToYuy2,
    yuy2RowToRgb<2>,
    yuy2RowToRgb<3>,
    yuy2RowToRgb<4>,
};
} // namespace

const FastKernels* const avx2Kernels = &kernels;

#else

const FastKernels* const avx2Kernels = nullptr;

#endif
