#pragma once
// Dequantisation and the fast inverse DCT: the same factorisation and 13-bit
// constants as the reference transform, laid out for 16-bit lanes. Columns
// first with exact 32-bit sums into a 16-bit workspace with 4 fractional bits,
// then rows in 16-bit arithmetic with upper-half products. The level shift of
// 128 and the clamp to [0, 255] are built in. Every value is defined lane by
// lane, so each instruction level gives the same bytes.

#include <cstdint>

// The plain forms, the definition of the arithmetic; the packed forms
// (jpeg/x86/idct.h) compute the same bytes. A decoder reaches the forms its
// level allows through its kernel table (kernels.h). Both need a table and
// write exactly 8 bytes through each row pointer, rows in order.
void idctFastScalar(const int16_t* block, uint8_t* const* rowPointers, const int16_t* quant);
void idctFast4x4Scalar(const int16_t* block, uint8_t* const* rowPointers, const int16_t* quant);

void clearBlock16(int16_t* block);
