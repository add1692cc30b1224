#include "jpeg/entropy_decoder.h"

#include "jpeg/ac_steps.h"
#include "jpeg/decode_state.h"
#include "jpeg/huffman_tables.h"
#include "jpeg/markers.h"
#include "jpeg/stream_reader.h"

int32_t dcPredictor = 0;
int32_t outsideCount = 0;

namespace {

int32_t symbolMismatch()
{
    resynchronise();
    decodeState.decodeStatus = statusHuffmanMismatch;
    return 0;
}

}  // namespace

int32_t extendValue(int32_t v, int32_t s)
{
    if (v & (1 << (s - 1)))
        return v;
    return (v | -(1 << s)) + 1;
}

int32_t decodeSymbol(const HuffmanTable& table)
{
    const HuffmanSpec* definition = table.definition;
    const HuffmanDecodeTable* t = table.decode;
    if (definition == nullptr || t == nullptr)
        return symbolMismatch();
    int32_t code = readBit();
    int32_t l = 1;
    while (code > t->maxCode[l]) {
        if (l == 16)
            return symbolMismatch();
        ++l;
        code = 2 * code + readBit();
    }
    if (code > t->maxCode[t->maxLength])
        return symbolMismatch();
    const int32_t j = t->valPtr[l] + code - t->minCode[l];
    if (j < 0 || j >= definition->valueCount)
        return symbolMismatch();
    return definition->huffVal[j];
}

int32_t decodeDc(const HuffmanTable& dcTable)
{
    const int32_t s = decodeSymbol(dcTable);
    if (s != 0) {
        // The built-in DC tables have categories up to 11; the predictor wraps
        // at 32 bits like the rest of the arithmetic.
        const int32_t diff = extendValue(receive(s), s);
        dcPredictor = static_cast<int32_t>(static_cast<uint32_t>(dcPredictor) + static_cast<uint32_t>(diff));
    }
    return dcPredictor;
}

int32_t decodeAcReference(int32_t* block, const HuffmanTable& acTable)
{
    for (int32_t i = 1; i < 64; ++i)
        block[i] = 0;
    return decodeAcSteps(acTable, 1, [block](int32_t k, int32_t value) { block[naturalOrder[k]] = value; });
}

int32_t decodeAcFast(int16_t* block, const HuffmanTable& acTable)
{
    for (int32_t i = 1; i < 64; ++i)
        block[i] = 0;
    outsideCount = 0;
    const int32_t result = decodeAcSteps(acTable, 1, [block](int32_t k, int32_t value) {
        const int32_t z = naturalOrder[k];
        // |EXTEND| < 2^15 for categories up to 15: 16 bits hold it exactly.
        block[z] = static_cast<int16_t>(value);
        if ((z & 7) >= 4 || z >= 32)
            ++outsideCount;
    });
    return result != 0 ? result : outsideCount;
}
