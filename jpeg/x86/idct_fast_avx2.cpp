// The fast inverse DCT in 128-bit lanes, compiled for processors with AVX2:
// the same operations as the SSE2 form in the three-operand encoding.
#include "jpeg/x86/idct.h"
#include "jpeg/x86/idct_fast_lanes128.h"

namespace kv::jpeg {

void idctFastAvx2(const int16_t* block, uint8_t* out, std::ptrdiff_t stride, const int16_t* quant)
{
    idctFastLanes128(block, out, stride, quant);
}

void idctFast4x4Avx2(const int16_t* block, uint8_t* out, std::ptrdiff_t stride, const int16_t* quant)
{
    idctFast4x4Lanes128(block, out, stride, quant);
}

} // namespace kv::jpeg
