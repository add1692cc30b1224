#pragma once
// The reference inverse DCT in 256-bit lanes (AVX2), for 8-bit samples: a
// block row of eight 32-bit coefficients fills one register, so each pass
// runs over all eight columns (then all eight rows) at once, with the same
// 32-bit wrapping arithmetic as the plain form, step for step, shortcuts
// included. Runs only once the processor check has reported AVX2.

#include <cstdint>

#include "jpeg/idct_reference_sse2.h"

// As idctReference with levelShift 128 and maxSample 255; `quant` not null.
void idctReferenceAvx2(const int32_t* block, uint8_t* const* rowPointers, const int32_t* quant);
