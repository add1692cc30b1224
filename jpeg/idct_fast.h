#pragma once
// Dequantisation and the fast inverse DCT: the same factorisation and 13-bit
// constants as the reference transform, laid out for 16-bit lanes. Columns
// first with exact 32-bit sums into a 16-bit workspace with 4 fractional bits,
// then rows in 16-bit arithmetic with upper-half products. The level shift of
// 128 and the clamp to [0, 255] are built in. Every value is defined lane by
// lane, so each instruction level gives the same bytes.

#include <cstdint>

// Writes 8 samples through each of the 8 row pointers and nothing else.
// `block` holds 64 coefficients in natural order; `quant` the 64 steps in the
// same order. A null table writes nothing. `levelShift` and `maxSample` are
// accepted for the caller's sake and ignored: this path makes 8-bit samples.
void idctFast(const int16_t* block, uint8_t* const* rowPointers, const int16_t* quant,
              int32_t levelShift, int32_t maxSample);

// The same for blocks whose non-zero coefficients all lie in rows 0-3 and
// columns 0-3: identical samples to idctFast for such blocks, about half the
// work. Reads only those 16 entries of block and table.
void idctFast4x4(const int16_t* block, uint8_t* const* rowPointers, const int16_t* quant,
                 int32_t levelShift, int32_t maxSample);

void clearBlock16(int16_t* block);
