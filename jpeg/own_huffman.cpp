/*
 * Switches Huffman slots between built-in tables and tables built from definitions that were read.
 * keepBuiltinTables has to run first, because comparing and restoring both use the copies it
 * saves.
 */
#include "jpeg/own_huffman.h"

namespace kv::jpeg {

void keepBuiltinTables(OwnHuffmanTables& own, const HuffmanTable* dcTables, const HuffmanTable* acTables)
{
    for (int32_t id = 0; id < huffmanSlotIds; ++id) {
        own.builtin[0][id] = dcTables[id];
        own.builtin[1][id] = acTables[id];
    }
}

void startOwnTables(OwnHuffmanTables& own, OwnTablesMode mode)
{
    own.mode = mode;
    own.differing = 0;
}

void buildOwnTable(OwnHuffmanTable& table, const HuffmanSpec& definition, bool dc)
{
    // Copied first because both builds below work from the record's own copy, not the caller's
    // definition.
    table.definition = definition;
    buildDecodeTable(table.definition, table.decode);
    buildLookahead(table.definition, table.decode, dc, table.lookahead);
    table.built = 1;
}

bool takeOwnTable(OwnHuffmanTables& own, const HuffmanDefinition& read, HuffmanTable& slot)
{
    // Outside install mode the slot stays untouched, and the result says whether the definition
    // differs from the built-in one; a missing built-in counts as different.
    if (own.mode != OwnTablesMode::install) {
        const HuffmanTable& builtin = own.builtin[read.tableClass][read.id];
        return builtin.definition == nullptr || !sameHuffmanSpec(*builtin.definition, read.definition);
    }
    OwnHuffmanTable& table = own.tables[read.tableClass][read.id];
    // Built tables point into their own record: a record that moved builds
    // them again.
    if (table.built == 0 || table.lookahead.definition != &table.definition ||
        !sameHuffmanSpec(table.definition, read.definition))
        buildOwnTable(table, read.definition, read.tableClass == 0);
    // The slot only borrows pointers into `own`, which must stay in place while the slot is used.
    slot = HuffmanTable{&table.definition, &table.decode, &table.lookahead};
    return false;
}

// Built tables stay in `own`, so installing an equal definition later needs no rebuild.
void restoreBuiltinTables(const OwnHuffmanTables& own, HuffmanTable* dcTables, HuffmanTable* acTables)
{
    for (int32_t id = 0; id < huffmanSlotIds; ++id) {
        dcTables[id] = own.builtin[0][id];
        acTables[id] = own.builtin[1][id];
    }
}

} // namespace kv::jpeg
