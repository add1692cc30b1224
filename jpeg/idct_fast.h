#pragma once
// Dequantisation and the fast inverse DCT: the same factorisation and 13-bit
// constants as the reference transform, laid out for 16-bit lanes. Columns
// first with exact 32-bit sums into a 16-bit workspace with 4 fractional bits,
// then rows in 16-bit arithmetic with upper-half products. The level shift of
// 128 and the clamp to [0, 255] are built in. Every value is defined lane by
// lane, so each instruction level gives the same bytes.

#include <cstddef>
#include <cstdint>

namespace kv::jpeg {

// The plain forms, the definition of the arithmetic; the packed forms
// (jpeg/x86/idct.h) compute the same bytes. A decoder reaches the forms its
// level allows through its kernel table (kernels.h). Both need a table and
// write exactly 8 bytes in each of the block's 8 rows (row y at out + y *
// stride), rows in order.
void idctFastScalar(const int16_t* block, uint8_t* out, std::ptrdiff_t stride, const int16_t* quant);
void idctFast4x4Scalar(const int16_t* block, uint8_t* out, std::ptrdiff_t stride, const int16_t* quant);

void clearBlock16(int16_t* block);

// The one sample every fast form gives for a block whose only term is the DC
// coefficient: the column pass leaves 16 D (D the dequantised value wrapped
// to 16 bits, the product saturating where |D| > 2047), the row pass
// (16 D >> 3 + 2056) >> 4, that is (D + 1028) >> 3, clamped to [0, 255].
inline uint8_t idctFastDcSample(int16_t coefficient, int16_t step)
{
    const int32_t d = int16_t(uint16_t(coefficient * step));
    const int32_t v = (d + 1028) >> 3;
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

} // namespace kv::jpeg
