#pragma once
// Dequantisation and the fast inverse DCT: the same factorisation and 13-bit
// constants as the reference transform, laid out for 16-bit lanes. Columns
// first with exact 32-bit sums into a 16-bit workspace with 4 fractional bits,
// then rows in 16-bit arithmetic with upper-half products. The level shift of
// 128 and the clamp to [0, 255] are built in. Every value is defined lane by
// lane, so each instruction level gives the same bytes.

#include <cstdint>

// The forms at each instruction level are in idct_fast_forms.h; a decoder
// reaches the ones its level allows through its kernel table (kernels.h).

void clearBlock16(int16_t* block);
