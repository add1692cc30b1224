// The built-in Huffman tables and the decoding of DC differences and AC
// coefficients.

#include <cstring>
#include <string>
#include <vector>

#include "jpeg/decode_state.h"
#include "block_fixtures.h"
#include "jpeg/entropy_decoder.h"
#include "jpeg/huffman_lookahead.h"
#include "jpeg/huffman_tables.h"
#include "jpeg/own_huffman.h"
#include "jpeg/records.h"
#include "jpeg/stream_reader.h"
#include "jpeg_test_support.h"

using namespace kv::jpeg;

namespace {

class HuffmanTest : public DecoderTest {
protected:
    Bytes source;
    int32_t block[64];
    void start(Bytes bytes)
    {
        source = std::move(bytes);
        setSource(d.reader, source.data(), static_cast<int32_t>(source.size()));
        resetDecodeState(d.state);
        d.dcPredictor = 0;
        for (int32_t& b : block)
            b = 0x7777;
    }
    void startBits(const char* bits)
    {
        BitWriter w;
        w.putString(bits);
        start(w.finish());
    }
    const HuffmanTable& dc(int id) { return d.tables.dcTables[id]; }
    const HuffmanTable& ac(int id) { return d.tables.acTables[id]; }
};

// The built-in tables are exactly the standard tables libjpeg writes into
// its DHT segments.
TEST_F(HuffmanTest, BuiltInTablesAreTheAnnexKTables)
{
    const Bytes jpeg = encodeJpeg(makeImage(Pattern::flat, 16, 16), EncodeSettings{});
    int tablesSeen = 0;
    for (const Segment& s : listSegments(jpeg)) {
        if (s.code != 0xC4)
            continue;
        size_t p = s.offset + 4;
        const size_t end = s.offset + 2 + s.length;
        while (p < end) {
            const int tcth = jpeg[p++];
            const HuffmanTable& t = (tcth >> 4) ? ac(tcth & 15) : dc(tcth & 15);
            ASSERT_NE(t.definition, nullptr);
            int count = 0;
            for (int l = 1; l <= 16; ++l) {
                EXPECT_EQ(t.definition->bits[l], jpeg[p + l - 1])
                    << "class/id " << tcth << " length " << l;
                count += jpeg[p + l - 1];
            }
            p += 16;
            ASSERT_EQ(t.definition->valueCount, count);
            EXPECT_EQ(std::memcmp(t.definition->huffVal, &jpeg[p], count), 0) << "class/id " << tcth;
            p += count;
            ++tablesSeen;
        }
    }
    EXPECT_EQ(tablesSeen, 4);
    EXPECT_EQ(dc(0).decode->maxLength, 9);
    EXPECT_EQ(dc(1).decode->maxLength, 11);
    EXPECT_EQ(ac(0).decode->maxLength, 16);
    EXPECT_EQ(ac(1).decode->maxLength, 16);
    for (int id = 2; id < tableIdCount; ++id) {
        EXPECT_EQ(dc(id).definition, nullptr);
        EXPECT_EQ(ac(id).definition, nullptr);
    }
}

TEST_F(HuffmanTest, DcDifferences)
{
    struct Case {
        int table;
        const char* bits;
        int32_t predictorBefore;
        int32_t predictorAfter;
    };
    const Case cases[] = {
        {0, "00", 37, 37},                      // category 0: unchanged
        {0, "111111110 00000000000", 0, -2047}, // category 11
        {0, "111111110 11111111111", 0, 2047},
        {0, "011 01", 10, 8}, // category 2, bits 01: -2
        {0, "011 10", 10, 12},
        {1, "11111111110 00000000000", 5, -2042}, // chrominance category 11
        {1, "01 1", -3, -2},                      // chrominance category 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        startBits(c.bits);
        d.dcPredictor = c.predictorBefore;
        EXPECT_EQ(decodeDc(d, dc(c.table)), c.predictorAfter);
        EXPECT_EQ(d.dcPredictor, c.predictorAfter);
        EXPECT_EQ(d.state.decodeStatus, 0);
    }
}

TEST_F(HuffmanTest, AcBlocks)
{
    struct Case {
        const char* name;
        int table;
        const char* bits;
        int32_t result;
        std::vector<std::pair<int, int32_t>> coefficients; // natural index, value
    };
    const Case cases[] = {
        {"EOB", 0, "1010", 0, {}},
        {"three ZRL then EOB", 0, "11111111001 11111111001 11111111001 1010", 0, {}},
        // 0x01 (code 00) +1 at zigzag 1, 0x02 (01) -2 at zigzag 2, EOB.
        {"two coefficients", 0, "00 1  01 01  1010", 0, {{1, 1}, {8, -2}}},
        // Run 3 then 0x01: zigzag 4 is natural 9.
        {"run of three", 0, "111010 0 1010", 0, {{9, -1}}},
        // Chrominance: 0x01 is code 01.
        {"chrominance", 1, "01 1 00", 0, {{1, 1}}},
        {"sixteen 1-bits", 0, "1111111111111111", 65, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startBits(c.bits);
        EXPECT_EQ(decodeAc32(d, block, ac(c.table)), c.result);
        if (c.result != 0)
            continue;
        int32_t expected[64] = {};
        expected[0] = 0x7777; // entry 0 is the caller's
        for (auto [index, value] : c.coefficients)
            expected[index] = value;
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(block[i], expected[i]) << "entry " << i;
    }
}

// The 16-bit form stores the same values and counts those outside the
// top-left 4 x 4 corner.
TEST_F(HuffmanTest, AcBlocksInThe16BitForm)
{
    struct Case {
        const char* name;
        const char* bits;
        int32_t result;
        std::vector<std::pair<int, int16_t>> coefficients; // natural index, value
    };
    const Case cases[] = {
        {"EOB", "1010", 0, {}},
        {"inside the corner", "00 1  01 01  111010 0  1010", 0, {{1, 1}, {8, -2}, {3, -1}}},
        // Run 13 (0xD1) reaches zigzag 14, natural 4: row 0, column 4.
        {"column 4", "11111111000 1  1010", 1, {{4, 1}}},
        // Run 9 (0x91) reaches zigzag 10, natural 32: row 4, column 0.
        {"row 4", "111111001 0  1010", 1, {{32, -1}}},
        // Category 10 (0x0A), the largest of the AC table: -1023 at zigzag 1,
        // then 0x01 at zigzag 62 (natural 55) and 63.
        {"large value and the last two",
         "1111111110000011 0000000000  11111111001 11111111001 11111111001 "
         "1111111010 1  00 0",
         2,
         {{1, -1023}, {naturalOrder[62], 1}, {63, -1}}},
        // Three ZRL bring k to 49; a run of 15 with a coefficient passes 63.
        {"run past the end", "11111111001 11111111001 11111111001 1111111111110101 1", 64, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startBits(c.bits);
        int16_t block16[64];
        for (int16_t& b : block16)
            b = 0x7777;
        const int32_t result = decodeAc16(d, block16, ac(0));
        EXPECT_EQ(result, c.result);
        if (result >= 64)
            continue;
        EXPECT_EQ(d.outsideCount, c.result);
        int16_t expected[64] = {};
        expected[0] = 0x7777; // entry 0 is the caller's
        for (auto [index, value] : c.coefficients)
            expected[index] = value;
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(block16[i], expected[i]) << "entry " << i;
    }
}

TEST_F(HuffmanTest, AcEdgesOfTheBlock)
{
    // 0x01 at zigzag 1, three ZRL (k = 50), run 12 + size 1 (0xC1) on
    // zigzag 62, and 0x01 on zigzag 63: the block ends without EOB.
    BitWriter w;
    w.putString("00 1");
    for (int i = 0; i < 3; ++i)
        w.putString("11111111001");
    w.putString("1111111010 1"); // 0xC1 (K.5), +1
    w.putString("00 0");         // 0x01, -1 at zigzag 63
    w.putString("00 1");         // next block's data: must stay unread
    start(w.finish());
    EXPECT_EQ(decodeAc32(d, block, ac(0)), 0);
    EXPECT_EQ(block[1], 1);
    EXPECT_EQ(block[naturalOrder[62]], 1);
    EXPECT_EQ(block[63], -1);
    EXPECT_EQ(receive(d, 3), 1); // the next block's "00 1" is still unread

    // Three ZRL bring k to 49; a run of 15 with a coefficient would pass 63.
    w = BitWriter{};
    for (int i = 0; i < 3; ++i)
        w.putString("11111111001");
    w.putString("1111111111110101 1"); // 0xF1
    start(w.finish());
    EXPECT_EQ(decodeAc32(d, block, ac(0)), 64);
}

TEST_F(HuffmanTest, MismatchedCodes)
{
    // Sixteen 1-bits match no AC code: status 2, then cleared by the failing
    // block decode.
    startBits("1111111111111111");
    EXPECT_EQ(decodeSymbol(d, ac(0)), 0);
    EXPECT_EQ(d.state.decodeStatus, statusHuffmanMismatch);
    EXPECT_EQ(d.reader.position, 4); // 0xFF 0x00 0xFF 0x00: all 16 bits taken

    // Nine 1-bits match no luminance DC code: the difference counts as 0 and
    // the pending status fails the AC decode of the same block.
    startBits("111111111 0000000");
    d.dcPredictor = 5;
    EXPECT_EQ(decodeDc(d, dc(0)), 5);
    EXPECT_EQ(d.state.decodeStatus, statusHuffmanMismatch);
    EXPECT_EQ(decodeAc32(d, block, ac(0)), 65);
    EXPECT_EQ(d.state.decodeStatus, 0);
}

TEST_F(HuffmanTest, ExhaustedDataFailsTheBlock)
{
    // After the data come 0xFF 0xD9 (read as an EOI) and zero bytes; the AC
    // decoder stops once the position has passed the end.
    start({0x00});
    EXPECT_EQ(decodeAc32(d, block, ac(0)), 65);
    EXPECT_GT(d.reader.position, d.reader.size);
}

// A DHT table as bytes: Tc/Th, BITS (lengths 1 to 16), then `values`
// symbols, counting up from `first`.
Bytes dhtTable(int tcth, std::vector<int> bits, int values = -1, int first = 0)
{
    Bytes table{static_cast<uint8_t>(tcth)};
    int count = 0;
    bits.resize(16, 0);
    for (int b : bits) {
        table.push_back(static_cast<uint8_t>(b));
        count += b;
    }
    for (int i = 0; i < (values < 0 ? count : values); ++i)
        table.push_back(static_cast<uint8_t>(first + i));
    return table;
}

// The reader over well-formed tables and every way a table can be malformed;
// it never reads beyond what it is given.
TEST(HuffmanDefinitionReader, TablesAreReadAndChecked)
{
    std::vector<int> full256(16, 0);
    full256[7] = 255; // 256 values: 255 codes of 8 bits and one of 9
    full256[8] = 1;
    std::vector<int> oversubscribed{1, 3};     // 1 code of length 1 leaves room for 2 of length 2
    std::vector<int> allOnesAtTheEnd{1, 1, 2}; // 0, 10, 110, 111: full, as libjpeg allows
    std::vector<int> long16(16, 1);            // one code of every length, the last 16 bits long
    struct Case {
        const char* name;
        Bytes table;
        int32_t available; // -1: the table's own size
        int32_t taken;     // 0: malformed
        int32_t tableClass, id;
    };
    const Case cases[] = {
        {"DC 0, one code", dhtTable(0x00, {1}), -1, 18, 0, 0},
        {"AC 1, 256 values", dhtTable(0x11, full256, 256, 0), -1, 17 + 256, 1, 1},
        {"no codes at all", dhtTable(0x10, {}), -1, 17, 1, 0},
        {"a full code, all-ones last", dhtTable(0x01, allOnesAtTheEnd), -1, 21, 0, 1},
        {"lengths up to 16", dhtTable(0x10, long16), -1, 33, 1, 0},
        {"DC categories up to 15", dhtTable(0x00, {0, 0, 0, 16}, 16, 0), -1, 33, 0, 0},
        {"more codes of a length than fit", dhtTable(0x00, oversubscribed), -1, 0, 0, 0},
        {"257 values", dhtTable(0x10, {0, 0, 0, 0, 0, 0, 0, 0, 255, 2}), -1, 0, 0, 0},
        {"DC category 16", dhtTable(0x00, {0, 0, 0, 0, 17}, 17, 0), -1, 0, 0, 0},
        {"class 2", dhtTable(0x20, {1}), -1, 0, 0, 0},
        {"slot 2", dhtTable(0x02, {1}), -1, 0, 0, 0},
        {"slot 3 of class 1", dhtTable(0x13, {1}), -1, 0, 0, 0},
        {"values cut short", dhtTable(0x10, {2, 1}), 19, 0, 0, 0},
        {"one value short", dhtTable(0x10, {1, 1}), 18, 0, 0, 0},
        {"values just whole", dhtTable(0x10, {1, 1}), 19, 19, 1, 0},
        {"BITS cut short", dhtTable(0x10, {1}), 16, 0, 0, 0},
        {"nothing", Bytes{}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t available = c.available < 0 ? static_cast<int32_t>(c.table.size()) : c.available;
        // Exactly the bytes allowed, in their own allocation: a read beyond
        // them is caught by the address sanitiser of the fuzz build.
        const Bytes bytes(c.table.begin(), c.table.begin() + available);
        HuffmanDefinition read{};
        EXPECT_EQ(readHuffmanDefinition(bytes.data(), available, read), c.taken);
        if (c.taken == 0)
            continue;
        EXPECT_EQ(read.tableClass, c.tableClass);
        EXPECT_EQ(read.id, c.id);
        int count = 0;
        for (int l = 1; l <= 16; ++l) {
            EXPECT_EQ(read.definition.bits[l], c.table[l]);
            count += c.table[l];
        }
        EXPECT_EQ(read.definition.valueCount, count);
        EXPECT_EQ(std::memcmp(read.definition.huffVal, &c.table[17], static_cast<size_t>(count)), 0);
    }
}

// A table built from its definition decodes its codes of every length, the
// longest 16 bits, and an own table's lookahead is built with it.
TEST_F(HuffmanTest, OwnTableDecodesEveryLength)
{
    std::vector<int> long16(16, 1);
    const Bytes bytes = dhtTable(0x10, long16, 16, 0x20);
    HuffmanDefinition read{};
    ASSERT_EQ(readHuffmanDefinition(bytes.data(), static_cast<int32_t>(bytes.size()), read), 33);
    static OwnAcTable own;
    buildOwnTable(own, read.definition);
    const HuffmanTable table{&own.definition, &own.decode};
    EXPECT_EQ(own.decode.maxLength, 16);
    EXPECT_EQ(own.lookahead.definition, &own.definition);
    // The code of length l is l - 1 1-bits and a 0-bit; sixteen 1-bits are
    // no code.
    for (int length = 1; length <= 16; ++length) {
        std::string bits(static_cast<size_t>(length - 1), '1');
        bits += '0';
        SCOPED_TRACE(bits);
        startBits(bits.c_str());
        EXPECT_EQ(decodeSymbol(d, table), 0x20 + length - 1);
        EXPECT_EQ(d.state.decodeStatus, 0);
    }
    startBits("1111111111111111");
    EXPECT_EQ(decodeSymbol(d, table), 0);
    EXPECT_EQ(d.state.decodeStatus, statusHuffmanMismatch);
}

} // namespace

namespace {

// The lookahead entries as the bit-serial decoder reads each 11-bit prefix,
// one prefix at a time: the definition of what buildLookahead fills.
void lookaheadByPrefix(const HuffmanSpec& definition, const HuffmanDecodeTable& decode, bool dc,
                       uint16_t symbol[lookaheadSize], int32_t coefficient[lookaheadSize])
{
    for (int32_t prefix = 0; prefix < lookaheadSize; ++prefix) {
        symbol[prefix] = lookaheadLonger;
        coefficient[prefix] = dc ? 0 : acGeneralStep << 8;
        int32_t length = 0, code = 0;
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
            symbol[prefix] = lookaheadMismatch;
            continue;
        }
        const int32_t value = definition.huffVal[j];
        symbol[prefix] = static_cast<uint16_t>((length << 8) | value);
        const int32_t step = dc ? 0 : (value >> 4) + 1;
        const int32_t category = dc ? value : value & 15;
        if (!dc && value == 0) {
            coefficient[prefix] = (acEndOfBlockStep << 8) | length;
            continue;
        }
        if (category > 15 || (!dc && category == 0) || length + category > lookaheadBits)
            continue;
        int32_t v = 0;
        if (category != 0)
            v = extendValue((prefix >> (lookaheadBits - length - category)) & ((1 << category) - 1),
                            category);
        coefficient[prefix] = static_cast<int32_t>(static_cast<uint32_t>(v) << 16) | (step << 8) |
                              (length + category);
    }
}

// The lookahead built code by code holds the prefix-by-prefix entries, for
// the built-in tables and for random definitions: complete, incomplete and
// over-full code sets, symbols of any value, both classes.
TEST(HuffmanLookahead, FilledByCodeAsReadPrefixByPrefix)
{
    std::vector<std::pair<HuffmanSpec, bool>> definitions;
    auto d = makeDecoder();
    for (int id = 0; id < 2; ++id) {
        definitions.push_back({*d->tables.dcTables[id].definition, true});
        definitions.push_back({*d->tables.acTables[id].definition, false});
    }
    Random r{2024};
    for (int trial = 0; trial < 600; ++trial) {
        HuffmanSpec definition{};
        const int shape = trial % 3;
        int count = 0;
        for (int l = 1; l <= 16; ++l) {
            int n = shape == 0 ? r.in(0, 3) : shape == 1 ? r.in(0, 1 << (l < 5 ? l : 5)) : r.in(0, 12);
            n = n > 256 - count ? 256 - count : n;
            definition.bits[l] = static_cast<uint8_t>(n);
            count += n;
        }
        definition.valueCount = count;
        for (int i = 0; i < count; ++i)
            definition.huffVal[i] = static_cast<uint8_t>(trial % 2 ? r.in(0, 255) : r.in(0, 17));
        definitions.push_back({definition, trial % 4 == 0});
    }
    static HuffmanLookahead built;
    static uint16_t symbol[lookaheadSize];
    static int32_t coefficient[lookaheadSize];
    for (size_t i = 0; i < definitions.size(); ++i) {
        const auto& [definition, dc] = definitions[i];
        HuffmanDecodeTable decode{};
        buildDecodeTable(definition, decode);
        buildLookahead(definition, decode, dc, built);
        lookaheadByPrefix(definition, decode, dc, symbol, coefficient);
        for (int p = 0; p < lookaheadSize; ++p) {
            ASSERT_EQ(built.symbol[p], symbol[p]) << "definition " << i << ", prefix " << p;
            ASSERT_EQ(built.coefficient[p], coefficient[p]) << "definition " << i << ", prefix " << p;
        }
    }
}

} // namespace
