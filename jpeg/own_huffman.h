#pragma once
// A frame's own Huffman tables: the tables its DHT segments define, built
// into memory reserved with the decoder (no allocation while frames decode)
// and kept from frame to frame, so that a frame that brings the same tables
// as the one before reuses them as built.
//
// A frame is decoded with the tables it was coded with: a frame whose
// well-formed DHT segments define a table unlike its slot's built-in one is
// decoded with its own tables, and with the built-in ones only when that
// fails; a frame that defines none, or only the standard ones, with the
// built-in tables (the frame loop decides, decoder.cpp). A slot no DHT
// segment of the frame defines keeps its built-in table.

#include <cstdint>

#include "jpeg/huffman_lookahead.h"
#include "jpeg/huffman_tables.h"

namespace kv::jpeg {

// One slot's own table: the definition it was built from, and the decode and
// lookahead tables built from that definition (Lookahead: the class's shape).
template <class Lookahead>
struct OwnHuffmanTable {
    HuffmanSpec definition;
    HuffmanDecodeTable decode;
    Lookahead lookahead;
    int32_t built; // 1 once the tables hold `definition`'s
};
using OwnDcTable = OwnHuffmanTable<HuffmanLookahead>;
using OwnAcTable = OwnHuffmanTable<AcLookahead>;

// How a frame's DHT segments are taken.
enum class OwnTablesMode : int32_t {
    note,    // checked and compared with the built-in tables, not used
    probe,   // as note, but a well-formed segment with a table unlike the
             // built-in one ends the pass (the frame has tables of its own)
    install, // built (or reused) and used by the scans that follow
};

struct OwnHuffmanTables {
    OwnDcTable dc[huffmanSlotIds]; // by slot
    OwnAcTable ac[huffmanSlotIds];
    DcHuffmanTable builtinDc[huffmanSlotIds]; // the built-in tables, the same way
    AcHuffmanTable builtinAc[huffmanSlotIds];
    OwnTablesMode mode;
    int32_t differing; // a well-formed segment has brought a table unlike its slot's built-in one
};

// Keeps the built-in tables of slots 0 and 1 (tables the scans use, by Th),
// once they are built.
void keepBuiltinTables(OwnHuffmanTables& own, const DcHuffmanTable* dcTables,
                       const AcHuffmanTable* acTables);

// Forgets what the previous frame's segments said (the built tables stay for
// reuse) and takes the frame's segments in `mode`.
void startOwnTables(OwnHuffmanTables& own, OwnTablesMode mode);

// One table read from a DHT segment, into the tables the scans use by class
// and Th. In note and probe mode: returns whether it differs from the slot's
// built-in table, and leaves the slot as it is. In install mode: builds it
// into the slot's own memory, unless that already holds the same
// definition, points the slot at it, and returns false.
bool takeOwnTable(OwnHuffmanTables& own, const HuffmanDefinition& read, DcHuffmanTable* dcTables,
                  AcHuffmanTable* acTables);

// Points the tables the scans use back at the built-in ones.
void restoreBuiltinTables(const OwnHuffmanTables& own, DcHuffmanTable* dcTables,
                          AcHuffmanTable* acTables);

// Builds a definition's decode table and lookahead table into `table`.
void buildOwnTable(OwnDcTable& table, const HuffmanSpec& definition);
void buildOwnTable(OwnAcTable& table, const HuffmanSpec& definition);

} // namespace kv::jpeg
