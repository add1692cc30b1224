#pragma once
// The packed inverse DCTs (x86 only, see KV_X86 in platform/cpu.h), each
// file built with its instruction set by kv_kernel_sources: call a form only
// at the level the processor check reports. Every form gives its plain
// form's bytes (idct_fast.h, idct_reference.h), needs a table, and writes
// exactly 8 bytes in each of its 8 rows (row y at out + y * stride), rows
// in order.

#include <cstddef>
#include <cstdint>

#include "jpeg/records.h"

namespace kv::jpeg {

// The fast transform in 128-bit lanes (SSE2), and the corner form for blocks
// whose terms all lie in rows and columns 0-3.
void idctFastSse2(const int16_t* block, uint8_t* out, std::ptrdiff_t stride, const int16_t* quant);
void idctFast4x4Sse2(const int16_t* block, uint8_t* out, std::ptrdiff_t stride, const int16_t* quant);
// The same 128-bit operations in the AVX encoding: call only with AVX2.
void idctFastAvx2(const int16_t* block, uint8_t* out, std::ptrdiff_t stride, const int16_t* quant);
void idctFast4x4Avx2(const int16_t* block, uint8_t* out, std::ptrdiff_t stride, const int16_t* quant);
// Two horizontally adjacent blocks of one plane with one table, in 256-bit
// lanes (AVX2): in each row, 8 samples of block A then 8 of
// block B, exactly what idctFast gives each of them.
void idctFastPairAvx2(const int16_t* blockA, const int16_t* blockB, uint8_t* out, std::ptrdiff_t stride,
                      const int16_t* quant);
// Two blocks anywhere in planes of one stride, each with its own table (AVX2).
void idctFastPairApartAvx2(const int16_t* blockA, const int16_t* blockB, uint8_t* outA, uint8_t* outB,
                           std::ptrdiff_t stride, const int16_t* quantA, const int16_t* quantB);
// The 2 x 2 blocks of one plane with one table, in 512-bit lanes (AVX-512):
// A and B side by side in rows 0 to 7, C and D below them in rows 8 to 15,
// 16 samples in each, exactly what
// idctFast gives each block.
void idctFastQuadAvx512(const int16_t* blockA, const int16_t* blockB, const int16_t* blockC,
                        const int16_t* blockD, uint8_t* out, std::ptrdiff_t stride,
                        const int16_t* quant);

// The reference transform for 8-bit samples (levelShift 128, maxSample 255):
// the plain form's samples, on 16-bit operands where a block allows
// (idct_reference_madd.h), else in the plain form's 32-bit wrapping
// arithmetic step for step (in 128-bit lanes four columns or rows at a time,
// in 256-bit lanes a whole block row of eight 32-bit coefficients in one
// register). SSE2 and AVX2.
void idctReferenceSse2(const int32_t* block, uint8_t* out, std::ptrdiff_t stride,
                       const ReferenceQuant* quant);
void idctReferenceAvx2(const int32_t* block, uint8_t* out, std::ptrdiff_t stride,
                       const ReferenceQuant* quant);
void idctReferenceShortSse2(const int16_t* block, uint8_t* out, std::ptrdiff_t stride,
                            const ReferenceQuant* quant);
void idctReferenceShortAvx2(const int16_t* block, uint8_t* out, std::ptrdiff_t stride,
                            const ReferenceQuant* quant);
// Two blocks of 16-bit coefficients at once, one in each 128-bit lane
// (AVX2): side by side in one plane with one table (in each row 8
// samples of block A, then 8 of block B), or anywhere in planes of one stride
// with a table each; exactly what idctReferenceShortAvx2 gives each of them.
void idctReferencePairAvx2(const int16_t* blockA, const int16_t* blockB, uint8_t* out,
                           std::ptrdiff_t stride, const ReferenceQuant* quant);
void idctReferencePairApartAvx2(const int16_t* blockA, const int16_t* blockB, uint8_t* outA,
                                uint8_t* outB, std::ptrdiff_t stride, const ReferenceQuant* quantA,
                                const ReferenceQuant* quantB);
// The same four forms in the AVX-512 encoding (call only with AVX-512), and
// the 2 x 2 blocks of one plane with one table in 512-bit lanes, laid out as
// idctFastQuadAvx512's: exactly what idctReferenceShortAvx2 gives each block.
void idctReferenceAvx512(const int32_t* block, uint8_t* out, std::ptrdiff_t stride,
                         const ReferenceQuant* quant);
void idctReferenceShortAvx512(const int16_t* block, uint8_t* out, std::ptrdiff_t stride,
                              const ReferenceQuant* quant);
void idctReferencePairAvx512(const int16_t* blockA, const int16_t* blockB, uint8_t* out,
                             std::ptrdiff_t stride, const ReferenceQuant* quant);
void idctReferencePairApartAvx512(const int16_t* blockA, const int16_t* blockB, uint8_t* outA,
                                  uint8_t* outB, std::ptrdiff_t stride, const ReferenceQuant* quantA,
                                  const ReferenceQuant* quantB);
void idctReferenceQuadAvx512(const int16_t* blockA, const int16_t* blockB, const int16_t* blockC,
                             const int16_t* blockD, uint8_t* out, std::ptrdiff_t stride,
                             const ReferenceQuant* quant);

} // namespace kv::jpeg
