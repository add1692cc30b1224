// The reference inverse DCT at the 256-bit level (AVX2): the forms of
// idct_reference_256_body.h.
#include "jpeg/x86/idct.h"
#include "jpeg/x86/idct_reference_256_body.h"

namespace kv::jpeg {

void idctReferenceAvx2(const int32_t* block, uint8_t* const* rowPointers, const ReferenceQuant* quant)
{
    referenceBlock256(block, rowPointers, quant);
}

void idctReferenceShortAvx2(const int16_t* block, uint8_t* const* rowPointers,
                            const ReferenceQuant* quant)
{
    referenceShortBlock256(block, rowPointers, quant);
}

void idctReferencePairAvx2(const int16_t* blockA, const int16_t* blockB, uint8_t* const* rowPointers,
                           const ReferenceQuant* quant)
{
    referencePair256(blockA, blockB, rowPointers, quant);
}

void idctReferencePairApartAvx2(const int16_t* blockA, const int16_t* blockB, uint8_t* const* rowsA,
                                uint8_t* const* rowsB, const ReferenceQuant* quantA,
                                const ReferenceQuant* quantB)
{
    referenceApart256(blockA, blockB, rowsA, rowsB, quantA, quantB);
}

} // namespace kv::jpeg
