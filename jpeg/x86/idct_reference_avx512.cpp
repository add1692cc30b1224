// The reference inverse DCT at the 512-bit level (AVX-512). The forms of
// idct_reference_256_body.h in the AVX-512 encoding, whose 32 registers (in
// 64-bit code) keep what the AVX2 build spills. And four blocks on 16-bit
// operands at once, one per 128-bit lane of 512-bit registers: the 2 x 2
// blocks of one plane with one table, as the luma of a 4:2:0 MCU lies.
// Every operation of the 16-bit form stays inside its 128-bit lane, so each
// lane computes what that form computes for its block (idct_reference_madd.h
// on Lanes512). Where the form hands any of the four back, the two rows of
// blocks go to the pair form, which decides block by block.
#include "jpeg/x86/idct.h"
#include "jpeg/x86/idct_quad_avx512.h"
#include "jpeg/x86/idct_reference_256_body.h"

namespace kv::jpeg {

namespace {

// 16 bytes of the table's layout in every 128-bit lane.
inline __m512i everyLane(const int16_t* p)
{
    return _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(p)));
}

} // namespace

void idctReferenceQuadAvx512(const int16_t* blockA, const int16_t* blockB, const int16_t* blockC,
                             const int16_t* blockD, uint8_t* out, std::ptrdiff_t stride,
                             const ReferenceQuant* quant)
{
    if (quant->narrow != 0) {
        MaddSteps<Lanes512> s;
#pragma GCC unroll 8
        for (int v = 0; v < 8; ++v)
            s.row[v] = everyLane(quant->rows + 8 * v);
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h) {
            s.sum[h] = everyLane(quant->evenSum + 8 * h);
            s.difference[h] = everyLane(quant->evenDifference + 8 * h);
        }
        __m512i c[8];
#pragma GCC unroll 8
        for (int v = 0; v < 8; ++v)
            c[v] = loadRows(blockA + 8 * v, blockB + 8 * v, blockC + 8 * v, blockD + 8 * v);
        __m512i rows[4];
        if (maddBlocks<Lanes512>(c, s, rows)) {
            storeQuad(rows, out, stride);
            return;
        }
    }
    referencePair256(blockA, blockB, out, stride, quant);
    referencePair256(blockC, blockD, out + 8 * stride, stride, quant);
}

void idctReferenceAvx512(const int32_t* block, uint8_t* out, std::ptrdiff_t stride,
                         const ReferenceQuant* quant)
{
    referenceBlock256(block, out, stride, quant);
}

void idctReferenceShortAvx512(const int16_t* block, uint8_t* out, std::ptrdiff_t stride,
                              const ReferenceQuant* quant)
{
    referenceShortBlock256(block, out, stride, quant);
}

void idctReferencePairAvx512(const int16_t* blockA, const int16_t* blockB, uint8_t* out,
                             std::ptrdiff_t stride, const ReferenceQuant* quant)
{
    referencePair256(blockA, blockB, out, stride, quant);
}

void idctReferencePairApartAvx512(const int16_t* blockA, const int16_t* blockB, uint8_t* outA,
                                  uint8_t* outB, std::ptrdiff_t stride, const ReferenceQuant* quantA,
                                  const ReferenceQuant* quantB)
{
    referenceApart256(blockA, blockB, outA, outB, stride, quantA, quantB);
}

} // namespace kv::jpeg
