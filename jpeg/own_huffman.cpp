/*
 * Switches the scans' Huffman slots between the built-in tables and those a frame defines. The
 * built-in slots are copied aside first, since both the comparison and the way back read that
 * copy. Slots hold only pointers, so switching moves no table data, and an installed slot needs
 * its OwnHuffmanTables record to stay in place.
 */
#include "jpeg/own_huffman.h"

namespace kv::jpeg {

void keepBuiltinTables(OwnHuffmanTables& own, const DcHuffmanTable* dcTables,
                       const AcHuffmanTable* acTables)
{
    for (int32_t id = 0; id < huffmanSlotIds; ++id) {
        own.builtinDc[id] = dcTables[id];
        own.builtinAc[id] = acTables[id];
    }
}

void startOwnTables(OwnHuffmanTables& own, OwnTablesMode mode)
{
    // The scans' slots are untouched here: they keep pointing at installed tables until
    // restoreBuiltinTables runs.
    own.mode = mode;
    own.differing = 0;
}

void buildOwnTable(OwnDcTable& table, const HuffmanSpec& definition)
{
    table.definition = definition;
    // Built from the record's copy, not the parameter, which may be the caller's local: takeOwn
    // expects the lookahead to point at this copy.
    buildDecodeTable(table.definition, table.decode);
    buildLookahead(table.definition, table.decode, true, table.lookahead);
    table.built = 1;
}

void buildOwnTable(OwnAcTable& table, const HuffmanSpec& definition)
{
    table.definition = definition;
    buildDecodeTable(table.definition, table.decode);
    buildAcLookahead(table.definition, table.decode, table.lookahead);
    table.built = 1;
}

namespace {

// takeOwnTable for one class: Slot the scans' table of it, Own its own
// memory.
template <class Slot, class Own>
bool takeOwn(const OwnHuffmanTables& own, const HuffmanDefinition& read, const Slot& builtin, Own& table,
             Slot& slot)
{
    // A slot with no built-in definition counts as differing.
    if (own.mode != OwnTablesMode::install)
        return builtin.definition == nullptr || !sameHuffmanSpec(*builtin.definition, read.definition);
    // Built tables point into their own record: a record that moved builds
    // them again.
    if (table.built == 0 || table.lookahead.definition != &table.definition ||
        !sameHuffmanSpec(table.definition, read.definition))
        buildOwnTable(table, read.definition);
    slot = Slot{{&table.definition, &table.decode}, &table.lookahead};
    // False even for a differing table, so an install pass never sets own.differing through
    // parseHuffmanTables.
    return false;
}

} // namespace

bool takeOwnTable(OwnHuffmanTables& own, const HuffmanDefinition& read, DcHuffmanTable* dcTables,
                  AcHuffmanTable* acTables)
{
    // Indexes the slot arrays unchecked, so it must be below huffmanSlotIds.
    const int32_t id = read.id;
    if (read.tableClass != 0)
        return takeOwn(own, read, own.builtinAc[id], own.ac[id], acTables[id]);
    return takeOwn(own, read, own.builtinDc[id], own.dc[id], dcTables[id]);
}

void restoreBuiltinTables(const OwnHuffmanTables& own, DcHuffmanTable* dcTables,
                          AcHuffmanTable* acTables)
{
    for (int32_t id = 0; id < huffmanSlotIds; ++id) {
        dcTables[id] = own.builtinDc[id];
        acTables[id] = own.builtinAc[id];
    }
}

} // namespace kv::jpeg
