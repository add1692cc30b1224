#pragma once
// The reference inverse DCT in 128-bit lanes (SSE2), for 8-bit samples: the
// same 32-bit wrapping arithmetic as the plain form, step for step, including
// the shortcuts for columns and rows without AC terms, so every sample is the
// plain form's. Runs only once the processor check has reported SSE2.

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#define KV_IDCT_REFERENCE_SSE2 1
#else
#define KV_IDCT_REFERENCE_SSE2 0
#endif

// As idctReference with levelShift 128 and maxSample 255; `quant` not null.
void idctReferenceSse2(const int32_t* block, uint8_t* const* rowPointers, const int32_t* quant);
