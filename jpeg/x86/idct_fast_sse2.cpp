// The fast inverse DCT in 128-bit lanes with SSE2 instructions.
#include "jpeg/x86/idct.h"
#include "jpeg/x86/idct_fast_lanes128.h"

namespace kv::jpeg {

void idctFastSse2(const int16_t* block, uint8_t* out, std::ptrdiff_t stride, const int16_t* quant)
{
    idctFastLanes128(block, out, stride, quant);
}

void idctFast4x4Sse2(const int16_t* block, uint8_t* out, std::ptrdiff_t stride, const int16_t* quant)
{
    idctFast4x4Lanes128(block, out, stride, quant);
}

} // namespace kv::jpeg
