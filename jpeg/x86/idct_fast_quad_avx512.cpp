// Four blocks through the fast inverse DCT at once, one per 128-bit lane of
// 512-bit registers (AVX-512): the 2 x 2 blocks of one plane with one table,
// as the luma of a 4:2:0 MCU lies. Every operation of the 128-bit form stays
// inside its lane, so each lane computes exactly what that form computes for
// its block: the lane body of idct_fast_body.h on Lanes512. Only the loads
// and the final stores differ. The values stay in registers (32 of them in
// 64-bit code); nothing here needs a 64-byte aligned stack slot.
#include <immintrin.h>

#include "jpeg/x86/idct.h"
#include "jpeg/x86/idct_fast_body.h"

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

} // namespace

void idctFastQuadAvx512(const int16_t* blockA, const int16_t* blockB, const int16_t* blockC,
                        const int16_t* blockD, uint8_t* out, std::ptrdiff_t stride, const int16_t* quant)
{
    // Dequantise: the low 16 bits of each product.
    __m512i d[8];
#pragma GCC unroll 8
    for (int v = 0; v < 8; ++v)
        d[v] = _mm512_mullo_epi16(
            loadRows(blockA + 8 * v, blockB + 8 * v, blockC + 8 * v, blockD + 8 * v),
            _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(quant + 8 * v))));
    __m512i t[8];
    fastTransform<Lanes512>(d, t);
    __m512i rows[4];
    sampleRows<Lanes512>(t, rows);
    // Each 128-bit lane holds two rows of its block; the 64-bit quarters
    // reordered to A's row and B's, A's next row and B's, then the same of
    // C and D: each 128-bit lane is one plane row of 16 samples.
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

} // namespace kv::jpeg
