/*
 * Turns Huffman table segments into the forms the decoders read and holds one shared set of
 * built-in tables. A segment body is parsed and checked into a definition, the definition gives
 * the per-length code ranges, and both then feed the 11-bit lookahead tables. The built-in set
 * takes this same path from the byte stream below, once, at first use. Installing it only stores
 * pointers into that set, so the decoders share the tables instead of copying them.
 */
#include "jpeg/huffman_tables.h"

#include <cstring>

#include "jpeg/huffman_lookahead.h"

namespace kv::jpeg {

// The segments as they stand in a frame, one table row to a line.
// clang-format off
const uint8_t builtinHuffmanStream[] = {
    // DC 0, luminance DC differences (Table K.3)
    0xFF, 0xC4, 0x00, 0x1F, 0x00,
    0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
    // AC 0, luminance AC coefficients (Table K.5)
    0xFF, 0xC4, 0x00, 0xB5, 0x10,
    0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D,
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07,
    0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0,
    0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28,
    0x29, 0x2A, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
    0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
    0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
    0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
    0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5,
    0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2,
    0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8,
    0xF9, 0xFA,
    // DC 1, chrominance DC differences (Table K.4)
    0xFF, 0xC4, 0x00, 0x1F, 0x01,
    0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
    // AC 1, chrominance AC coefficients (Table K.6)
    0xFF, 0xC4, 0x00, 0xB5, 0x11,
    0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77,
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71,
    0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33, 0x52, 0xF0,
    0x15, 0x62, 0x72, 0xD1, 0x0A, 0x16, 0x24, 0x34, 0xE1, 0x25, 0xF1, 0x17, 0x18, 0x19, 0x1A, 0x26,
    0x27, 0x28, 0x29, 0x2A, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
    0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68,
    0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
    0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5,
    0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3,
    0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA,
    0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8,
    0xF9, 0xFA,
    0xFF,
};
// clang-format on
const int32_t builtinHuffmanStreamSize = sizeof(builtinHuffmanStream);

namespace {

constexpr int32_t builtinSegmentCount = 4;
constexpr int32_t dhtHeaderBytes = 4; // marker and length
constexpr int32_t maxHuffmanValues = 256;
constexpr int32_t maxDcCategory = 15;

} // namespace

// Reads one table body: a class and id byte, 16 counts of codes per length, then the symbols.
// Returns the bytes used, which lets the caller step to what follows, or 0 when the body is
// refused. After a 0, `out` may already be partly overwritten and must not be used.
int32_t readHuffmanDefinition(const uint8_t* bytes, int32_t available, HuffmanDefinition& out)
{
    // The class byte and the 16 counts are read before the number of symbols is known, so these 17
    // bytes must be there first.
    if (available < 17)
        return 0;
    const int32_t tcth = bytes[0];
    out.tableClass = tcth >> 4;
    out.id = tcth & 15;
    if (out.tableClass > 1 || out.id >= huffmanSlotIds)
        return 0;
    // Annex C assigns the codes of each length in turn: the count of codes
    // so far, doubled at each length, must stay within the codes of that
    // length.
    int32_t count = 0;
    int32_t codes = 0;
    out.definition.bits[0] = 0;
    for (int32_t l = 1; l <= 16; ++l) {
        out.definition.bits[l] = bytes[l];
        count += bytes[l];
        codes = 2 * codes + bytes[l];
        // With two codes of 1 bit, codes is 2 and still fits; one more code of 2 bits makes it 2 *
        // 2 + 1 = 5, above the 4 that 2 bits can hold, so the table is refused.
        if (codes > (1 << l))
            return 0;
    }
    // The counts can add up to far more than 256, so the sum is checked before it bounds the copy
    // below.
    if (count > maxHuffmanValues || available < 17 + count)
        return 0;
    for (int32_t i = 0; i < count; ++i) {
        out.definition.huffVal[i] = bytes[17 + i];
        // A DC symbol is the category of the difference's magnitude bits.
        if (out.tableClass == 0 && bytes[17 + i] > maxDcCategory)
            return 0;
    }
    out.definition.valueCount = count;
    return 17 + count;
}

// Compares only what defines the table: bits[0] belongs to no code length, and symbols past
// valueCount are ignored. Equal counts are established first, so one length serves both symbol
// arrays.
bool sameHuffmanSpec(const HuffmanSpec& a, const HuffmanSpec& b)
{
    return a.valueCount == b.valueCount && std::memcmp(a.bits + 1, b.bits + 1, 16) == 0 &&
           std::memcmp(a.huffVal, b.huffVal, size_t(a.valueCount)) == 0;
}


// Derives from the counts the smallest and largest code of each length and the index of its first
// symbol. The decoder finds a symbol at valPtr + code - minCode. In the first built-in table,
// length 3 has codes 2 to 6 and valPtr 1, so code 4 picks entry 1 + 4 - 2 = 3.
void buildDecodeTable(const HuffmanSpec& definition, HuffmanDecodeTable& table)
{
    // Work tables of T.81 Annex C.
    uint8_t huffSize[258];
    int32_t huffCode[257];
    // HUFFSIZE (Figure C.1).
    int32_t k = 0;
    for (int32_t l = 1; l <= 16; ++l)
        for (int32_t i = 0; i < definition.bits[l] && k < 256; ++i)
            huffSize[k++] = uint8_t(l);
    // The zero ends the list and stops both loops below; 256 sizes plus this one still fit the
    // array.
    huffSize[k] = 0;

    // HUFFCODE (Figure C.2).
    int32_t code = 0;
    int32_t si = huffSize[0];
    k = 0;
    while (huffSize[k] != 0) {
        while (huffSize[k] == si) {
            huffCode[k++] = code;
            ++code;
        }
        if (huffSize[k] == 0)
            break;
        // Each step to a longer length appends a 0 bit to the next free code, and lengths without
        // codes just add further steps. After code 0 of 2 bits, the next code 1 becomes 2 at 3
        // bits.
        do {
            code <<= 1;
            ++si;
        } while (huffSize[k] != si);
    }

    // MAXCODE, MINCODE, VALPTR (F.2.2.3).
    table.maxLength = 1;
    // j runs through the codes in order, standing on the first code of a length for minCode and on
    // its last for maxCode.
    int32_t j = 0;
    for (int32_t l = 1; l <= 16; ++l) {
        if (definition.bits[l] == 0) {
            // Codes read from the data are never negative, so -1 makes the bit-by-bit search pass
            // over this length. Its valPtr and minCode are left unset because they are then not
            // read.
            table.maxCode[l] = -1;
            continue;
        }
        table.valPtr[l] = j;
        table.minCode[l] = huffCode[j];
        j += definition.bits[l] - 1;
        table.maxCode[l] = huffCode[j];
        ++j;
        // Ends as the longest length in use; a table with no codes keeps 1, whose maxCode is -1,
        // so no code matches.
        table.maxLength = l;
    }
}

namespace {

// The built-in tables by class (0 DC, 1 AC) and id.
struct BuiltinTables {
    HuffmanSpec definitions[2][2];
    HuffmanDecodeTable decode[2][2];
    HuffmanLookahead dcLookahead[2];
    AcLookahead acLookahead[2];
};

BuiltinTables makeBuiltinTables()
{
    BuiltinTables t{};
    int32_t position = 0;
    for (int32_t segment = 0; segment < builtinSegmentCount; ++segment) {
        // One table a segment; the stream is well formed.
        position += dhtHeaderBytes;
        HuffmanDefinition read{};
        // The result moves position past the body: the first segment takes 4 + 17 + 12 = 33 bytes.
        position += readHuffmanDefinition(builtinHuffmanStream + position,
                                          builtinHuffmanStreamSize - position, read);
        const int32_t tc = read.tableClass;
        const int32_t th = read.id;
        t.definitions[tc][th] = read.definition;
        // The decode table comes before the lookahead, which is filled from its code ranges.
        buildDecodeTable(t.definitions[tc][th], t.decode[tc][th]);
        if (tc == 0)
            buildLookahead(t.definitions[tc][th], t.decode[tc][th], true, t.dcLookahead[th]);
        else
            buildAcLookahead(t.definitions[tc][th], t.decode[tc][th], t.acLookahead[th]);
    }
    return t;
}

// Built at the first use, once, whichever thread comes first.
const BuiltinTables& builtinTables()
{
    static const BuiltinTables tables = makeBuiltinTables();
    return tables;
}

} // namespace

// Forces the first use early, so that later installs find the tables already built.
void buildBuiltinTables() { builtinTables(); }

void installBuiltinTables(TableSet& tables)
{
    const BuiltinTables& t = builtinTables();
    // Every slot is reset first, so ids above 1 do not keep tables from earlier use.
    for (int32_t id = 0; id < tableIdCount; ++id) {
        tables.dcTables[id] = DcHuffmanTable{};
        tables.acTables[id] = AcHuffmanTable{};
    }
    for (int32_t id = 0; id < 2; ++id) {
        tables.dcTables[id] =
            DcHuffmanTable{{&t.definitions[0][id], &t.decode[0][id]}, &t.dcLookahead[id]};
        tables.acTables[id] =
            AcHuffmanTable{{&t.definitions[1][id], &t.decode[1][id]}, &t.acLookahead[id]};
    }
}

} // namespace kv::jpeg
