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
#include "jpeg/x86/idct_quad_avx512.h"

namespace kv::jpeg {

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
    storeQuad(rows, out, stride);
}

} // namespace kv::jpeg
