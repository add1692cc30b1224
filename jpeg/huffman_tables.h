#pragma once
// The four built-in Huffman tables (the typical tables of T.81 Annex K.3) and
// the construction of their decode tables. DHT segments in a stream are
// skipped: these are the only tables the decoder uses. They are built once per
// process and only read afterwards, by every decoder at once; a decoder
// reaches them through its own table set.

#include <cstdint>

#include "jpeg/records.h"

struct HuffmanSpec {
    uint8_t bits[17];       // bits[l]: number of codes of length l (1 to 16)
    uint8_t huffVal[257];   // symbols in code order
    int32_t valueCount;     // sum of bits[1..16]
};

// T.81 F.2.2.3; minCode and valPtr are defined where bits[l] is non-zero.
struct HuffmanDecodeTable {
    int32_t maxLength;      // longest code length that has codes
    int32_t maxCode[17];    // largest code of length l, -1 where there is none
    int32_t minCode[17];
    int32_t valPtr[17];
};

// The built-in tables as DHT segments: DC 0 (K.3), AC 0 (K.5), DC 1 (K.4),
// AC 1 (K.6), then one 0xFF.
extern const uint8_t builtinHuffmanStream[];
extern const int32_t builtinHuffmanStreamSize;

// Builds the built-in tables with their lookahead tables on the first call;
// later calls change nothing. Safe to call from any thread at any time.
void buildBuiltinTables();

// Points ids 0 and 1 of each class of `tables` at the built-in tables (the
// first call builds them) and every other id at none.
void installBuiltinTables(TableSet& tables);

// T.81 Annex C and F.2.2.3: the decode table of a table definition (BITS, HUFFVAL).
void buildDecodeTable(const HuffmanSpec& definition, HuffmanDecodeTable& table);
