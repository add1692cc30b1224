#pragma once
// The fast inverse DCT at each instruction level. The plain form is the
// definition of the arithmetic; the packed forms compute the same bytes. All
// of them need a table (idctFast / idctFast4x4 handle a null one) and write
// exactly 8 bytes through each row pointer, rows in order.

#include <cstdint>

void idctFastScalar(const int16_t* block, uint8_t* const* rowPointers, const int16_t* quant);
void idctFast4x4Scalar(const int16_t* block, uint8_t* const* rowPointers, const int16_t* quant);

#if defined(__x86_64__) || defined(__i386__)
#define KV_IDCT_X86 1
// 128-bit lanes (SSE2): call only when the processor has them.
void idctFastSse2(const int16_t* block, uint8_t* const* rowPointers, const int16_t* quant);
void idctFast4x4Sse2(const int16_t* block, uint8_t* const* rowPointers, const int16_t* quant);
// The same 128-bit operations in the AVX encoding: call only with AVX2.
void idctFastAvx2(const int16_t* block, uint8_t* const* rowPointers, const int16_t* quant);
void idctFast4x4Avx2(const int16_t* block, uint8_t* const* rowPointers, const int16_t* quant);
// Two horizontally adjacent blocks of one plane with one table, in 256-bit
// lanes (AVX2): through each row pointer, 8 samples of block A then 8 of
// block B, exactly what idctFast gives each of them.
void idctFastPairAvx2(const int16_t* blockA, const int16_t* blockB, uint8_t* const* rowPointers,
                      const int16_t* quant);
// Two blocks anywhere, each with its own 8 row pointers and table (AVX2).
void idctFastPairApartAvx2(const int16_t* blockA, const int16_t* blockB, uint8_t* const* rowsA,
                           uint8_t* const* rowsB, const int16_t* quantA, const int16_t* quantB);
#else
#define KV_IDCT_X86 0
#endif
