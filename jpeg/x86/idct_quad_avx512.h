#pragma once
// The loads and stores of the four-block transforms at the 512-bit level,
// which take a 4:2:0 MCU's 2 x 2 luma blocks in one register per row: for
// AVX-512 files only. Internal linkage throughout.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace kv::jpeg {

namespace {

// Row v of blocks a, b, c, d, one per 128-bit lane in that order.
inline __m512i loadRows(const int16_t* a, const int16_t* b, const int16_t* c, const int16_t* d)
{
    auto row = [](const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const __m256i top = _mm256_inserti128_si256(_mm256_castsi128_si256(row(a)), row(b), 1);
    const __m256i bottom = _mm256_inserti128_si256(_mm256_castsi128_si256(row(c)), row(d), 1);
    return _mm512_inserti64x4(_mm512_castsi256_si512(top), bottom, 1);
}

// Stores the samples of blocks A, B (side by side at `out`) and C, D (below
// them): each 128-bit lane of rows[i] holds two rows of its block; the 64-bit
// quarters reordered to A's row and B's, A's next row and B's, then the same
// of C and D, so that each 128-bit lane is one plane row of 16 samples.
[[gnu::always_inline]] inline void storeQuad(const __m512i rows[4], uint8_t* out, std::ptrdiff_t stride)
{
    const __m512i order = _mm512_setr_epi64(0, 2, 1, 3, 4, 6, 5, 7);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const __m512i joined = _mm512_permutexvar_epi64(order, rows[i]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i * stride),
                         _mm512_castsi512_si128(joined));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (2 * i + 1) * stride),
                         _mm512_extracti32x4_epi32(joined, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (8 + 2 * i) * stride),
                         _mm512_extracti32x4_epi32(joined, 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (8 + 2 * i + 1) * stride),
                         _mm512_extracti32x4_epi32(joined, 3));
    }
}

} // namespace

} // namespace kv::jpeg
