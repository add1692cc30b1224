// Two blocks through the fast inverse DCT at once, one per 128-bit lane of
// 256-bit registers (AVX2): side by side in one plane with one table, or
// anywhere with a table each. Every operation of the 128-bit form stays
// inside its lane, so each lane computes exactly what that form computes for
// its block: the lane body of idct_fast_body.h on Lanes256. Only the loads
// and the final stores differ.
#include <immintrin.h>

#include "jpeg/idct_fast_body.h"
#include "jpeg/idct_fast_forms.h"

namespace {

// The row pass's results t0..t7 of both blocks (lane y: block row y, before
// the final shift and with 2056 already added) to bytes: row y of block A
// then row y of block B, 16 bytes through each row pointer.
inline void storeRowPairs(const __m256i t[8], uint8_t* const* rowPointers)
{
    const __m256i p04 = _mm256_packus_epi16(_mm256_srai_epi16(t[0], 4), _mm256_srai_epi16(t[4], 4));
    const __m256i p15 = _mm256_packus_epi16(_mm256_srai_epi16(t[1], 4), _mm256_srai_epi16(t[5], 4));
    const __m256i p26 = _mm256_packus_epi16(_mm256_srai_epi16(t[2], 4), _mm256_srai_epi16(t[6], 4));
    const __m256i p37 = _mm256_packus_epi16(_mm256_srai_epi16(t[3], 4), _mm256_srai_epi16(t[7], 4));
    const __m256i s01 = _mm256_unpacklo_epi8(p04, p15);
    const __m256i s45 = _mm256_unpackhi_epi8(p04, p15);
    const __m256i s23 = _mm256_unpacklo_epi8(p26, p37);
    const __m256i s67 = _mm256_unpackhi_epi8(p26, p37);
    const __m256i q0 = _mm256_unpacklo_epi16(s01, s23);
    const __m256i q1 = _mm256_unpackhi_epi16(s01, s23);
    const __m256i q2 = _mm256_unpacklo_epi16(s45, s67);
    const __m256i q3 = _mm256_unpackhi_epi16(s45, s67);
    // Each 128-bit lane holds two rows of its block; the 64-bit quarters
    // reordered to A's row, B's row, A's next row, B's next row.
    const __m256i rows01 = _mm256_permute4x64_epi64(_mm256_unpacklo_epi32(q0, q2), 0xD8);
    const __m256i rows23 = _mm256_permute4x64_epi64(_mm256_unpackhi_epi32(q0, q2), 0xD8);
    const __m256i rows45 = _mm256_permute4x64_epi64(_mm256_unpacklo_epi32(q1, q3), 0xD8);
    const __m256i rows67 = _mm256_permute4x64_epi64(_mm256_unpackhi_epi32(q1, q3), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rowPointers[0]), _mm256_castsi256_si128(rows01));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rowPointers[1]), _mm256_extracti128_si256(rows01, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rowPointers[2]), _mm256_castsi256_si128(rows23));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rowPointers[3]), _mm256_extracti128_si256(rows23, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rowPointers[4]), _mm256_castsi256_si128(rows45));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rowPointers[5]), _mm256_extracti128_si256(rows45, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rowPointers[6]), _mm256_castsi256_si128(rows67));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rowPointers[7]), _mm256_extracti128_si256(rows67, 1));
}
inline __m256i loadRows(const int16_t* a, const int16_t* b)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
}
inline __m256i loadBoth(const int16_t* p)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
// The transform of both blocks up to the row pass's results; quantRow(v)
// gives row v of the table of each block, in its lane.
template <class QuantRow>
inline void transformPair(const int16_t* blockA, const int16_t* blockB, QuantRow quantRow, __m256i t[8])
{
    // Dequantise: the low 16 bits of each product; block A in the lower
    // 128-bit lane, block B in the upper one.
    __m256i d[8];
#pragma GCC unroll 8
    for (int v = 0; v < 8; ++v)
        d[v] = _mm256_mullo_epi16(loadRows(blockA + 8 * v, blockB + 8 * v), quantRow(v));

    fastTransform<Lanes256>(d, t);
}

// Two blocks in different planes: the rows of each through its own pointers.
inline void storeRowsApart(const __m256i t[8], uint8_t* const* rowsA, uint8_t* const* rowsB)
{
    const __m256i p04 = _mm256_packus_epi16(_mm256_srai_epi16(t[0], 4), _mm256_srai_epi16(t[4], 4));
    const __m256i p15 = _mm256_packus_epi16(_mm256_srai_epi16(t[1], 4), _mm256_srai_epi16(t[5], 4));
    const __m256i p26 = _mm256_packus_epi16(_mm256_srai_epi16(t[2], 4), _mm256_srai_epi16(t[6], 4));
    const __m256i p37 = _mm256_packus_epi16(_mm256_srai_epi16(t[3], 4), _mm256_srai_epi16(t[7], 4));
    const __m256i s01 = _mm256_unpacklo_epi8(p04, p15);
    const __m256i s45 = _mm256_unpackhi_epi8(p04, p15);
    const __m256i s23 = _mm256_unpacklo_epi8(p26, p37);
    const __m256i s67 = _mm256_unpackhi_epi8(p26, p37);
    const __m256i q0 = _mm256_unpacklo_epi16(s01, s23);
    const __m256i q1 = _mm256_unpackhi_epi16(s01, s23);
    const __m256i q2 = _mm256_unpacklo_epi16(s45, s67);
    const __m256i q3 = _mm256_unpackhi_epi16(s45, s67);
    const __m256i rows[4] = {_mm256_unpacklo_epi32(q0, q2), _mm256_unpackhi_epi32(q0, q2),
                             _mm256_unpacklo_epi32(q1, q3), _mm256_unpackhi_epi32(q1, q3)};
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const __m128i a = _mm256_castsi256_si128(rows[i]);
        const __m128i b = _mm256_extracti128_si256(rows[i], 1);
        // Unaligned 8-byte stores for both halves: rows start at any byte.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rowsA[2 * i]), a);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rowsA[2 * i + 1]), _mm_unpackhi_epi64(a, a));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rowsB[2 * i]), b);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rowsB[2 * i + 1]), _mm_unpackhi_epi64(b, b));
    }
}

}  // namespace

void idctFastPairAvx2(const int16_t* blockA, const int16_t* blockB, uint8_t* const* rowPointers,
                      const int16_t* quant)
{
    __m256i t[8];
    transformPair(blockA, blockB, [&](int v) { return loadBoth(quant + 8 * v); }, t);
    storeRowPairs(t, rowPointers);
}

void idctFastPairApartAvx2(const int16_t* blockA, const int16_t* blockB, uint8_t* const* rowsA,
                           uint8_t* const* rowsB, const int16_t* quantA, const int16_t* quantB)
{
    __m256i t[8];
    transformPair(blockA, blockB, [&](int v) { return loadRows(quantA + 8 * v, quantB + 8 * v); }, t);
    storeRowsApart(t, rowsA, rowsB);
}
