// The fast inverse DCT's entry points: the instruction level chosen at open
// picks the form; every form gives the same samples. The 256-bit level runs
// the 128-bit form in the AVX encoding: one block's column pass fills 256-bit
// lanes only after lane-crossing shuffles that cost what they save, and
// measured slower.
#include "jpeg/idct_fast.h"

#include "jpeg/decoder.h"
#include "jpeg/idct_fast_forms.h"

void idctFast(const int16_t* block, uint8_t* const* rowPointers, const int16_t* quant, int32_t, int32_t)
{
    if (quant == nullptr)
        return;
#if KV_IDCT_X86
    if (decoderVectorLevel >= 2) {
        idctFastAvx2(block, rowPointers, quant);
        return;
    }
    if (decoderVectorLevel >= 1) {
        idctFastSse2(block, rowPointers, quant);
        return;
    }
#endif
    idctFastScalar(block, rowPointers, quant);
}

void idctFast4x4(const int16_t* block, uint8_t* const* rowPointers, const int16_t* quant, int32_t, int32_t)
{
    if (quant == nullptr)
        return;
#if KV_IDCT_X86
    if (decoderVectorLevel >= 2) {
        idctFast4x4Avx2(block, rowPointers, quant);
        return;
    }
    if (decoderVectorLevel >= 1) {
        idctFast4x4Sse2(block, rowPointers, quant);
        return;
    }
#endif
    idctFast4x4Scalar(block, rowPointers, quant);
}

void clearBlock16(int16_t* block)
{
    for (int i = 0; i < 64; ++i)
        block[i] = 0;
}
