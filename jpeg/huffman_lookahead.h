#pragma once
// Lookahead tables for the buffered block decoder: one per Huffman table, indexed
// by the next 11 bits of the data. They give the symbol of every code of up to
// 11 bits and, where the code and its magnitude bits fit in those 11 bits, the
// coefficient value itself. Longer codes are decoded from the decode table,
// length by length from 12 bits on, with the same comparisons as the bit-serial
// decoder. Built for the built-in Huffman tables once per process, and for a
// frame's own tables into its decoder when they change. AC tables have a
// second table (AcLookahead) that gives two symbols at once where both lie in
// the 11 bits (a coefficient and the next one, or a coefficient and the
// block's EOB), so that a block's chain of dependent lookups is shorter; a
// DC table has one difference a block and no use for it. 11 bits rather
// than fewer: at high qualities most coefficients then come whole from one
// entry (the single-code tables take 12 KB, the pair table 16 KB more).

#include <cstdint>

namespace kv::jpeg {

struct HuffmanSpec;
struct HuffmanDecodeTable;

constexpr int32_t lookaheadBits = 11;
constexpr int32_t lookaheadSize = 1 << lookaheadBits;

// symbol[] entries: (code length << 8) | symbol for a code of up to 11 bits.
constexpr uint16_t lookaheadLonger = 0;        // no code of up to 11 bits matches
constexpr uint16_t lookaheadMismatch = 0xFFFF; // a length matched but gives no symbol

// Steps of AC entries that store no coefficient (see below).
constexpr int32_t acGeneralStep = 0x40;
constexpr int32_t acEndOfBlockStep = 0x80;

// Fields of pair[] entries (see below) beside the steps and values.
constexpr uint64_t pairBitsMask = 0xFF;            // bits used: the low byte
constexpr uint64_t pairSecondStored = 1u << 6;     // in the first code's byte: a second coefficient
constexpr uint64_t pairFirstBitsMask = 0x0F;       // the first code's bits used, in that byte
constexpr uint64_t pairEnds = uint64_t{1} << 31;   // an EOB, alone or after the first coefficient
constexpr uint64_t pairSymbol = uint64_t{1} << 29; // acGeneralStep with a code of up to 11 bits

struct HuffmanLookahead {
    const HuffmanSpec* definition; // the table this was built from
    const HuffmanDecodeTable* decode;
    uint16_t symbol[lookaheadSize];
    // (value << 16) | (step << 8) | bits used, when the code and all its
    // magnitude bits lie in the 11 bits. For a DC table the value is the
    // difference (0 for category 0) and the step is 0; other DC entries are
    // 0. For an AC table only symbols with a non-zero category have one, with
    // the run + 1 as the step: the coefficient goes to position k + step - 1
    // and the next one starts at k + step. An EOB code of up to 11 bits has
    // acEndOfBlockStep as its step (and its length as the bits used), every
    // other entry acGeneralStep and no bits. Both steps take any position k
    // from 1 on past 64, so one comparison (k + step <= 64) picks the entries
    // that store a coefficient.
    int32_t coefficient[lookaheadSize];
    // For the lengths beyond the lookahead: (MAXCODE + 1) << (16 - l), at
    // most 1 << 16 and 0 where there is no code, so that the next 16 bits
    // lie below it exactly when the bit-serial decoder takes length l.
    uint32_t longerBound[17];
};

// An AC table's lookahead: the entries above and the pair entries.
struct AcLookahead : HuffmanLookahead {
    // The coefficient entry above, and where the code after it lies in the
    // same 11 bits, that one too, in one lookup: bits used (both codes; pairBitsMask) | step << 8 |
    // second step << 16 | (first code's bits used | pairSecondStored) << 24 | value << 32 | second value
    // << 48. The second step is 0 where there is no second code (the second value is then the first one
    // again, so that storing both stores the first twice), the run + 1 of a second coefficient, or
    // acEndOfBlockStep for an EOB after the first. An entry whose first step
    // stores no coefficient (acGeneralStep, acEndOfBlockStep) is as in
    // coefficient[], with no second step. So k + step + second step <= 64
    // picks the entries that store one or two coefficients and nothing else.
    // pairEnds marks the entries with an EOB (its step's low 5 bits are then
    // the run + 1 of the coefficient before it, 0 for an EOB alone).
    // pairSymbol marks the acGeneralStep entries of a code of up to 11 bits
    // other than EOB (a ZRL, a coefficient whose magnitude bits reach past
    // the 11): their value field holds (code length << 8) | symbol.
    uint64_t pair[lookaheadSize];
};

// Builds the single-code entries of one table; `dc` selects the DC reading
// of the symbols. A DC table's lookahead is this alone.
void buildLookahead(const HuffmanSpec& definition, const HuffmanDecodeTable& decode, bool dc,
                    HuffmanLookahead& out);

// Builds an AC table's lookahead: its single-code entries, then the pairs.
void buildAcLookahead(const HuffmanSpec& definition, const HuffmanDecodeTable& decode, AcLookahead& out);

} // namespace kv::jpeg
