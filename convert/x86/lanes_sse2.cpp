// The packed row kernels on 128-bit lanes (SSE2), both arithmetic paths:
// 16 pixels per step, as two 8-pixel halves of eight 16-bit lanes each.
//
// Built with the SSE2 option (cmake/kernel_flags.cmake) and called only when
// the processor check allows it. Everything here, and in the lane headers
// it includes, has internal linkage, so no function compiled with these
// instructions can stand in for a plain one elsewhere.
#include "convert/x86/lane_rows.h"

#if !defined(__SSE2__)
#error "built without its instruction set option"
#endif

#include <emmintrin.h>

#include "convert/fast_pixel.h"
#include "convert/x86/lane_rows_body.h"
#include "platform/lanes.h"

namespace kv::convert {

namespace {
namespace fast {
inline __m128i load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// The chroma terms of a step widened to its pixels: [0] pixels 0 to 7,
// [1] pixels 8 to 15, one 16-bit lane each.
using Terms = FastTerms<Lanes128>;

// Eight pairs of chroma samples, u and v already biased, one per lane:
// red 102 v, blue 129 u, green 25 u + 52 v formed in 32 bits by one
// multiply-add of the interleaved (u, v) lanes and narrowed with signed
// saturation. Each pair's term serves two pixels.
inline Terms planarTerms(const uint8_t* cb, const uint8_t* cr)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi16(int16_t(fastChromaBias));
    __m128i u = _mm_sub_epi16(_mm_unpacklo_epi8(load8(cb), zero), bias);
    __m128i v = _mm_sub_epi16(_mm_unpacklo_epi8(load8(cr), zero), bias);
    __m128i red = _mm_mullo_epi16(v, _mm_set1_epi16(int16_t(fastRedGain)));
    __m128i blue = _mm_mullo_epi16(u, _mm_set1_epi16(int16_t(fastBlueGain)));
    const __m128i greenGains = _mm_set1_epi32((fastGreenFromCr << 16) | fastGreenFromCb);
    __m128i green = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(u, v), greenGains),
                                    _mm_madd_epi16(_mm_unpackhi_epi16(u, v), greenGains));
    return {{_mm_unpacklo_epi16(red, red), _mm_unpackhi_epi16(red, red)},
            {_mm_unpacklo_epi16(green, green), _mm_unpackhi_epi16(green, green)},
            {_mm_unpacklo_epi16(blue, blue), _mm_unpackhi_epi16(blue, blue)}};
}

// The luma term 74 x max(Y - 16, 0) of lanes holding 256 x max(Y - 16, 0):
// the high half of its product with 256 x 74, exactly.
inline __m128i lumaTerm(__m128i lumaHigh)
{
    return _mm_mulhi_epu16(lumaHigh, _mm_set1_epi16(int16_t(fastLumaGain << 8)));
}

// Eight pixels of packed YUY2 (16 bytes): their luma terms, one per lane
// (the luma bytes are the low bytes of the lanes).
inline __m128i yuy2Luma(__m128i groups)
{
    __m128i less16 = _mm_subs_epu8(groups, _mm_set1_epi16(int16_t(fastLumaOffset)));
    return lumaTerm(_mm_slli_epi16(less16, 8));
}

// Their chroma terms, pixel by pixel. The high bytes of the lanes are
// u0 v0 u1 v1 ...: one multiply by alternating gains gives 129 u and 102 v
// side by side, each copied to both pixels of its pair; green is the
// multiply-add of each (u, v) lane pair, narrowed with signed saturation.
inline void yuy2Terms(__m128i groups, __m128i& red, __m128i& green, __m128i& blue)
{
    __m128i chroma = _mm_sub_epi16(_mm_srli_epi16(groups, 8), _mm_set1_epi16(int16_t(fastChromaBias)));
    __m128i products = _mm_mullo_epi16(chroma, _mm_set1_epi32((fastRedGain << 16) | fastBlueGain));
    red = _mm_shufflehi_epi16(_mm_shufflelo_epi16(products, _MM_SHUFFLE(3, 3, 1, 1)),
                              _MM_SHUFFLE(3, 3, 1, 1));
    blue = _mm_shufflehi_epi16(_mm_shufflelo_epi16(products, _MM_SHUFFLE(2, 2, 0, 0)),
                               _MM_SHUFFLE(2, 2, 0, 0));
    const __m128i greenGains = _mm_set1_epi32((fastGreenFromCr << 16) | fastGreenFromCb);
    __m128i pairs = _mm_madd_epi16(chroma, greenGains);
    pairs = _mm_packs_epi32(pairs, pairs);
    green = _mm_unpacklo_epi16(pairs, pairs);
}

// A step's sixteen pixels from their 5-5-5 words (lo pixels 0-7, hi 8-15)
// or their component bytes, in pixel order.
inline void storeWords(uint8_t* out, __m128i lo, __m128i hi)
{
    Lanes128::storeu(out, lo);
    Lanes128::storeu(out + 16, hi);
}

inline void storeQuads(uint8_t* out, const FastComponents<Lanes128>& c)
{
    auto q = quads(c);
    for (int i = 0; i < 4; ++i)
        Lanes128::storeu(out + 16 * i, q.q[i]);
}

// Four B, G, R, 0 pixels closed up into twelve bytes B, G, R, ... (the top
// four bytes zero): within each 64-bit half by shifts and masks, then the
// upper half's six bytes moved down next to the lower half's.
inline __m128i closeUp(__m128i quad)
{
    const __m128i first = _mm_set1_epi64x(0x0000000000FFFFFFll);
    const __m128i second = _mm_set1_epi64x(0x0000FFFFFF000000ll);
    __m128i six =
        _mm_or_si128(_mm_and_si128(quad, first), _mm_and_si128(_mm_srli_epi64(quad, 8), second));
    const __m128i lowSix = _mm_set_epi64x(0, 0x0000FFFFFFFFFFFFll);
    const __m128i nextSix = _mm_set_epi64x(0x00000000FFFFFFFFll, int64_t(0xFFFF000000000000ull));
    return _mm_or_si128(_mm_and_si128(six, lowSix), _mm_and_si128(_mm_srli_si128(six, 2), nextSix));
}

inline void storeTriples(uint8_t* out, const FastComponents<Lanes128>& c)
{
    auto q = quads(c);
    __m128i c0 = closeUp(q.q[0]), c1 = closeUp(q.q[1]);
    __m128i c2 = closeUp(q.q[2]), c3 = closeUp(q.q[3]);
    Lanes128::storeu(out, _mm_or_si128(c0, _mm_slli_si128(c1, 12)));
    Lanes128::storeu(out + 16, _mm_or_si128(_mm_srli_si128(c1, 4), _mm_slli_si128(c2, 8)));
    Lanes128::storeu(out + 32, _mm_or_si128(_mm_srli_si128(c2, 8), _mm_slli_si128(c3, 4)));
}

template <int BytesPerPixel>
inline void storeStep(uint8_t* out, __m128i lumaLo, __m128i lumaHi, const Terms& t)
{
    if constexpr (BytesPerPixel == 2) {
        __m128i lo, hi;
        fieldWords(components<fastFieldShift>(lumaLo, lumaHi, t), lo, hi);
        storeWords(out, lo, hi);
    } else if constexpr (BytesPerPixel == 3) {
        storeTriples(out, components<fastShift>(lumaLo, lumaHi, t));
    } else {
        storeQuads(out, components<fastShift>(lumaLo, lumaHi, t));
    }
}

} // namespace fast

// The fast rule's steps.
struct FastSse2 {
    static constexpr int32_t width = 16;
    template <int BytesPerPixel>
    static constexpr int32_t reach = width;

    // The chroma terms are formed once per step and serve both rows.
    template <int BytesPerPixel, bool>
    static void planarStep(const uint8_t* luma0, const uint8_t* luma1, const uint8_t* cb,
                           const uint8_t* cr, int32_t x, uint8_t* out0, uint8_t* out1)
    {
        using namespace fast;
        const __m128i zero = _mm_setzero_si128();
        const __m128i offset = _mm_set1_epi8(int8_t(fastLumaOffset));
        Terms t = planarTerms(cb + x / 2, cr + x / 2);
        // Luma less 16 in the high byte of each lane: 256 x max(Y - 16, 0).
        __m128i y0 = _mm_subs_epu8(Lanes128::loadu(luma0 + x), offset);
        __m128i y1 = _mm_subs_epu8(Lanes128::loadu(luma1 + x), offset);
        storeStep<BytesPerPixel>(out0 + ptrdiff_t(x) * BytesPerPixel,
                                 lumaTerm(_mm_unpacklo_epi8(zero, y0)),
                                 lumaTerm(_mm_unpackhi_epi8(zero, y0)), t);
        storeStep<BytesPerPixel>(out1 + ptrdiff_t(x) * BytesPerPixel,
                                 lumaTerm(_mm_unpacklo_epi8(zero, y1)),
                                 lumaTerm(_mm_unpackhi_epi8(zero, y1)), t);
    }

    // Y0 Cb Y1 Cr groups: the luma bytes interleaved with the interleaved
    // chroma pairs, which go unchanged into both rows.
    static void planarYuy2Step(const uint8_t* luma0, const uint8_t* luma1, const uint8_t* cb,
                               const uint8_t* cr, uint8_t* out0, uint8_t* out1)
    {
        using namespace fast;
        __m128i pairs = _mm_unpacklo_epi8(load8(cb), load8(cr));
        __m128i y0 = Lanes128::loadu(luma0);
        __m128i y1 = Lanes128::loadu(luma1);
        Lanes128::storeu(out0, _mm_unpacklo_epi8(y0, pairs));
        Lanes128::storeu(out0 + 16, _mm_unpackhi_epi8(y0, pairs));
        Lanes128::storeu(out1, _mm_unpacklo_epi8(y1, pairs));
        Lanes128::storeu(out1 + 16, _mm_unpackhi_epi8(y1, pairs));
    }

    template <int BytesPerPixel, bool>
    static void yuy2Step(const uint8_t* row, int32_t x, uint8_t* out)
    {
        using namespace fast;
        __m128i first = Lanes128::loadu(row + 2 * ptrdiff_t(x));
        __m128i second = Lanes128::loadu(row + 2 * ptrdiff_t(x) + 16);
        Terms t;
        yuy2Terms(first, t.red[0], t.green[0], t.blue[0]);
        yuy2Terms(second, t.red[1], t.green[1], t.blue[1]);
        storeStep<BytesPerPixel>(out + ptrdiff_t(x) * BytesPerPixel, yuy2Luma(first), yuy2Luma(second),
                                 t);
    }
};

// The reference rule's lanes: Lanes128 with the conversions' byte loads,
// chroma pairing and the fast rule's stores.
struct Sse2 : Lanes128 {
    static constexpr int width = 8; // 16-bit lanes

    // Eight bytes, widened.
    static Lanes loadBytes(const uint8_t* p)
    {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                 _mm_setzero_si128());
    }
    // The even 16-bit lanes, or the odd ones, copied into both lanes of
    // their pair.
    static Lanes evenToPairs(Lanes v)
    {
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 2, 0, 0)),
                                   _MM_SHUFFLE(2, 2, 0, 0));
    }
    static Lanes oddToPairs(Lanes v)
    {
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 3, 1, 1)),
                                   _MM_SHUFFLE(3, 3, 1, 1));
    }
    template <Order>
    static Lanes groupsIn(Lanes groups)
    {
        return groups;
    }
    template <Order>
    static void storeWords(uint8_t* out, Lanes lo, Lanes hi)
    {
        fast::storeWords(out, lo, hi);
    }
    template <Order>
    static void storeTriples(uint8_t* out, const FastComponents<Sse2>& c)
    {
        fast::storeTriples(out, {c.red, c.green, c.blue});
    }
    template <Order>
    static void storeQuads(uint8_t* out, const FastComponents<Sse2>& c)
    {
        fast::storeQuads(out, {c.red, c.green, c.blue});
    }
};

} // namespace

const RowKernels fastSse2Rows = rowKernelsOf<FastSse2>();
const RowKernels referenceSse2Rows = rowKernelsOf<ReferenceSteps<Sse2>>();

} // namespace kv::convert
