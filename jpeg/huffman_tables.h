#pragma once
// Huffman table definitions (BITS, HUFFVAL) as DHT segments give them, read
// and checked; the construction of their decode tables; and the four built-in
// tables (the typical tables of T.81 Annex K.3), read from their DHT segments
// by the same reader and built by the same builder. The built-in tables are
// built once per process and only read afterwards, by every decoder at once;
// a decoder reaches them through its own table set.

#include <cstdint>

#include "jpeg/records.h"

namespace kv::jpeg {

struct HuffmanSpec {
    uint8_t bits[17];     // bits[l]: number of codes of length l (1 to 16)
    uint8_t huffVal[257]; // symbols in code order
    int32_t valueCount;   // sum of bits[1..16]
};

// T.81 F.2.2.3; minCode and valPtr are defined where bits[l] is non-zero.
struct HuffmanDecodeTable {
    int32_t maxLength;   // longest code length that has codes
    int32_t maxCode[17]; // largest code of length l, -1 where there is none
    int32_t minCode[17];
    int32_t valPtr[17];
};

// One table of a DHT segment: its class (Tc, 0 DC, 1 AC), its slot (Th) and
// its definition.
struct HuffmanDefinition {
    int32_t tableClass;
    int32_t id;
    HuffmanSpec definition;
};

// Baseline frames have two slots of each class (Th 0 and 1).
constexpr int32_t huffmanSlotIds = 2;

// Reads the table at bytes[0], of at most `available` bytes (the rest of its
// segment): Tc/Th, the 16 BITS, HUFFVAL. Returns the number of bytes it
// takes, or 0 when the table is malformed: a class above 1, a slot above 1,
// more than 256 values, code lengths that do not form a prefix code (T.81
// Annex C: more codes of a length than that length leaves room for), a DC
// category above 15, or fewer bytes than the table needs. Reads nothing
// beyond bytes[available - 1].
int32_t readHuffmanDefinition(const uint8_t* bytes, int32_t available, HuffmanDefinition& out);

// Whether two definitions give the same codes and symbols.
bool sameHuffmanSpec(const HuffmanSpec& a, const HuffmanSpec& b);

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

} // namespace kv::jpeg
