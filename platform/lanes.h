#pragma once
// The lane types the packed kernels are written over, so that one body
// serves each register width: Lanes128 (one 128-bit register, SSE2
// operations, which the AVX2 option encodes in the three-operand form),
// Lanes256 (two 128-bit halves in one AVX2 register) and Lanes512 (four in
// one AVX-512 register). Every operation works inside each 128-bit half.
// Names carry the lane width: add16 adds 16-bit lanes, add32 32-bit ones;
// adds16 and subs16 saturate signed, addsu8 unsigned; loadu and storeu move
// one whole register at any address.
//
// Each type exists only in files compiled with its instruction set, and
// everything here has internal linkage: files built with different
// instruction set options include this header, and no function compiled
// with wider instructions may stand in for a narrower one at link time.
// Loads and stores of a user's own data layouts stay with that user.

#include <cstdint>
#include <immintrin.h>

namespace kv {
namespace {

#if defined(__SSE2__)
struct Lanes128 {
    using Lanes = __m128i;
    static Lanes zero() { return _mm_setzero_si128(); }
    static Lanes set8(int8_t v) { return _mm_set1_epi8(v); }
    static Lanes set16(int16_t v) { return _mm_set1_epi16(v); }
    static Lanes set32(int32_t v) { return _mm_set1_epi32(v); }
    static Lanes loadu(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    static void storeu(void* p, Lanes v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
    static Lanes add16(Lanes a, Lanes b) { return _mm_add_epi16(a, b); }
    static Lanes sub16(Lanes a, Lanes b) { return _mm_sub_epi16(a, b); }
    static Lanes adds16(Lanes a, Lanes b) { return _mm_adds_epi16(a, b); }
    static Lanes subs16(Lanes a, Lanes b) { return _mm_subs_epi16(a, b); }
    static Lanes addsu8(Lanes a, Lanes b) { return _mm_adds_epu8(a, b); }
    static Lanes subsu8(Lanes a, Lanes b) { return _mm_subs_epu8(a, b); }
    static Lanes add32(Lanes a, Lanes b) { return _mm_add_epi32(a, b); }
    static Lanes sub32(Lanes a, Lanes b) { return _mm_sub_epi32(a, b); }
    static Lanes mullo(Lanes a, Lanes b) { return _mm_mullo_epi16(a, b); }
    static Lanes mulhi(Lanes a, Lanes b) { return _mm_mulhi_epi16(a, b); }
    static Lanes mulhiu(Lanes a, Lanes b) { return _mm_mulhi_epu16(a, b); } // unsigned
    static Lanes madd(Lanes a, Lanes b) { return _mm_madd_epi16(a, b); }
    // low16(v) * c for a constant below 2^15, exact: pmaddwd with the pair
    // (c, 0) takes the lower 16 bits of each 32-bit value, signed.
    static Lanes mulLow16(Lanes v, int32_t c) { return madd(v, set32(c)); }
    static Lanes cmpgt16(Lanes a, Lanes b) { return _mm_cmpgt_epi16(a, b); }
    static Lanes cmpeq32(Lanes a, Lanes b) { return _mm_cmpeq_epi32(a, b); }
    // Bits of ifSet where mask is set, of ifClear elsewhere (mask: whole
    // lanes of ones or zeros).
    static Lanes select(Lanes mask, Lanes ifSet, Lanes ifClear)
    {
        return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
    }
    static bool allZero(Lanes a) { return _mm_movemask_epi8(_mm_cmpeq_epi32(a, zero())) == 0xFFFF; }
    static Lanes min16(Lanes a, Lanes b) { return _mm_min_epi16(a, b); }
    static Lanes max16(Lanes a, Lanes b) { return _mm_max_epi16(a, b); }
    static Lanes andBits(Lanes a, Lanes b) { return _mm_and_si128(a, b); }
    static Lanes orBits(Lanes a, Lanes b) { return _mm_or_si128(a, b); }
    static Lanes xorBits(Lanes a, Lanes b) { return _mm_xor_si128(a, b); }
    static Lanes andNotBits(Lanes a, Lanes b) { return _mm_andnot_si128(a, b); } // ~a & b
    static Lanes packs32(Lanes a, Lanes b) { return _mm_packs_epi32(a, b); }
    static Lanes packus16(Lanes a, Lanes b) { return _mm_packus_epi16(a, b); }
    template <int N>
    static Lanes slli16(Lanes a)
    {
        return _mm_slli_epi16(a, N);
    }
    template <int N>
    static Lanes srli16(Lanes a)
    {
        return _mm_srli_epi16(a, N);
    }
    template <int N>
    static Lanes srai16(Lanes a)
    {
        return _mm_srai_epi16(a, N);
    }
    template <int N>
    static Lanes slli32(Lanes a)
    {
        return _mm_slli_epi32(a, N);
    }
    template <int N>
    static Lanes srli32(Lanes a)
    {
        return _mm_srli_epi32(a, N);
    }
    template <int N>
    static Lanes srai32(Lanes a)
    {
        return _mm_srai_epi32(a, N);
    }
    static Lanes unpacklo8(Lanes a, Lanes b) { return _mm_unpacklo_epi8(a, b); }
    static Lanes unpackhi8(Lanes a, Lanes b) { return _mm_unpackhi_epi8(a, b); }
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
    static Lanes zero() { return _mm256_setzero_si256(); }
    static Lanes set8(int8_t v) { return _mm256_set1_epi8(v); }
    static Lanes set16(int16_t v) { return _mm256_set1_epi16(v); }
    static Lanes set32(int32_t v) { return _mm256_set1_epi32(v); }
    static Lanes loadu(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
    static void storeu(void* p, Lanes v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
    static Lanes add16(Lanes a, Lanes b) { return _mm256_add_epi16(a, b); }
    static Lanes sub16(Lanes a, Lanes b) { return _mm256_sub_epi16(a, b); }
    static Lanes adds16(Lanes a, Lanes b) { return _mm256_adds_epi16(a, b); }
    static Lanes subs16(Lanes a, Lanes b) { return _mm256_subs_epi16(a, b); }
    static Lanes addsu8(Lanes a, Lanes b) { return _mm256_adds_epu8(a, b); }
    static Lanes subsu8(Lanes a, Lanes b) { return _mm256_subs_epu8(a, b); }
    static Lanes add32(Lanes a, Lanes b) { return _mm256_add_epi32(a, b); }
    static Lanes sub32(Lanes a, Lanes b) { return _mm256_sub_epi32(a, b); }
    static Lanes mullo(Lanes a, Lanes b) { return _mm256_mullo_epi16(a, b); }
    static Lanes mulhi(Lanes a, Lanes b) { return _mm256_mulhi_epi16(a, b); }
    static Lanes mulhiu(Lanes a, Lanes b) { return _mm256_mulhi_epu16(a, b); } // unsigned
    static Lanes madd(Lanes a, Lanes b) { return _mm256_madd_epi16(a, b); }
    // low16(v) * c for a constant below 2^15, exact: pmaddwd with the pair
    // (c, 0) takes the lower 16 bits of each 32-bit value, signed.
    static Lanes mulLow16(Lanes v, int32_t c) { return madd(v, set32(c)); }
    static Lanes cmpgt16(Lanes a, Lanes b) { return _mm256_cmpgt_epi16(a, b); }
    static Lanes cmpeq32(Lanes a, Lanes b) { return _mm256_cmpeq_epi32(a, b); }
    static Lanes select(Lanes mask, Lanes ifSet, Lanes ifClear)
    {
        return _mm256_blendv_epi8(ifClear, ifSet, mask);
    }
    static bool allZero(Lanes a) { return _mm256_testz_si256(a, a); }
    static Lanes min16(Lanes a, Lanes b) { return _mm256_min_epi16(a, b); }
    static Lanes max16(Lanes a, Lanes b) { return _mm256_max_epi16(a, b); }
    static Lanes andBits(Lanes a, Lanes b) { return _mm256_and_si256(a, b); }
    static Lanes orBits(Lanes a, Lanes b) { return _mm256_or_si256(a, b); }
    static Lanes xorBits(Lanes a, Lanes b) { return _mm256_xor_si256(a, b); }
    static Lanes andNotBits(Lanes a, Lanes b) { return _mm256_andnot_si256(a, b); } // ~a & b
    static Lanes packs32(Lanes a, Lanes b) { return _mm256_packs_epi32(a, b); }
    static Lanes packus16(Lanes a, Lanes b) { return _mm256_packus_epi16(a, b); }
    template <int N>
    static Lanes slli16(Lanes a)
    {
        return _mm256_slli_epi16(a, N);
    }
    template <int N>
    static Lanes srli16(Lanes a)
    {
        return _mm256_srli_epi16(a, N);
    }
    template <int N>
    static Lanes srai16(Lanes a)
    {
        return _mm256_srai_epi16(a, N);
    }
    template <int N>
    static Lanes slli32(Lanes a)
    {
        return _mm256_slli_epi32(a, N);
    }
    template <int N>
    static Lanes srli32(Lanes a)
    {
        return _mm256_srli_epi32(a, N);
    }
    template <int N>
    static Lanes srai32(Lanes a)
    {
        return _mm256_srai_epi32(a, N);
    }
    static Lanes unpacklo8(Lanes a, Lanes b) { return _mm256_unpacklo_epi8(a, b); }
    static Lanes unpackhi8(Lanes a, Lanes b) { return _mm256_unpackhi_epi8(a, b); }
    static Lanes unpacklo16(Lanes a, Lanes b) { return _mm256_unpacklo_epi16(a, b); }
    static Lanes unpackhi16(Lanes a, Lanes b) { return _mm256_unpackhi_epi16(a, b); }
    static Lanes unpacklo32(Lanes a, Lanes b) { return _mm256_unpacklo_epi32(a, b); }
    static Lanes unpackhi32(Lanes a, Lanes b) { return _mm256_unpackhi_epi32(a, b); }
    static Lanes unpacklo64(Lanes a, Lanes b) { return _mm256_unpacklo_epi64(a, b); }
    static Lanes unpackhi64(Lanes a, Lanes b) { return _mm256_unpackhi_epi64(a, b); }
};
#endif

#if defined(__AVX512BW__)
struct Lanes512 {
    using Lanes = __m512i;
    static Lanes zero() { return _mm512_setzero_si512(); }
    static Lanes set8(int8_t v) { return _mm512_set1_epi8(v); }
    static Lanes set16(int16_t v) { return _mm512_set1_epi16(v); }
    static Lanes set32(int32_t v) { return _mm512_set1_epi32(v); }
    static Lanes loadu(const void* p) { return _mm512_loadu_si512(static_cast<const __m512i*>(p)); }
    static void storeu(void* p, Lanes v) { _mm512_storeu_si512(static_cast<__m512i*>(p), v); }
    static Lanes add16(Lanes a, Lanes b) { return _mm512_add_epi16(a, b); }
    static Lanes sub16(Lanes a, Lanes b) { return _mm512_sub_epi16(a, b); }
    static Lanes adds16(Lanes a, Lanes b) { return _mm512_adds_epi16(a, b); }
    static Lanes subs16(Lanes a, Lanes b) { return _mm512_subs_epi16(a, b); }
    static Lanes addsu8(Lanes a, Lanes b) { return _mm512_adds_epu8(a, b); }
    static Lanes subsu8(Lanes a, Lanes b) { return _mm512_subs_epu8(a, b); }
    static Lanes add32(Lanes a, Lanes b) { return _mm512_add_epi32(a, b); }
    static Lanes sub32(Lanes a, Lanes b) { return _mm512_sub_epi32(a, b); }
    static Lanes mullo(Lanes a, Lanes b) { return _mm512_mullo_epi16(a, b); }
    static Lanes mulhi(Lanes a, Lanes b) { return _mm512_mulhi_epi16(a, b); }
    static Lanes mulhiu(Lanes a, Lanes b) { return _mm512_mulhi_epu16(a, b); } // unsigned
    static Lanes madd(Lanes a, Lanes b) { return _mm512_madd_epi16(a, b); }
    // low16(v) * c for a constant below 2^15, exact: pmaddwd with the pair
    // (c, 0) takes the lower 16 bits of each 32-bit value, signed.
    static Lanes mulLow16(Lanes v, int32_t c) { return madd(v, set32(c)); }
    // Comparisons give whole lanes of ones or zeros, as at the other widths
    // (AVX-512 compares into mask registers).
    static Lanes cmpgt16(Lanes a, Lanes b) { return _mm512_movm_epi16(_mm512_cmpgt_epi16_mask(a, b)); }
    static Lanes cmpeq32(Lanes a, Lanes b) { return _mm512_movm_epi32(_mm512_cmpeq_epi32_mask(a, b)); }
    static Lanes select(Lanes mask, Lanes ifSet, Lanes ifClear)
    {
        return _mm512_ternarylogic_epi32(mask, ifSet, ifClear, 0xCA);
    }
    static bool allZero(Lanes a) { return _mm512_test_epi32_mask(a, a) == 0; }
    static Lanes min16(Lanes a, Lanes b) { return _mm512_min_epi16(a, b); }
    static Lanes max16(Lanes a, Lanes b) { return _mm512_max_epi16(a, b); }
    static Lanes andBits(Lanes a, Lanes b) { return _mm512_and_si512(a, b); }
    static Lanes orBits(Lanes a, Lanes b) { return _mm512_or_si512(a, b); }
    static Lanes xorBits(Lanes a, Lanes b) { return _mm512_xor_si512(a, b); }
    static Lanes andNotBits(Lanes a, Lanes b) { return _mm512_andnot_si512(a, b); } // ~a & b
    static Lanes packs32(Lanes a, Lanes b) { return _mm512_packs_epi32(a, b); }
    static Lanes packus16(Lanes a, Lanes b) { return _mm512_packus_epi16(a, b); }
    template <int N>
    static Lanes slli16(Lanes a)
    {
        return _mm512_slli_epi16(a, N);
    }
    template <int N>
    static Lanes srli16(Lanes a)
    {
        return _mm512_srli_epi16(a, N);
    }
    template <int N>
    static Lanes srai16(Lanes a)
    {
        return _mm512_srai_epi16(a, N);
    }
    template <int N>
    static Lanes slli32(Lanes a)
    {
        return _mm512_slli_epi32(a, N);
    }
    template <int N>
    static Lanes srli32(Lanes a)
    {
        return _mm512_srli_epi32(a, N);
    }
    template <int N>
    static Lanes srai32(Lanes a)
    {
        return _mm512_srai_epi32(a, N);
    }
    static Lanes unpacklo8(Lanes a, Lanes b) { return _mm512_unpacklo_epi8(a, b); }
    static Lanes unpackhi8(Lanes a, Lanes b) { return _mm512_unpackhi_epi8(a, b); }
    static Lanes unpacklo16(Lanes a, Lanes b) { return _mm512_unpacklo_epi16(a, b); }
    static Lanes unpackhi16(Lanes a, Lanes b) { return _mm512_unpackhi_epi16(a, b); }
    static Lanes unpacklo32(Lanes a, Lanes b) { return _mm512_unpacklo_epi32(a, b); }
    static Lanes unpackhi32(Lanes a, Lanes b) { return _mm512_unpackhi_epi32(a, b); }
    static Lanes unpacklo64(Lanes a, Lanes b) { return _mm512_unpacklo_epi64(a, b); }
    static Lanes unpackhi64(Lanes a, Lanes b) { return _mm512_unpackhi_epi64(a, b); }
};
#endif

} // namespace
} // namespace kv
