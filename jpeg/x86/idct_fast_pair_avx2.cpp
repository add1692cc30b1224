// Two blocks through the fast inverse DCT at once, one per 128-bit lane of
// 256-bit registers (AVX2): side by side in one plane with one table, or
// anywhere with a table each. Every operation of the 128-bit form stays
// inside its lane, so each lane computes exactly what that form computes for
// its block: the lane body of idct_fast_body.h on Lanes256. Only the loads
// and the final stores differ.
#include <immintrin.h>

#include "jpeg/x86/idct.h"
#include "jpeg/x86/idct_fast_body.h"

namespace kv::jpeg {

namespace {

// The row pass's results of both blocks to bytes: row y of block A then
// row y of block B, 16 bytes in each row.
inline void storeRowPairs(const __m256i t[8], uint8_t* out, std::ptrdiff_t stride)
{
    __m256i rows[4];
    sampleRows<Lanes256>(t, rows);
    // Each 128-bit lane holds two rows of its block; the 64-bit quarters
    // reordered to A's row, B's row, A's next row, B's next row.
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const __m256i joined = _mm256_permute4x64_epi64(rows[i], 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i * stride),
                         _mm256_castsi256_si128(joined));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (2 * i + 1) * stride),
                         _mm256_extracti128_si256(joined, 1));
    }
}

inline __m256i loadRows(const int16_t* a, const int16_t* b)
{
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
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

// Two blocks in different planes of one stride: the rows of each from its base.
inline void storeRowsApart(const __m256i t[8], uint8_t* outA, uint8_t* outB, std::ptrdiff_t stride)
{
    __m256i rows[4];
    sampleRows<Lanes256>(t, rows);
    __m128i a[4];
    __m128i b[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        a[i] = _mm256_castsi256_si128(rows[i]);
        b[i] = _mm256_extracti128_si256(rows[i], 1);
    }
    storeBlockRows(a, outA, stride);
    storeBlockRows(b, outB, stride);
}

} // namespace

void idctFastPairAvx2(const int16_t* blockA, const int16_t* blockB, uint8_t* out, std::ptrdiff_t stride,
                      const int16_t* quant)
{
    __m256i t[8];
    transformPair(
        blockA, blockB, [&](int v) { return loadBoth(quant + 8 * v); }, t);
    storeRowPairs(t, out, stride);
}

void idctFastPairApartAvx2(const int16_t* blockA, const int16_t* blockB, uint8_t* outA, uint8_t* outB,
                           std::ptrdiff_t stride, const int16_t* quantA, const int16_t* quantB)
{
    __m256i t[8];
    transformPair(
        blockA, blockB, [&](int v) { return loadRows(quantA + 8 * v, quantB + 8 * v); }, t);
    storeRowsApart(t, outA, outB, stride);
}

} // namespace kv::jpeg
