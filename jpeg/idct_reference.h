#pragma once
// Dequantisation and the reference inverse DCT: the Loeffler-Ligtenberg-
// Moschytz factorisation in 32-bit fixed point (13-bit constants), columns
// first into a workspace with 2 extra fractional bits, then rows into samples.

#include <cstddef>
#include <cstdint>

#include "jpeg/records.h"

namespace kv::jpeg {

// The plain form, one value at a time: the definition of the samples.
// Writes 8 samples in each of the block's 8 rows, row y at out + y * stride,
// and nothing else.
// `block` holds 64 coefficients in natural order; `quant` the 64 steps in the
// same order. A null table writes nothing.
void idctReferencePlain(const int32_t* block, uint8_t* out, std::ptrdiff_t stride, const int32_t* quant,
                        int32_t levelShift, int32_t maxSample);

// The plain form for 8-bit samples (levelShift 128, maxSample 255), as the
// kernel table calls it (kernels.h).
void idctReferenceScalar(const int32_t* block, uint8_t* out, std::ptrdiff_t stride,
                         const int32_t* quant);

// The same on 16-bit coefficients (the MCU-run decoder's blocks): the
// samples of idctReferenceScalar on the values sign-extended.
void idctReferenceShortScalar(const int16_t* block, uint8_t* out, std::ptrdiff_t stride,
                              const int32_t* quant);

// The one sample of a block without AC terms, DC coefficient `dc` and step
// `step`, 8-bit samples: what every form writes for such a block.
uint8_t idctReferenceDcSample(int32_t dc, int32_t step);

void clearBlock32(int32_t* block);

// Lays out table.steps as the transforms on 16-bit operands take them
// (records.h): after every write of the steps.
void prepareReferenceQuant(ReferenceQuant& table);

} // namespace kv::jpeg
