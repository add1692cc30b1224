// The fast rule's packed row kernels on 512-bit lanes (AVX-512), 64 pixels
// per step as two values of thirty-two 16-bit lanes: the planar copy to
// YUY2 and the conversions to 32-bit RGB, where the wider steps pay. The
// other conversions, and the reference rule, keep the 256-bit kernels
// (conversion_kernels.cpp runs them on what is left of a row).
//
// As at 256 bits the arithmetic stays inside 128-bit lanes; the loads put
// each lane's pixels where the stores need them, with one cross-lane
// permutation of 64-bit quarters, so that no value leaves the registers.
//
// Built with the AVX-512 options (cmake/kernel_flags.cmake) and called only
// when the processor check reports AVX-512 with the system saving its
// registers. Everything here, and in the lane headers it includes, has
// internal linkage, so no function compiled with these instructions can
// stand in for a plain one elsewhere.
#include "convert/x86/lane_rows.h"

#if !defined(__AVX512BW__)
#error "built without its instruction set option"
#endif

#include <immintrin.h>

#include "convert/fast_pixel.h"
#include "convert/x86/lane_rows_body.h"
#include "platform/lanes.h"

namespace kv::convert {

namespace {
namespace fast {

using Terms = FastTerms<Lanes512>;

// A byte shuffle within each 128-bit lane, the same in all four.
inline __m512i inLanes(__m512i v, __m128i pattern)
{
    return _mm512_shuffle_epi8(v, _mm512_broadcast_i32x4(pattern));
}

// The terms of lanes that each hold their pair's u and v as signed bytes, as
// in the 256-bit kernels: one multiply-add of unsigned gain bytes each.
inline void chromaTerms(__m512i chroma, __m512i& red, __m512i& green, __m512i& blue)
{
    blue = _mm512_maddubs_epi16(_mm512_set1_epi16(int16_t(fastBlueGain)), chroma);
    red = _mm512_maddubs_epi16(_mm512_set1_epi16(int16_t(fastRedGain << 8)), chroma);
    const __m512i greenGains = _mm512_set1_epi16(int16_t((fastGreenFromCr << 8) | fastGreenFromCb));
    green = _mm512_maddubs_epi16(greenGains, chroma);
}

inline __m512i lumaTerm(__m512i lumaBytes)
{
    return _mm512_maddubs_epi16(lumaBytes, _mm512_set1_epi16(int16_t(fastLumaGain)));
}

// The 64-bit quarters 0 4 1 5 2 6 3 7: 128-bit lane k takes quarters k and
// k + 4, so that the in-lane unpacks and packs of two such values give
// consecutive pixels in lane order.
inline __m512i spreadQuarters(__m512i v)
{
    return _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 4, 1, 5, 2, 6, 3, 7), v);
}

// Thirty-two chroma pairs Cb Cr, Cb Cr, ... in pair order.
inline __m512i chromaPairs(const uint8_t* cb, const uint8_t* cr)
{
    const __m512i b = _mm512_cvtepu8_epi16(Lanes256::loadu(cb));
    const __m512i r = _mm512_cvtepu8_epi16(Lanes256::loadu(cr));
    return _mm512_or_si512(b, _mm512_slli_epi16(r, 8));
}

// The chroma terms of 64 planar pixels: lane k of the pairs (pairs 8k to
// 8k + 7, u and v made signed by flipping their top bit) serves pixels 16k
// to 16k + 15, the lo luma taking pairs 8k to 8k + 3.
inline Terms planarTerms(const uint8_t* cb, const uint8_t* cr)
{
    const __m512i pairs = _mm512_xor_si512(chromaPairs(cb, cr), _mm512_set1_epi8(int8_t(0x80)));
    const __m128i lo = _mm_setr_epi8(0, 1, 0, 1, 2, 3, 2, 3, 4, 5, 4, 5, 6, 7, 6, 7);
    const __m128i hi = _mm_setr_epi8(8, 9, 8, 9, 10, 11, 10, 11, 12, 13, 12, 13, 14, 15, 14, 15);
    Terms t;
    chromaTerms(inLanes(pairs, lo), t.red[0], t.green[0], t.blue[0]);
    chromaTerms(inLanes(pairs, hi), t.red[1], t.green[1], t.blue[1]);
    return t;
}

// Thirty-two pixels of YUY2 groups: luma terms, and chroma terms pixel by
// pixel (each 64-bit quarter holds two whole groups, so any order of
// quarters keeps every pixel with its chroma).
inline __m512i yuy2Luma(__m512i groups)
{
    return lumaTerm(_mm512_subs_epu8(groups, _mm512_set1_epi16(int16_t(fastLumaOffset))));
}

inline void yuy2Terms(__m512i groups, __m512i& red, __m512i& green, __m512i& blue)
{
    const __m128i pairChroma = _mm_setr_epi8(1, 3, 1, 3, 5, 7, 5, 7, 9, 11, 9, 11, 13, 15, 13, 15);
    chromaTerms(inLanes(_mm512_xor_si512(groups, _mm512_set1_epi16(int16_t(0x8000))), pairChroma), red,
                green, blue);
}

// The quads of a planar step: quad j lane k holds pixels 16k + 4j to
// 16k + 4j + 3. A 4 x 4 transpose of 128-bit lanes gives sixteen
// consecutive pixels a register.
inline void storePlanarQuads(uint8_t* out, const FastComponents<Lanes512>& c)
{
    auto q = quads(c);
    const __m512i t0 = _mm512_shuffle_i64x2(q.q[0], q.q[1], _MM_SHUFFLE(1, 0, 1, 0));
    const __m512i t1 = _mm512_shuffle_i64x2(q.q[2], q.q[3], _MM_SHUFFLE(1, 0, 1, 0));
    const __m512i t2 = _mm512_shuffle_i64x2(q.q[0], q.q[1], _MM_SHUFFLE(3, 2, 3, 2));
    const __m512i t3 = _mm512_shuffle_i64x2(q.q[2], q.q[3], _MM_SHUFFLE(3, 2, 3, 2));
    Lanes512::storeu(out, _mm512_shuffle_i64x2(t0, t1, _MM_SHUFFLE(2, 0, 2, 0)));
    Lanes512::storeu(out + 64, _mm512_shuffle_i64x2(t0, t1, _MM_SHUFFLE(3, 1, 3, 1)));
    Lanes512::storeu(out + 128, _mm512_shuffle_i64x2(t2, t3, _MM_SHUFFLE(2, 0, 2, 0)));
    Lanes512::storeu(out + 192, _mm512_shuffle_i64x2(t2, t3, _MM_SHUFFLE(3, 1, 3, 1)));
}

// The quads of a YUY2 step whose quarters were spread: quad j holds pixels
// 16j to 16j + 15 in order.
inline void storeSpreadQuads(uint8_t* out, const FastComponents<Lanes512>& c)
{
    auto q = quads(c);
    Lanes512::storeu(out, q.q[0]);
    Lanes512::storeu(out + 64, q.q[1]);
    Lanes512::storeu(out + 128, q.q[2]);
    Lanes512::storeu(out + 192, q.q[3]);
}

// One row's 64 pixels of YUY2 groups from the spread chroma pairs.
inline void yuy2Row(const uint8_t* luma, __m512i pairs, uint8_t* out)
{
    const __m512i y = spreadQuarters(Lanes512::loadu(luma));
    Lanes512::storeu(out, _mm512_unpacklo_epi8(y, pairs));
    Lanes512::storeu(out + 64, _mm512_unpackhi_epi8(y, pairs));
}

} // namespace fast

struct FastAvx512 {
    static constexpr int32_t width = 64;
    template <int BytesPerPixel>
    static constexpr int32_t reach = width;

    template <int BytesPerPixel, bool>
    static void planarStep(const uint8_t* luma0, const uint8_t* luma1, const uint8_t* cb,
                           const uint8_t* cr, int32_t x, uint8_t* out0, uint8_t* out1)
    {
        static_assert(BytesPerPixel == 4);
        using namespace fast;
        const __m512i zero = _mm512_setzero_si512();
        const __m512i offset = _mm512_set1_epi8(int8_t(fastLumaOffset));
        Terms t = planarTerms(cb + x / 2, cr + x / 2);
        __m512i y0 = _mm512_subs_epu8(Lanes512::loadu(luma0 + x), offset);
        __m512i y1 = _mm512_subs_epu8(Lanes512::loadu(luma1 + x), offset);
        storePlanarQuads(out0 + 4 * ptrdiff_t(x),
                         components<fastShift, Lanes512>(lumaTerm(_mm512_unpacklo_epi8(y0, zero)),
                                                         lumaTerm(_mm512_unpackhi_epi8(y0, zero)), t));
        storePlanarQuads(out1 + 4 * ptrdiff_t(x),
                         components<fastShift, Lanes512>(lumaTerm(_mm512_unpacklo_epi8(y1, zero)),
                                                         lumaTerm(_mm512_unpackhi_epi8(y1, zero)), t));
    }

    static void planarYuy2Step(const uint8_t* luma0, const uint8_t* luma1, const uint8_t* cb,
                               const uint8_t* cr, int32_t x, uint8_t* out0, uint8_t* out1)
    {
        using namespace fast;
        const __m512i pairs = spreadQuarters(chromaPairs(cb + x / 2, cr + x / 2));
        yuy2Row(luma0 + x, pairs, out0 + 2 * ptrdiff_t(x));
        yuy2Row(luma1 + x, pairs, out1 + 2 * ptrdiff_t(x));
    }

    template <int BytesPerPixel, bool>
    static void yuy2Step(const uint8_t* row, int32_t x, uint8_t* out)
    {
        static_assert(BytesPerPixel == 4);
        using namespace fast;
        const __m512i first = spreadQuarters(Lanes512::loadu(row + 2 * ptrdiff_t(x)));
        const __m512i second = spreadQuarters(Lanes512::loadu(row + 2 * ptrdiff_t(x) + 64));
        Terms t;
        yuy2Terms(first, t.red[0], t.green[0], t.blue[0]);
        yuy2Terms(second, t.red[1], t.green[1], t.blue[1]);
        storeSpreadQuads(out + 4 * ptrdiff_t(x),
                         components<fastShift, Lanes512>(yuy2Luma(first), yuy2Luma(second), t));
    }
};

} // namespace

// Only the 32-bit layout and the YUY2 copy: the others are null and go to
// the 256-bit kernels whole.
const RowKernels fastAvx512Rows{{nullptr, nullptr, planarPairToRgb<FastAvx512, 4>},
                                planarPairToYuy2<FastAvx512>,
                                {nullptr, nullptr, yuy2RowToRgb<FastAvx512, 4>}};

} // namespace kv::convert
