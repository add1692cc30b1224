// The packed row kernels on 256-bit lanes (AVX2), both arithmetic paths, 32
// pixels per step as two values of sixteen 16-bit lanes.
//
// Most 256-bit instructions work on two independent 128-bit halves, and
// moving data between the halves is slow on some processors, so the pixels
// of a step stay in the order the unpack and pack instructions leave them
// (see Order) and only the stores put each half's bytes in place.
//
// Built with the AVX2 option (cmake/kernel_flags.cmake) and called only
// when the processor check reports AVX2 with the system saving its
// registers. Everything here, and in the lane headers it includes, has
// internal linkage, so no function compiled with these instructions can
// stand in for a plain one elsewhere.
#include "convert/x86/lane_rows.h"

#if !defined(__AVX2__)
#error "built without its instruction set option"
#endif

#include <immintrin.h>

#include "convert/fast_pixel.h"
#include "convert/x86/lane_rows_body.h"
#include "platform/lanes.h"

namespace kv::convert {

namespace {
namespace fast {

// The chroma terms widened to the pixels: [0] for the first value of luma
// terms, [1] for the second.
using Terms = FastTerms<Lanes256>;

// The terms of lanes that each hold their pair's u and v as signed bytes:
// one multiply-add of unsigned gain bytes with them gives each term, 129 u
// (129 fits an unsigned byte), 102 v, and 25 u + 52 v narrowed with signed
// saturation (which never acts: every term lies well inside 16 bits).
inline void chromaTerms(__m256i chroma, __m256i& red, __m256i& green, __m256i& blue)
{
    blue = _mm256_maddubs_epi16(_mm256_set1_epi16(int16_t(fastBlueGain)), chroma);
    red = _mm256_maddubs_epi16(_mm256_set1_epi16(int16_t(fastRedGain << 8)), chroma);
    const __m256i greenGains = _mm256_set1_epi16(int16_t((fastGreenFromCr << 8) | fastGreenFromCb));
    green = _mm256_maddubs_epi16(greenGains, chroma);
}

// The chroma of sixteen pairs: Cb and Cr bytes made signed (u, v) by
// flipping their top bit and interleaved, pairs 0-7 in the lower half and
// 8-15 in the upper; one byte shuffle then gives each pixel's lane its
// pair's u and v, for the lo luma (pairs 0-3 and 8-11) and the hi luma
// (4-7 and 12-15).
inline Terms planarTerms(const uint8_t* cb, const uint8_t* cr)
{
    const __m128i flip = _mm_set1_epi8(int8_t(0x80));
    __m128i u = _mm_xor_si128(Lanes128::loadu(cb), flip);
    __m128i v = _mm_xor_si128(Lanes128::loadu(cr), flip);
    __m256i pairs = _mm256_set_m128i(_mm_unpackhi_epi8(u, v), _mm_unpacklo_epi8(u, v));
    const __m256i lo = _mm256_setr_epi8(0, 1, 0, 1, 2, 3, 2, 3, 4, 5, 4, 5, 6, 7, 6, 7, //
                                        0, 1, 0, 1, 2, 3, 2, 3, 4, 5, 4, 5, 6, 7, 6, 7);
    const __m256i hi = _mm256_setr_epi8(8, 9, 8, 9, 10, 11, 10, 11, 12, 13, 12, 13, 14, 15, 14, 15, //
                                        8, 9, 8, 9, 10, 11, 10, 11, 12, 13, 12, 13, 14, 15, 14, 15);
    Terms t;
    chromaTerms(_mm256_shuffle_epi8(pairs, lo), t.red[0], t.green[0], t.blue[0]);
    chromaTerms(_mm256_shuffle_epi8(pairs, hi), t.red[1], t.green[1], t.blue[1]);
    return t;
}

// The luma term 74 x max(Y - 16, 0) of each 16-bit lane whose low byte is
// a luma byte less 16 (saturated at 0); the high byte is ignored. One
// multiply-add of the bytes with the gains 74 and 0.
inline __m256i lumaTerm(__m256i lumaBytes)
{
    return _mm256_maddubs_epi16(lumaBytes, _mm256_set1_epi16(int16_t(fastLumaGain)));
}

// Sixteen pixels of packed YUY2 (32 bytes), in pixel order: their luma
// terms, one per lane (the luma bytes are the low bytes of the lanes).
inline __m256i yuy2Luma(__m256i groups)
{
    return lumaTerm(_mm256_subs_epu8(groups, _mm256_set1_epi16(int16_t(fastLumaOffset))));
}

// Their chroma terms, pixel by pixel: one byte shuffle gives each pixel's
// lane its pair's Cb and Cr bytes, made signed (u, v) by flipping their top
// bit.
inline void yuy2Terms(__m256i groups, __m256i& red, __m256i& green, __m256i& blue)
{
    const __m256i pairChroma = _mm256_setr_epi8(1, 3, 1, 3, 5, 7, 5, 7, 9, 11, 9, 11, 13, 15, 13, 15, //
                                                1, 3, 1, 3, 5, 7, 5, 7, 9, 11, 9, 11, 13, 15, 13, 15);
    chromaTerms(
        _mm256_shuffle_epi8(_mm256_xor_si256(groups, _mm256_set1_epi16(int16_t(0x8000))), pairChroma),
        red, green, blue);
}

// Where the step's 8-pixel groups lie in packed component bytes (Order,
// lane_rows_body.h): pixels 0-15 in the lower half and 16-31 in the upper
// for planar input; 0-7 and 16-23, then 8-15 and 24-31 for YUY2 input.
// Nothing needs to cross between halves until the stores. (Order::quartered
// is stored by storeQuads only.)

// First pixel of group k (0: bytes 0-7, 1: bytes 8-15) in half h.
template <Order In>
constexpr int32_t groupStart(int k, int h)
{
    static_assert(In != Order::quartered);
    return In == Order::planar ? 16 * h + 8 * k : 8 * h + 16 * k;
}

// Stores 16 bytes from each half of v: pixel positions p0 (lower) and p1
// (upper) of a layout of BytesPerPixel; one 32-byte store when they meet.
template <int BytesPerPixel>
inline void storeHalves(uint8_t* out, int32_t p0, int32_t p1, __m256i v)
{
    if ((p1 - p0) * BytesPerPixel == 16) {
        Lanes256::storeu(out + p0 * BytesPerPixel, v);
        return;
    }
    Lanes128::storeu(out + p0 * BytesPerPixel, _mm256_castsi256_si128(v));
    Lanes128::storeu(out + p1 * BytesPerPixel, _mm256_extracti128_si256(v, 1));
}

// 5-5-5 words: lo from bytes 0-7 of each half of the component bytes, hi
// from bytes 8-15.
template <Order In>
inline void storeWords(uint8_t* out, __m256i lo, __m256i hi)
{
    storeHalves<2>(out, groupStart<In>(0, 0), groupStart<In>(0, 1), lo);
    storeHalves<2>(out, groupStart<In>(1, 0), groupStart<In>(1, 1), hi);
}

// The two quads of a group hold its first and last four pixels in each
// half: joined half with half, each half's eight pixels go out in one
// 32-byte store.
template <Order In>
inline void storeQuads(uint8_t* out, const FastComponents<Lanes256>& c)
{
    auto q = quads(c);
    if constexpr (In == Order::quartered) {
        // Each quad holds eight consecutive pixels already. (Stores named
        // one by one: a loop over the quads becomes a copy through memory.)
        Lanes256::storeu(out, q.q[0]);
        Lanes256::storeu(out + 32, q.q[1]);
        Lanes256::storeu(out + 64, q.q[2]);
        Lanes256::storeu(out + 96, q.q[3]);
    } else {
        for (int k = 0; k < 2; ++k) {
            const __m256i first = q.q[2 * k], last = q.q[2 * k + 1];
            Lanes256::storeu(out + 4 * groupStart<In>(k, 0),
                             _mm256_permute2x128_si256(first, last, 0x20));
            Lanes256::storeu(out + 4 * groupStart<In>(k, 1),
                             _mm256_permute2x128_si256(first, last, 0x31));
        }
    }
}

// The 24 bytes of a group in each half: the twelve of its first four
// pixels and the twelve of its last four, joined into 16 bytes and 8 more.
inline void storeGroupTriples(uint8_t* lower, uint8_t* upper, __m256i first, __m256i second)
{
    __m256i head = _mm256_or_si256(first, _mm256_bslli_epi128(second, 12));
    __m256i tail = _mm256_bsrli_epi128(second, 4);
    Lanes128::storeu(lower, _mm256_castsi256_si128(head));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(lower + 16), _mm256_castsi256_si128(tail));
    Lanes128::storeu(upper, _mm256_extracti128_si256(head, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(upper + 16), _mm256_extracti128_si256(tail, 1));
}

// B, G, R triples: each half's four pixels closed up into its low twelve
// bytes by one byte shuffle; the two quads of a group joined into 16 bytes
// and 8 more. Every store lies inside the step's bytes.
template <Order In>
inline void storeTriples(uint8_t* out, const FastComponents<Lanes256>& c)
{
    auto q = quads(c);
    const __m256i closeUp = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, //
                                             0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    storeGroupTriples(out + 3 * groupStart<In>(0, 0), out + 3 * groupStart<In>(0, 1),
                      _mm256_shuffle_epi8(q.q[0], closeUp), _mm256_shuffle_epi8(q.q[1], closeUp));
    storeGroupTriples(out + 3 * groupStart<In>(1, 0), out + 3 * groupStart<In>(1, 1),
                      _mm256_shuffle_epi8(q.q[2], closeUp), _mm256_shuffle_epi8(q.q[3], closeUp));
}

// luma0, luma1: the step's two values of luma terms.
template <int BytesPerPixel, Order In>
inline void storeStep(uint8_t* out, __m256i luma0, __m256i luma1, const Terms& t)
{
    if constexpr (BytesPerPixel == 2) {
        __m256i lo, hi;
        fieldWords(components<fastFieldShift>(luma0, luma1, t), lo, hi);
        storeWords<In>(out, lo, hi);
    } else if constexpr (BytesPerPixel == 3) {
        storeTriples<In>(out, components<fastShift>(luma0, luma1, t));
    } else {
        storeQuads<In>(out, components<fastShift>(luma0, luma1, t));
    }
}

// Sixteen pixels of YUY2 groups as a step of order In takes them: for
// Order::quartered their 64-bit quarters in the order 0 2 1 3 (two groups
// each, so every pixel keeps its chroma), otherwise as they are.
template <Order In>
inline __m256i groupsIn(__m256i groups)
{
    if constexpr (In == Order::quartered)
        return _mm256_permute4x64_epi64(groups, 0xD8);
    return groups;
}

// One row's 32 pixels from `pairs`, the 32 chroma bytes Cb Cr Cb Cr ... of
// the row with their 8-byte quarters in the order 0 2 1 3. The luma
// quarters are put in the same order, so that the in-half unpacks give the
// first 16 pixels and the last 16, each stored whole.
inline void yuy2Row(const uint8_t* luma, __m256i pairs, uint8_t* out)
{
    __m256i y = _mm256_permute4x64_epi64(Lanes256::loadu(luma), 0xD8);
    Lanes256::storeu(out, _mm256_unpacklo_epi8(y, pairs));
    Lanes256::storeu(out + 32, _mm256_unpackhi_epi8(y, pairs));
}

} // namespace fast

// The fast rule's steps.
struct FastAvx2 {
    static constexpr int32_t width = 32;
    template <int BytesPerPixel>
    static constexpr int32_t reach = width;

    // The chroma terms are formed once per step and serve both rows.
    template <int BytesPerPixel, bool>
    static void planarStep(const uint8_t* luma0, const uint8_t* luma1, const uint8_t* cb,
                           const uint8_t* cr, int32_t x, uint8_t* out0, uint8_t* out1)
    {
        using namespace fast;
        const __m256i zero = _mm256_setzero_si256();
        const __m256i offset = _mm256_set1_epi8(int8_t(fastLumaOffset));
        Terms t = planarTerms(cb + x / 2, cr + x / 2);
        __m256i y0 = _mm256_subs_epu8(Lanes256::loadu(luma0 + x), offset);
        __m256i y1 = _mm256_subs_epu8(Lanes256::loadu(luma1 + x), offset);
        storeStep<BytesPerPixel, Order::planar>(out0 + ptrdiff_t(x) * BytesPerPixel,
                                                lumaTerm(_mm256_unpacklo_epi8(y0, zero)),
                                                lumaTerm(_mm256_unpackhi_epi8(y0, zero)), t);
        storeStep<BytesPerPixel, Order::planar>(out1 + ptrdiff_t(x) * BytesPerPixel,
                                                lumaTerm(_mm256_unpacklo_epi8(y1, zero)),
                                                lumaTerm(_mm256_unpackhi_epi8(y1, zero)), t);
    }

    // Y0 Cb Y1 Cr groups: the luma bytes interleaved with the interleaved
    // chroma pairs, which go unchanged into both rows.
    static void planarYuy2Step(const uint8_t* luma0, const uint8_t* luma1, const uint8_t* cb,
                               const uint8_t* cr, uint8_t* out0, uint8_t* out1)
    {
        using namespace fast;
        __m128i cb16 = Lanes128::loadu(cb), cr16 = Lanes128::loadu(cr);
        // Quarters 0 2 1 3 of the pairs Cb Cr ...: pairs 0-3 and 8-11, then 4-7 and 12-15.
        __m128i lo = _mm_unpacklo_epi8(cb16, cr16), hi = _mm_unpackhi_epi8(cb16, cr16);
        __m256i pairs = _mm256_set_m128i(_mm_unpackhi_epi64(lo, hi), _mm_unpacklo_epi64(lo, hi));
        yuy2Row(luma0, pairs, out0);
        yuy2Row(luma1, pairs, out1);
    }

    template <int BytesPerPixel, bool>
    static void yuy2Step(const uint8_t* row, int32_t x, uint8_t* out)
    {
        using namespace fast;
        constexpr Order in = BytesPerPixel == 4 ? Order::quartered : Order::yuy2;
        __m256i first = groupsIn<in>(Lanes256::loadu(row + 2 * ptrdiff_t(x)));
        __m256i second = groupsIn<in>(Lanes256::loadu(row + 2 * ptrdiff_t(x) + 32));
        Terms t;
        yuy2Terms(first, t.red[0], t.green[0], t.blue[0]);
        yuy2Terms(second, t.red[1], t.green[1], t.blue[1]);
        storeStep<BytesPerPixel, in>(out + ptrdiff_t(x) * BytesPerPixel, yuy2Luma(first),
                                     yuy2Luma(second), t);
    }
};

// The reference rule's lanes: Lanes256 with the conversions' byte loads,
// chroma pairing and the fast rule's stores.
struct Avx2 : Lanes256 {
    static constexpr int width = 16; // 16-bit lanes

    // Sixteen bytes, widened.
    static Lanes loadBytes(const uint8_t* p) { return _mm256_cvtepu8_epi16(Lanes128::loadu(p)); }
    // The even 16-bit lanes, or the odd ones, copied into both lanes of
    // their pair.
    static Lanes evenToPairs(Lanes v)
    {
        return _mm256_shuffle_epi8(
            v, _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13, //
                                0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13));
    }
    static Lanes oddToPairs(Lanes v)
    {
        return _mm256_shuffle_epi8(
            v, _mm256_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15, //
                                2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15));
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
    static void storeTriples(uint8_t* out, const FastComponents<Avx2>& c)
    {
        fast::storeTriples<In>(out, {c.red, c.green, c.blue});
    }
    template <Order In>
    static void storeQuads(uint8_t* out, const FastComponents<Avx2>& c)
    {
        fast::storeQuads<In>(out, {c.red, c.green, c.blue});
    }
};

} // namespace

const RowKernels fastAvx2Rows = rowKernelsOf<FastAvx2>();
const RowKernels referenceAvx2Rows = rowKernelsOf<ReferenceSteps<Avx2>>();

} // namespace kv::convert
