#pragma once
// The lane types the packed inverse DCTs are written over: Lanes128 (one
// 128-bit register, SSE2 operations, which the AVX2 option encodes in the
// three-operand form) and Lanes256 (two 128-bit lanes in one AVX2 register).
// Each exists only in files compiled with its instruction set; every
// operation works inside each 128-bit lane. Internal linkage throughout.

#include <cstdint>
#include <immintrin.h>

namespace {

#if defined(__SSE2__)
struct Lanes128 {
    using Lanes = __m128i;
    static Lanes set16(int16_t v) { return _mm_set1_epi16(v); }
    static Lanes set32(int32_t v) { return _mm_set1_epi32(v); }
    static Lanes add16(Lanes a, Lanes b) { return _mm_add_epi16(a, b); }
    static Lanes sub16(Lanes a, Lanes b) { return _mm_sub_epi16(a, b); }
    static Lanes add32(Lanes a, Lanes b) { return _mm_add_epi32(a, b); }
    static Lanes sub32(Lanes a, Lanes b) { return _mm_sub_epi32(a, b); }
    static Lanes mullo(Lanes a, Lanes b) { return _mm_mullo_epi16(a, b); }
    static Lanes mulhi(Lanes a, Lanes b) { return _mm_mulhi_epi16(a, b); }
    static Lanes madd(Lanes a, Lanes b) { return _mm_madd_epi16(a, b); }
    static Lanes packs32(Lanes a, Lanes b) { return _mm_packs_epi32(a, b); }
    static Lanes zero() { return _mm_setzero_si128(); }
    // low16(v) * c for a constant below 2^15, exact: pmaddwd with the pair
    // (c, 0) takes the lower 16 bits of each 32-bit value, signed.
    static Lanes mulLow16(Lanes v, int32_t c) { return madd(v, set32(c)); }
    template <int N>
    static Lanes slli32(Lanes a)
    {
        return _mm_slli_epi32(a, N);
    }
    template <int N>
    static Lanes srai16(Lanes a)
    {
        return _mm_srai_epi16(a, N);
    }
    template <int N>
    static Lanes srai32(Lanes a)
    {
        return _mm_srai_epi32(a, N);
    }
    static Lanes unpacklo16(Lanes a, Lanes b) { return _mm_unpacklo_epi16(a, b); }
    static Lanes unpackhi16(Lanes a, Lanes b) { return _mm_unpackhi_epi16(a, b); }
    static Lanes unpacklo32(Lanes a, Lanes b) { return _mm_unpacklo_epi32(a, b); }
    static Lanes unpackhi32(Lanes a, Lanes b) { return _mm_unpackhi_epi32(a, b); }
    static Lanes unpacklo64(Lanes a, Lanes b) { return _mm_unpacklo_epi64(a, b); }
    static Lanes unpackhi64(Lanes a, Lanes b) { return _mm_unpackhi_epi64(a, b); }
};
#endif

#if defined(__AVX2__)
struct Lanes256 {
    using Lanes = __m256i;
    static Lanes set16(int16_t v) { return _mm256_set1_epi16(v); }
    static Lanes set32(int32_t v) { return _mm256_set1_epi32(v); }
    static Lanes add16(Lanes a, Lanes b) { return _mm256_add_epi16(a, b); }
    static Lanes sub16(Lanes a, Lanes b) { return _mm256_sub_epi16(a, b); }
    static Lanes add32(Lanes a, Lanes b) { return _mm256_add_epi32(a, b); }
    static Lanes sub32(Lanes a, Lanes b) { return _mm256_sub_epi32(a, b); }
    static Lanes mullo(Lanes a, Lanes b) { return _mm256_mullo_epi16(a, b); }
    static Lanes mulhi(Lanes a, Lanes b) { return _mm256_mulhi_epi16(a, b); }
    static Lanes madd(Lanes a, Lanes b) { return _mm256_madd_epi16(a, b); }
    static Lanes packs32(Lanes a, Lanes b) { return _mm256_packs_epi32(a, b); }
    static Lanes zero() { return _mm256_setzero_si256(); }
    // low16(v) * c for a constant below 2^15, exact: pmaddwd with the pair
    // (c, 0) takes the lower 16 bits of each 32-bit value, signed.
    static Lanes mulLow16(Lanes v, int32_t c) { return madd(v, set32(c)); }
    template <int N>
    static Lanes slli32(Lanes a)
    {
        return _mm256_slli_epi32(a, N);
    }
    template <int N>
    static Lanes srai16(Lanes a)
    {
        return _mm256_srai_epi16(a, N);
    }
    template <int N>
    static Lanes srai32(Lanes a)
    {
        return _mm256_srai_epi32(a, N);
    }
    static Lanes unpacklo16(Lanes a, Lanes b) { return _mm256_unpacklo_epi16(a, b); }
    static Lanes unpackhi16(Lanes a, Lanes b) { return _mm256_unpackhi_epi16(a, b); }
    static Lanes unpacklo32(Lanes a, Lanes b) { return _mm256_unpacklo_epi32(a, b); }
    static Lanes unpackhi32(Lanes a, Lanes b) { return _mm256_unpackhi_epi32(a, b); }
    static Lanes unpacklo64(Lanes a, Lanes b) { return _mm256_unpacklo_epi64(a, b); }
    static Lanes unpackhi64(Lanes a, Lanes b) { return _mm256_unpackhi_epi64(a, b); }
};
#endif

// 8 x 8 transpose of 16-bit values in each 128-bit lane: r[i] value j
// becomes r[j] value i.
template <class V>
[[gnu::always_inline]] inline void transposeBlock(typename V::Lanes r[8])
{
    using L = typename V::Lanes;
    const L a0 = V::unpacklo16(r[0], r[1]);
    const L a1 = V::unpackhi16(r[0], r[1]);
    const L a2 = V::unpacklo16(r[2], r[3]);
    const L a3 = V::unpackhi16(r[2], r[3]);
    const L a4 = V::unpacklo16(r[4], r[5]);
    const L a5 = V::unpackhi16(r[4], r[5]);
    const L a6 = V::unpacklo16(r[6], r[7]);
    const L a7 = V::unpackhi16(r[6], r[7]);
    const L b0 = V::unpacklo32(a0, a2);
    const L b1 = V::unpackhi32(a0, a2);
    const L b2 = V::unpacklo32(a1, a3);
    const L b3 = V::unpackhi32(a1, a3);
    const L b4 = V::unpacklo32(a4, a6);
    const L b5 = V::unpackhi32(a4, a6);
    const L b6 = V::unpacklo32(a5, a7);
    const L b7 = V::unpackhi32(a5, a7);
    r[0] = V::unpacklo64(b0, b4);
    r[1] = V::unpackhi64(b0, b4);
    r[2] = V::unpacklo64(b1, b5);
    r[3] = V::unpackhi64(b1, b5);
    r[4] = V::unpacklo64(b2, b6);
    r[5] = V::unpackhi64(b2, b6);
    r[6] = V::unpacklo64(b3, b7);
    r[7] = V::unpackhi64(b3, b7);
}

}  // namespace
