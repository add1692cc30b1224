// The packed row kernels on 512-bit lanes (AVX-512), both arithmetic paths,
// 64 pixels per step as two values of thirty-two 16-bit lanes. No YUY2 copy:
// it is bound by memory, and 64 pixels a step measured no faster than 32,
// so the 256-bit one serves at this level too.
//
// As at 256 bits the arithmetic stays inside 128-bit lanes (see Order); the
// loads and the stores put each lane's pixels in place with permutations of
// 64-bit quarters or 128-bit lanes, so that no value leaves the registers.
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

// Where the pixels of a step's packed component bytes lie (Order,
// lane_rows_body.h), 128-bit lane k holding bytes 0-7 from the first value
// of 16-bit lanes and 8-15 from the second: for planar input pixels 16k to
// 16k + 15; for YUY2 input as loaded, pixels 8k to 8k + 7 and 32 + 8k to
// 32 + 8k + 7; for YUY2 input with its quarters spread (Order::quartered),
// pixels 4k to 4k + 3, 16 + 4k to 16 + 4k + 3, and so on by 16.

// B, G, R, 0 of the step's pixels, sixteen consecutive pixels a register.
template <Order In>
inline FastQuads<Lanes512> pixelQuads(const FastComponents<Lanes512>& c)
{
    auto q = quads(c); // quad j lane k: bytes 4j to 4j + 3 of lane k
    if constexpr (In == Order::planar) {
        // Quad j lane k holds pixels 16k + 4j to 16k + 4j + 3: a 4 x 4
        // transpose of 128-bit lanes.
        const __m512i t0 = _mm512_shuffle_i64x2(q.q[0], q.q[1], _MM_SHUFFLE(1, 0, 1, 0));
        const __m512i t1 = _mm512_shuffle_i64x2(q.q[2], q.q[3], _MM_SHUFFLE(1, 0, 1, 0));
        const __m512i t2 = _mm512_shuffle_i64x2(q.q[0], q.q[1], _MM_SHUFFLE(3, 2, 3, 2));
        const __m512i t3 = _mm512_shuffle_i64x2(q.q[2], q.q[3], _MM_SHUFFLE(3, 2, 3, 2));
        return {{_mm512_shuffle_i64x2(t0, t1, _MM_SHUFFLE(2, 0, 2, 0)),
                 _mm512_shuffle_i64x2(t0, t1, _MM_SHUFFLE(3, 1, 3, 1)),
                 _mm512_shuffle_i64x2(t2, t3, _MM_SHUFFLE(2, 0, 2, 0)),
                 _mm512_shuffle_i64x2(t2, t3, _MM_SHUFFLE(3, 1, 3, 1))}};
    } else if constexpr (In == Order::yuy2) {
        // Quads 0 and 1 (2 and 3) lane k hold pixels 8k to 8k + 3 and 8k + 4
        // to 8k + 7 (32 more): lanes taken from both in turn.
        const __m512i first = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
        const __m512i second = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
        return {{_mm512_permutex2var_epi64(q.q[0], first, q.q[1]),
                 _mm512_permutex2var_epi64(q.q[0], second, q.q[1]),
                 _mm512_permutex2var_epi64(q.q[2], first, q.q[3]),
                 _mm512_permutex2var_epi64(q.q[2], second, q.q[3])}};
    } else {
        return q; // quad j holds pixels 16j to 16j + 15 already
    }
}

// The step's 32-bit pixels. (Stores named one by one: a loop over the quads
// becomes a copy through memory.)
template <Order In>
inline void storeQuads(uint8_t* out, const FastComponents<Lanes512>& c)
{
    auto q = pixelQuads<In>(c);
    Lanes512::storeu(out, q.q[0]);
    Lanes512::storeu(out + 64, q.q[1]);
    Lanes512::storeu(out + 128, q.q[2]);
    Lanes512::storeu(out + 192, q.q[3]);
}

// Sixteen B, G, R triples from their 32-bit pixels: each lane's twelve
// bytes closed up by a byte shuffle, the lanes' twelve joined by a
// permutation of 32-bit values, 48 bytes stored under a mask.
inline void storeTriples16(uint8_t* out, __m512i pixels)
{
    const __m128i closeUp = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m512i join = _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15);
    const __m512i triples = _mm512_permutexvar_epi32(join, inLanes(pixels, closeUp));
    _mm512_mask_storeu_epi32(out, __mmask16(0x0FFF), triples);
}

template <Order In>
inline void storeTriples(uint8_t* out, const FastComponents<Lanes512>& c)
{
    auto q = pixelQuads<In>(c);
    storeTriples16(out, q.q[0]);
    storeTriples16(out + 48, q.q[1]);
    storeTriples16(out + 96, q.q[2]);
    storeTriples16(out + 144, q.q[3]);
}

// 5-5-5 words: lo from bytes 0-7 of each lane of the component bytes, hi
// from bytes 8-15. Planar input: lane k of lo holds pixels 16k to 16k + 7,
// of hi the next eight, joined lane by lane. YUY2 input as loaded: lo holds
// pixels 0-31 in order, hi 32-63.
template <Order In>
inline void storeWords(uint8_t* out, __m512i lo, __m512i hi)
{
    static_assert(In != Order::quartered);
    if constexpr (In == Order::planar) {
        Lanes512::storeu(out,
                         _mm512_permutex2var_epi64(lo, _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11), hi));
        Lanes512::storeu(
            out + 64, _mm512_permutex2var_epi64(lo, _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15), hi));
    } else {
        Lanes512::storeu(out, lo);
        Lanes512::storeu(out + 64, hi);
    }
}

// luma0, luma1: the step's two values of luma terms.
template <int BytesPerPixel, Order In>
inline void storeStep(uint8_t* out, __m512i luma0, __m512i luma1, const Terms& t)
{
    if constexpr (BytesPerPixel == 2) {
        __m512i lo, hi;
        fieldWords(components<fastFieldShift>(luma0, luma1, t), lo, hi);
        storeWords<In>(out, lo, hi);
    } else if constexpr (BytesPerPixel == 3) {
        storeTriples<In>(out, components<fastShift>(luma0, luma1, t));
    } else {
        storeQuads<In>(out, components<fastShift>(luma0, luma1, t));
    }
}

// Thirty-two pixels of YUY2 groups as a step of order In takes them.
template <Order In>
inline __m512i groupsIn(__m512i groups)
{
    if constexpr (In == Order::quartered)
        return spreadQuarters(groups);
    return groups;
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
        using namespace fast;
        const __m512i zero = _mm512_setzero_si512();
        const __m512i offset = _mm512_set1_epi8(int8_t(fastLumaOffset));
        Terms t = planarTerms(cb + x / 2, cr + x / 2);
        __m512i y0 = _mm512_subs_epu8(Lanes512::loadu(luma0 + x), offset);
        __m512i y1 = _mm512_subs_epu8(Lanes512::loadu(luma1 + x), offset);
        storeStep<BytesPerPixel, Order::planar>(out0 + ptrdiff_t(x) * BytesPerPixel,
                                                lumaTerm(_mm512_unpacklo_epi8(y0, zero)),
                                                lumaTerm(_mm512_unpackhi_epi8(y0, zero)), t);
        storeStep<BytesPerPixel, Order::planar>(out1 + ptrdiff_t(x) * BytesPerPixel,
                                                lumaTerm(_mm512_unpacklo_epi8(y1, zero)),
                                                lumaTerm(_mm512_unpackhi_epi8(y1, zero)), t);
    }

    // The quarters spread for the layouts of whole pixels (their stores
    // then need no permutation), left as loaded for 5-5-5 words.
    template <int BytesPerPixel, bool>
    static void yuy2Step(const uint8_t* row, int32_t x, uint8_t* out)
    {
        using namespace fast;
        constexpr Order in = BytesPerPixel == 2 ? Order::yuy2 : Order::quartered;
        const __m512i first = groupsIn<in>(Lanes512::loadu(row + 2 * ptrdiff_t(x)));
        const __m512i second = groupsIn<in>(Lanes512::loadu(row + 2 * ptrdiff_t(x) + 64));
        Terms t;
        yuy2Terms(first, t.red[0], t.green[0], t.blue[0]);
        yuy2Terms(second, t.red[1], t.green[1], t.blue[1]);
        storeStep<BytesPerPixel, in>(out + ptrdiff_t(x) * BytesPerPixel, yuy2Luma(first),
                                     yuy2Luma(second), t);
    }
};

// The reference rule's lanes: Lanes512 with the conversions' byte loads,
// chroma pairing and the fast rule's stores.
struct Avx512 : Lanes512 {
    static constexpr int width = 32; // 16-bit lanes

    // Thirty-two bytes, widened.
    static Lanes loadBytes(const uint8_t* p) { return _mm512_cvtepu8_epi16(Lanes256::loadu(p)); }
    // The even 16-bit lanes, or the odd ones, copied into both lanes of
    // their pair.
    static Lanes evenToPairs(Lanes v)
    {
        return fast::inLanes(v, _mm_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13));
    }
    static Lanes oddToPairs(Lanes v)
    {
        return fast::inLanes(v, _mm_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15));
    }
    template <Order In>
    static Lanes groupsIn(Lanes groups)
    {
        return fast::groupsIn<In>(groups);
    }
    template <Order In>
    static void storeWords(uint8_t* out, Lanes lo, Lanes hi)
    {
        fast::storeWords<In>(out, lo, hi);
    }
    template <Order In>
    static void storeTriples(uint8_t* out, const FastComponents<Avx512>& c)
    {
        fast::storeTriples<In>(out, {c.red, c.green, c.blue});
    }
    template <Order In>
    static void storeQuads(uint8_t* out, const FastComponents<Avx512>& c)
    {
        fast::storeQuads<In>(out, {c.red, c.green, c.blue});
    }
};

} // namespace

const RowKernels fastAvx512Rows = rowKernelsOf<FastAvx512>();
const RowKernels referenceAvx512Rows = rowKernelsOf<ReferenceSteps<Avx512>>();

} // namespace kv::convert
