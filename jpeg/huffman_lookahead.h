#pragma once
// Lookahead tables for the fast entropy decoder: one per Huffman table, indexed
// by the next 9 bits of the data. They give the symbol of every code of up to
// 9 bits and, where the code and its magnitude bits fit in those 9 bits, the
// coefficient value itself. Longer codes are decoded from the decode table,
// length by length from 10 bits on, with the same comparisons as the bit-serial
// decoder. Built with the Huffman tables, once per process.

#include <cstdint>

#include "jpeg/records.h"

struct HuffmanSpec;
struct HuffmanDecodeTable;

constexpr int32_t lookaheadBits = 9;
constexpr int32_t lookaheadSize = 1 << lookaheadBits;

// symbol[] entries: (code length << 8) | symbol for a code of up to 9 bits.
constexpr uint16_t lookaheadLonger = 0;       // no code of up to 9 bits matches
constexpr uint16_t lookaheadMismatch = 0xFFFF; // a length matched but gives no symbol

struct HuffmanLookahead {
    const HuffmanSpec* spec;             // the table this was built from
    const HuffmanDecodeTable* decode;
    uint16_t symbol[lookaheadSize];
    // (value << 16) | (run << 8) | bits used, when the code and all its
    // magnitude bits lie in the 9 bits; 0 otherwise. For a DC table the value
    // is the difference (0 for category 0) and the run is 0; for an AC table
    // only symbols with a non-zero category have one.
    int32_t coefficient[lookaheadSize];
};

// Builds the lookahead tables of every Huffman table present in tableSet.
void buildHuffmanLookaheads();

// By id: only ids 0 and 1 of each class are ever installed (the built-in
// tables).
constexpr int32_t lookaheadIds = 2;
extern HuffmanLookahead dcLookaheadTables[lookaheadIds];
extern HuffmanLookahead acLookaheadTables[lookaheadIds];

// The lookahead table of a Huffman table, or null when it has none (the
// bit-serial decoder then handles it).
inline const HuffmanLookahead* lookaheadIn(const HuffmanTable& table, const HuffmanLookahead* set)
{
    for (int32_t id = 0; id < lookaheadIds; ++id)
        if (table.decode != nullptr && set[id].decode == table.decode && set[id].spec == table.spec)
            return &set[id];
    return nullptr;
}
inline const HuffmanLookahead* dcLookahead(const HuffmanTable& table) { return lookaheadIn(table, dcLookaheadTables); }
inline const HuffmanLookahead* acLookahead(const HuffmanTable& table) { return lookaheadIn(table, acLookaheadTables); }

// Builds one table; `dc` selects the DC reading of the symbols.
void buildLookahead(const HuffmanSpec& spec, const HuffmanDecodeTable& decode, bool dc, HuffmanLookahead& out);
