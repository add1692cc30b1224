// The fast inverse DCT in 128-bit lanes with SSE2 instructions.
#include "jpeg/x86/idct.h"
#include "jpeg/x86/idct_fast_lanes128.h"

namespace kv::jpeg {

void idctFastSse2(const int16_t* block, uint8_t* const* rowPointers, const int16_t* quant)
{
    idctFastLanes128(block, rowPointers, quant);
}

void idctFast4x4Sse2(const int16_t* block, uint8_t* const* rowPointers, const int16_t* quant)
{
    idctFast4x4Lanes128(block, rowPointers, quant);
}

} // namespace kv::jpeg
