#include "jpeg/huffman_lookahead.h"

#include "jpeg/extend.h"
#include "jpeg/huffman_tables.h"

namespace kv::jpeg {

namespace {

// The entries of the prefixes [from, to), all starting with the same code of
// `length` bits: one symbol, and for AC codes the same step, so only the
// magnitude bits differ from entry to entry.
void fillCode(const HuffmanSpec& definition, const HuffmanDecodeTable& decode, bool dc, int32_t length,
              int32_t code, int32_t from, int32_t to, HuffmanLookahead& out)
{
    const int32_t j = decode.valPtr[length] + code - decode.minCode[length];
    if (code > decode.maxCode[decode.maxLength] || j < 0 || j >= definition.valueCount) {
        for (int32_t p = from; p < to; ++p)
            out.symbol[p] = lookaheadMismatch;
        return;
    }
    const int32_t value = definition.huffVal[j];
    const uint16_t symbol = uint16_t((length << 8) | value);
    for (int32_t p = from; p < to; ++p)
        out.symbol[p] = symbol;
    const int32_t step = dc ? 0 : (value >> 4) + 1;
    const int32_t category = dc ? value : value & 15;
    if (!dc && value == 0) {
        for (int32_t p = from; p < to; ++p)
            out.coefficient[p] = (acEndOfBlockStep << 8) | length;
        return;
    }
    if (category > 15 || (!dc && category == 0) || length + category > lookaheadBits)
        return; // the default entries stay
    const int32_t fixed = (step << 8) | (length + category);
    if (category == 0) {
        for (int32_t p = from; p < to; ++p)
            out.coefficient[p] = fixed;
        return;
    }
    const int32_t shift = lookaheadBits - length - category;
    const int32_t mask = (1 << category) - 1;
    for (int32_t p = from; p < to; ++p) {
        const int32_t coefficient = extendValue((p >> shift) & mask, category);
        out.coefficient[p] = int32_t(uint32_t(coefficient) << 16) | fixed;
    }
}

// The pair entry of prefix p of an AC table, from the coefficient entries:
// the second code's entry is read at the bits after the first one (zeros
// beyond the 11), and taken where its code and magnitude bits lie within
// the 11, since a prefix code's symbol and length follow from its own bits.
uint64_t pairEntry(const HuffmanLookahead& t, int32_t p)
{
    const uint32_t first = uint32_t(t.coefficient[p]);
    const uint64_t step = (first >> 8) & 0xFF;
    const uint64_t bits = first & 0xFF;
    if (step == acGeneralStep) {
        const uint64_t symbol = t.symbol[p];
        if (symbol == lookaheadLonger || symbol == lookaheadMismatch)
            return step << 8;
        return step << 8 | pairSymbol | symbol << 32;
    }
    if (step == acEndOfBlockStep)
        return bits | step << 8 | bits << 24 | pairEnds;
    const uint64_t value = first >> 16;
    const uint64_t single = bits | step << 8 | bits << 24 | value << 32 | value << 48;
    if (bits >= uint64_t(lookaheadBits))
        return single;
    const uint32_t second = uint32_t(t.coefficient[(p << bits) & (lookaheadSize - 1)]);
    const uint64_t secondStep = (second >> 8) & 0xFF;
    const uint64_t secondBits = second & 0xFF;
    if (secondStep == acGeneralStep || bits + secondBits > uint64_t(lookaheadBits))
        return single;
    if (secondStep == acEndOfBlockStep)
        return (bits + secondBits) | step << 8 | secondStep << 16 | bits << 24 | pairEnds | value << 32 |
               value << 48;
    return (bits + secondBits) | step << 8 | secondStep << 16 | (bits | pairSecondStored) << 24 |
           value << 32 | uint64_t(second >> 16) << 48;
}

} // namespace

// Filled code by code: the prefixes the bit-serial walk gives length l (the
// first length whose MAXCODE the prefix's first l bits do not exceed) are
// those below (MAXCODE[l] + 1) << (11 - l) that no shorter length took, one
// range after another, and each code's prefixes share its symbol. The
// entries are those of the walk prefix by prefix, malformed tables included.
void buildLookahead(const HuffmanSpec& definition, const HuffmanDecodeTable& decode, bool dc,
                    HuffmanLookahead& out)
{
    out.definition = &definition;
    out.decode = &decode;
    out.longerBound[0] = 0;
    for (int32_t l = 1; l <= 16; ++l) {
        const int64_t bound = decode.maxCode[l] < 0 ? 0 : (int64_t{decode.maxCode[l]} + 1) << (16 - l);
        out.longerBound[l] = uint32_t(bound < (1 << 16) ? bound : 1 << 16);
    }
    const int32_t otherEntry = dc ? 0 : acGeneralStep << 8;
    for (int32_t p = 0; p < lookaheadSize; ++p) {
        out.symbol[p] = lookaheadLonger;
        out.coefficient[p] = otherEntry;
    }
    int32_t taken = 0; // prefixes below this have their length
    for (int32_t l = 1; l <= lookaheadBits && taken < lookaheadSize; ++l) {
        if (decode.maxCode[l] < 0)
            continue;
        const int32_t shift = lookaheadBits - l;
        const int64_t wide = (int64_t{decode.maxCode[l]} + 1) << shift;
        const int32_t bound = wide < lookaheadSize ? int32_t(wide) : lookaheadSize;
        while (taken < bound) {
            const int32_t code = taken >> shift;
            const int32_t end = ((code + 1) << shift) < bound ? (code + 1) << shift : bound;
            fillCode(definition, decode, dc, l, code, taken, end, out);
            taken = end;
        }
    }
}

void buildAcLookahead(const HuffmanSpec& definition, const HuffmanDecodeTable& decode, AcLookahead& out)
{
    buildLookahead(definition, decode, false, out);
    for (int32_t p = 0; p < lookaheadSize; ++p)
        out.pair[p] = pairEntry(out, p);
}

} // namespace kv::jpeg
