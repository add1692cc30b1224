// The reference inverse DCT at the 256-bit level (AVX2): the forms of
// idct_reference_256_body.h.
#include "jpeg/x86/idct.h"
#include "jpeg/x86/idct_reference_256_body.h"

namespace kv::jpeg {

// Only the low 16 bits of each coefficient enter the product, sign-extended: 65535 multiplies as
// -1.
void idctReferenceAvx2(const int32_t* block, uint8_t* out, std::ptrdiff_t stride,
                       const ReferenceQuant* quant)
{
    referenceBlock256(block, out, stride, quant);
}

// Sign extension happens at the load, so the multiply skips it; only the table's `steps` are read.
void idctReferenceShortAvx2(const int16_t* block, uint8_t* out, std::ptrdiff_t stride,
                            const ReferenceQuant* quant)
{
    referenceShortBlock256(block, out, stride, quant);
}

// Writes 16 bytes in each of eight rows, B at `out + 8`; if either block is handed back, both are
// redone in 32-bit lanes.
void idctReferencePairAvx2(const int16_t* blockA, const int16_t* blockB, uint8_t* out,
                           std::ptrdiff_t stride, const ReferenceQuant* quant)
{
    referencePair256(blockA, blockB, out, stride, quant);
}

// Equal table pointers, not equal contents, select the single-load path.
void idctReferencePairApartAvx2(const int16_t* blockA, const int16_t* blockB, uint8_t* outA,
                                uint8_t* outB, std::ptrdiff_t stride, const ReferenceQuant* quantA,
                                const ReferenceQuant* quantB)
{
    referenceApart256(blockA, blockB, outA, outB, stride, quantA, quantB);
}

} // namespace kv::jpeg
