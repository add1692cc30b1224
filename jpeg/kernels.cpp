// The one place where an instruction level picks a transform. The 256-bit
// level runs the 128-bit fast form in the AVX encoding for single blocks: one
// block's column pass fills 256-bit lanes only after lane-crossing shuffles
// that cost what they save, and measured slower; two blocks at once fill them.
// The reference transform there keeps one block in 32-bit lanes (a block row
// fills a register) and takes two at once on 16-bit operands.
// The 512-bit level adds the four luma blocks of a 4:2:0 MCU at once, on
// both paths, and keeps the 256-bit forms for the rest: the fast ones as
// they are, the reference ones in the AVX-512 encoding, whose 32 registers
// hold what the AVX2 build spills (about 14% faster a pair).
#include "jpeg/kernels.h"

#include "jpeg/idct_fast.h"
#include "jpeg/idct_reference.h"
#include "jpeg/x86/idct.h"
#include "platform/cpu.h"

namespace kv::jpeg {

namespace {

// The plain forms take the steps alone.
void referenceScalar(const int32_t* block, uint8_t* out, std::ptrdiff_t stride,
                     const ReferenceQuant* quant)
{
    idctReferenceScalar(block, out, stride, quant->steps);
}

void referenceShortScalar(const int16_t* block, uint8_t* out, std::ptrdiff_t stride,
                          const ReferenceQuant* quant)
{
    idctReferenceShortScalar(block, out, stride, quant->steps);
}

} // namespace

DecoderKernels selectDecoderKernels(int32_t fast, [[maybe_unused]] int32_t vectorLevel)
{
    DecoderKernels k{};
    k.fastPath = fast != 0 ? 1 : 0;
    k.reference = referenceScalar;
    k.referenceShort = referenceShortScalar;
    k.fastFull = idctFastScalar;
    k.fastCorner = idctFast4x4Scalar;
#if KV_X86
    if (vectorLevel >= 2) {
        k.reference = idctReferenceAvx2;
        k.referenceShort = idctReferenceShortAvx2;
        k.referencePair = idctReferencePairAvx2;
        k.referenceApart = idctReferencePairApartAvx2;
        k.fastFull = idctFastAvx2;
        k.fastCorner = idctFast4x4Avx2;
        k.fastPair = idctFastPairAvx2;
        k.fastApart = idctFastPairApartAvx2;
        if (vectorLevel >= 3) {
            k.reference = idctReferenceAvx512;
            k.referenceShort = idctReferenceShortAvx512;
            k.referencePair = idctReferencePairAvx512;
            k.referenceApart = idctReferencePairApartAvx512;
            k.referenceQuad = idctReferenceQuadAvx512;
            k.fastQuad = idctFastQuadAvx512;
        }
    } else if (vectorLevel >= 1) {
        k.reference = idctReferenceSse2;
        k.referenceShort = idctReferenceShortSse2;
        k.fastFull = idctFastSse2;
        k.fastCorner = idctFast4x4Sse2;
    }
#endif
    return k;
}

} // namespace kv::jpeg
