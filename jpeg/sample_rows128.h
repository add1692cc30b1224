#pragma once
// Eight rows of 16-bit lanes in 128-bit registers, as the packed inverse DCTs
// leave them: turned from columns into rows, and stored as bytes through a
// block's row pointers. Included by each file that compiles them for its own
// instruction set.
#include <cstdint>
#include <emmintrin.h>

namespace {

// 8 x 8 transpose of 16-bit values: r[i] lane j becomes r[j] lane i.
inline void transpose8x8(__m128i r[8])
{
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]);
    const __m128i a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]);
    const __m128i a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]);
    const __m128i a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]);
    const __m128i a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2);
    const __m128i b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3);
    const __m128i b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6);
    const __m128i b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7);
    const __m128i b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

// Rows of samples already within 0 to 255 as bytes, one row per pointer.
inline void storeSampleRows(const __m128i rows[8], uint8_t* const* rowPointers)
{
#pragma GCC unroll 4
    for (int y = 0; y < 8; y += 2) {
        const __m128i bytes = _mm_packus_epi16(rows[y], rows[y + 1]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rowPointers[y]), bytes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rowPointers[y + 1]), _mm_srli_si128(bytes, 8));
    }
}

}  // namespace
