#include "jpeg/huffman_lookahead.h"

#include "jpeg/entropy_decoder.h"
#include "jpeg/huffman_tables.h"

void buildLookahead(const HuffmanSpec& definition, const HuffmanDecodeTable& decode, bool dc,
                    HuffmanLookahead& out)
{
    out.definition = &definition;
    out.decode = &decode;
    out.longerBound[0] = 0;
    for (int32_t l = 1; l <= 16; ++l) {
        const int64_t bound = decode.maxCode[l] < 0 ? 0 : (int64_t{decode.maxCode[l]} + 1) << (16 - l);
        out.longerBound[l] = static_cast<uint32_t>(bound < (1 << 16) ? bound : 1 << 16);
    }
    for (int32_t prefix = 0; prefix < lookaheadSize; ++prefix) {
        out.symbol[prefix] = lookaheadLonger;
        out.coefficient[prefix] = dc ? 0 : acGeneralStep << 8;
        // The bit-serial walk over the first 11 bits: the first length whose
        // MAXCODE the code does not exceed.
        int32_t length = 0;
        int32_t code = 0;
        for (int32_t l = 1; l <= lookaheadBits; ++l) {
            code = prefix >> (lookaheadBits - l);
            if (code <= decode.maxCode[l]) {
                length = l;
                break;
            }
        }
        if (length == 0)
            continue;
        const int32_t j = decode.valPtr[length] + code - decode.minCode[length];
        if (code > decode.maxCode[decode.maxLength] || j < 0 || j >= definition.valueCount) {
            out.symbol[prefix] = lookaheadMismatch;
            continue;
        }
        const int32_t value = definition.huffVal[j];
        out.symbol[prefix] = static_cast<uint16_t>((length << 8) | value);
        const int32_t step = dc ? 0 : (value >> 4) + 1;
        const int32_t category = dc ? value : value & 15;
        if (!dc && value == 0) {
            out.coefficient[prefix] = (acEndOfBlockStep << 8) | length;
            continue;
        }
        if (category > 15 || (!dc && category == 0) || length + category > lookaheadBits)
            continue;
        int32_t coefficient = 0;
        if (category != 0) {
            const int32_t bits = (prefix >> (lookaheadBits - length - category)) & ((1 << category) - 1);
            coefficient = extendValue(bits, category);
        }
        out.coefficient[prefix] =
            static_cast<int32_t>(static_cast<uint32_t>(coefficient) << 16) | (step << 8) | (length + category);
    }
}
