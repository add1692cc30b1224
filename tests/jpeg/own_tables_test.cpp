// Frames with Huffman tables of their own: a frame is decoded with the
// tables it defines, slot by slot, and with the built-in tables when it
// defines none, only the standard ones, malformed ones, or tables that do
// not decode it; own tables change and come back from frame to frame.

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "jpeg/decoder.h"
#include "jpeg_test_support.h"

using namespace kv::jpeg;

namespace {

DecodeOutcome decode(JpegDecoder& d, const Bytes& jpeg, GuardedOutput& out)
{
    int32_t size = -1;
    return decodeInto(d, jpeg, out.data(), &size);
}

void expectOraclePlanes(const GuardedOutput& out, const Bytes& oracleFrame)
{
    Planes expected;
    ASSERT_TRUE(referencePlanes(oracleFrame, expected));
    const Planes actual =
        planesFromOutput(out.bytes.data() + GuardedOutput::guard, expected.width, expected.height);
    EXPECT_TRUE(actual.y == expected.y && actual.cb == expected.cb && actual.cr == expected.cr)
        << "planes differ from libjpeg-turbo's";
}

// `frame` without its DHT segments, with `tables` (whole segments) put in
// front of its first SOS.
Bytes withTables(const Bytes& frame, const Bytes& tables)
{
    Bytes out;
    size_t copied = 0;
    for (const Segment& s : listSegments(frame)) {
        if (s.code == 0xC4 || s.code == 0xDA) {
            out.insert(out.end(), frame.begin() + static_cast<long>(copied),
                       frame.begin() + static_cast<long>(s.offset));
            copied = s.code == 0xDA ? s.offset : s.offset + 2 + s.length;
        }
        if (s.code == 0xDA)
            out.insert(out.end(), tables.begin(), tables.end());
    }
    out.insert(out.end(), frame.begin() + static_cast<long>(copied), frame.end());
    return out;
}

// The DHT segments of a frame, whole; with `slot` >= 0 only those of that Th.
Bytes tableSegments(const Bytes& frame, int slot = -1)
{
    Bytes tables;
    for (const Segment& s : listSegments(frame))
        if (s.code == 0xC4 && (slot < 0 || (frame[s.offset + 4] & 15) == slot))
            tables.insert(tables.end(), frame.begin() + static_cast<long>(s.offset),
                          frame.begin() + static_cast<long>(s.offset + 2 + s.length));
    return tables;
}

// A picture coded with tables made for it.
Bytes ownTablesFrame(Pattern pattern, int width, int height, EncodeSettings settings = {})
{
    return transcodeTables(encodeJpeg(makeImage(pattern, width, height), settings), true);
}

class OwnTablesTest : public DecoderTest {};

// A frame coded with the standard tables whose segments say otherwise
// decodes as coded.
TEST_F(OwnTablesTest, FramesWhoseTablesDoNotDecodeThemFallBackToTheBuiltInOnes)
{
    const Bytes standard = encodeJpeg(makeImage(Pattern::photo, 64, 48), {});
    const Bytes other = ownTablesFrame(Pattern::noise, 48, 32);
    Bytes malformed = tableSegments(other);
    malformed[5] = 3; // three codes of one bit
    const struct {
        const char* name;
        Bytes frame;
    } cases[] = {
        {"another frame's tables", withTables(standard, tableSegments(other))},
        {"malformed tables", withTables(standard, malformed)},
        {"a table segment cut short",
         withTables(standard, Bytes{0xFF, 0xC4, 0x00, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00})},
    };
    for (int32_t fastPath = 0; fastPath < 2; ++fastPath)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fastPath ? " (fast path)" : ""));
            useKernels(d, fastPath, 0);
            GuardedOutput withOwn, asCoded;
            EXPECT_EQ(decode(d, c.frame, withOwn), DecodeOutcome::decoded);
            EXPECT_EQ(decode(d, standard, asCoded), DecodeOutcome::decoded);
            EXPECT_EQ(withOwn.bytes, asCoded.bytes);
            useKernels(d, 0, 0);
        }
}

TEST_F(OwnTablesTest, SlotsWithoutAnOwnTableKeepTheBuiltInOne)
{
    const Bytes standard = encodeJpeg(makeImage(Pattern::edges, 80, 48), {.quality = 90});
    const Bytes coded =
        transcodeTables(standard, false, ownTablesFrame(Pattern::edges, 80, 48, {.quality = 90}));
    ASSERT_FALSE(coded.empty());
    // Slot 1's tables are the standard ones: without their segments the
    // frame still names slot 1 for its chroma.
    const Bytes slotZeroOnly = withTables(coded, tableSegments(coded, 0));
    ASSERT_NE(tableSegments(slotZeroOnly), tableSegments(standard, 0));
    GuardedOutput out;
    EXPECT_EQ(decode(d, slotZeroOnly, out), DecodeOutcome::decoded);
    expectOraclePlanes(out, coded);
}

// The tables of several DHT segments as one segment holding them all, in
// their order.
Bytes oneSegment(const Bytes& segments)
{
    Bytes bodies;
    for (size_t at = 0; at + 4 <= segments.size();) {
        const size_t length = (size_t(segments[at + 2]) << 8) | segments[at + 3];
        bodies.insert(bodies.end(), segments.begin() + long(at + 4),
                      segments.begin() + long(at + 2 + length));
        at += 2 + length;
    }
    Bytes segment = {0xFF, 0xC4, uint8_t((bodies.size() + 2) >> 8), uint8_t(bodies.size() + 2)};
    segment.insert(segment.end(), bodies.begin(), bodies.end());
    return segment;
}

// Own luma tables followed by the standard chroma ones: every table the
// frame defines counts, not only the last segment's or the last of a
// segment, whether they come in a segment each (as libjpeg writes them) or
// all in one.
TEST_F(OwnTablesTest, OwnLumaTablesBeforeStandardChromaTablesDecodeAsCoded)
{
    const Bytes standard = encodeJpeg(makeImage(Pattern::photo, 79, 40), {.quality = 85});
    const Bytes coded =
        transcodeTables(standard, false, ownTablesFrame(Pattern::photo, 79, 40, {.quality = 85}));
    ASSERT_FALSE(coded.empty());
    const Bytes segments = tableSegments(coded);
    // Slot 0's own tables come first, the standard slot 1 tables last.
    ASSERT_EQ(tableSegments(coded, 1), tableSegments(standard, 1));
    ASSERT_EQ(segments.size(), tableSegments(coded, 0).size() + tableSegments(coded, 1).size());
    ASSERT_EQ(Bytes(segments.end() - long(tableSegments(coded, 1).size()), segments.end()),
              tableSegments(coded, 1));
    const Bytes slotZeroOnly = withTables(coded, tableSegments(coded, 0));
    const struct {
        const char* name;
        Bytes frame;
    } cases[] = {
        {"a segment each", coded},
        {"one segment", withTables(coded, oneSegment(segments))},
    };
    for (int32_t fastPath = 0; fastPath < 2; ++fastPath) {
        useKernels(d, fastPath, 0);
        GuardedOutput expected;
        ASSERT_EQ(decode(d, slotZeroOnly, expected), DecodeOutcome::decoded);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fastPath ? " (fast path)" : ""));
            GuardedOutput out;
            ASSERT_EQ(decode(d, c.frame, out), DecodeOutcome::decoded);
            if (!fastPath)
                expectOraclePlanes(out, coded);
            EXPECT_TRUE(out.bytes == expected.bytes);
        }
    }
    useKernels(d, 0, 0);
}

// A frame that fails with its own tables and with the built-in ones too is
// answered with why its own tables failed: here a malformed segment after
// good ones (the built-in pass, which looks at no table, fails otherwise).
TEST_F(OwnTablesTest, AFrameFailingEitherWayGivesItsOwnTablesReason)
{
    const Bytes own = ownTablesFrame(Pattern::noise, 64, 48);
    Bytes malformed = tableSegments(own, 1);
    malformed.resize(4 + 17 + 12);
    malformed[2] = 0;
    malformed[3] = uint8_t(malformed.size() - 2);
    malformed[4] = 0x01; // DC, slot 1
    std::fill(malformed.begin() + 5, malformed.begin() + 21, 0);
    malformed[5] = 3; // three codes of one bit
    Bytes tables = tableSegments(own);
    tables.insert(tables.end(), malformed.begin(), malformed.end());
    const Bytes frame = withTables(own, tables);
    for (int32_t fastPath = 0; fastPath < 2; ++fastPath) {
        SCOPED_TRACE(fastPath ? "fast path" : "reference path");
        useKernels(d, fastPath, 0);
        GuardedOutput out;
        EXPECT_EQ(decode(d, frame, out), DecodeOutcome::badTables);
        // The built-in tables alone fail otherwise on it.
        GuardedOutput builtin;
        const DecodeOutcome alone = decode(d, withTables(own, {}), builtin);
        EXPECT_NE(alone, DecodeOutcome::decoded);
        EXPECT_NE(alone, DecodeOutcome::badTables);
    }
    useKernels(d, 0, 0);
}

TEST_F(OwnTablesTest, MalformedOwnTablesRefuseTheFrame)
{
    const Bytes own = ownTablesFrame(Pattern::photo, 64, 48);
    Bytes oversubscribed = tableSegments(own);
    oversubscribed[5] = 3;
    Bytes dcCategory16 = tableSegments(own);
    // The DC 0 table's first value; its segment comes first.
    dcCategory16[4 + 17] = 16;
    const Bytes cases[] = {withTables(own, oversubscribed), withTables(own, dcCategory16)};
    for (const Bytes& frame : cases) {
        GuardedOutput out;
        EXPECT_NE(decode(d, frame, out), DecodeOutcome::decoded);
    }
    // A frame that fails either way returns what it returned before.
    const Bytes cut(own.begin(), own.begin() + static_cast<long>(own.size() / 2));
    GuardedOutput out;
    EXPECT_EQ(decode(d, cut, out), DecodeOutcome::cutShort);
}

TEST_F(OwnTablesTest, TablesChangeAndComeBackFromFrameToFrame)
{
    const Bytes a = ownTablesFrame(Pattern::photo, 64, 48);
    const Bytes b = ownTablesFrame(Pattern::noise, 64, 48, {.quality = 95, .restartMcus = 2});
    const Bytes c = ownTablesFrame(Pattern::edges, 48, 32, {.separateScans = true});
    const Bytes standard = encodeJpeg(makeImage(Pattern::gradient, 64, 48), {});
    ASSERT_NE(tableSegments(a), tableSegments(b));
    for (int32_t fastPath = 0; fastPath < 2; ++fastPath) {
        useKernels(d, fastPath, 0);
        for (const Bytes* frame : {&a, &a, &b, &a, &standard, &c, &b, &standard, &c}) {
            SCOPED_TRACE(std::string(fastPath ? "fast path, " : "") + "frame " +
                         (frame == &a   ? "a"
                          : frame == &b ? "b"
                          : frame == &c ? "c"
                                        : "standard"));
            GuardedOutput out;
            ASSERT_EQ(decode(d, *frame, out), DecodeOutcome::decoded);
            EXPECT_TRUE(out.guardsIntact());
            if (!fastPath)
                expectOraclePlanes(out, *frame);
        }
        useKernels(d, 0, 0);
    }
}

TEST_F(OwnTablesTest, TheSecondPassStartsFromTheStateTheFirstStartedFrom)
{
    // The luma scan decodes with the built-in tables; the chroma scans need
    // their own. The frame keeps the quantisation tables the previous frame
    // left, and after its luma scan redefines table 0, which no later scan
    // uses: the first pass reads that DQT before it fails, and the second
    // must still decode the luma with the table the frame found.
    const Image image = makeImage(Pattern::photo, 48, 32);
    const Bytes separate = encodeJpeg(image, {.separateScans = true});
    const Bytes coded = transcodeTables(separate, false, transcodeTables(separate, true), 1, true);
    ASSERT_FALSE(coded.empty());
    Bytes laterTable = {0xFF, 0xDB, 0x00, 0x43, 0x00};
    laterTable.resize(laterTable.size() + 64, 1);
    // Without its DQT segments (all ahead of its first scan) ...
    Bytes frame;
    size_t copied = 0;
    for (const Segment& s : listSegments(coded))
        if (s.code == 0xDB) {
            frame.insert(frame.end(), coded.begin() + static_cast<long>(copied),
                         coded.begin() + static_cast<long>(s.offset));
            copied = s.offset + 2 + s.length;
        }
    // ... and with the later table ahead of its second scan.
    const uint8_t sos[] = {0xFF, 0xDA};
    const auto secondScan =
        std::search(coded.begin() + static_cast<long>(segmentOffset(coded, 0xDA)) + 2, coded.end(),
                    std::begin(sos), std::end(sos));
    ASSERT_NE(secondScan, coded.end());
    frame.insert(frame.end(), coded.begin() + static_cast<long>(copied), secondScan);
    frame.insert(frame.end(), laterTable.begin(), laterTable.end());
    frame.insert(frame.end(), secondScan, coded.end());
    for (int32_t fastPath = 0; fastPath < 2; ++fastPath) {
        SCOPED_TRACE(fastPath ? "fast path" : "reference path");
        useKernels(d, fastPath, 0);
        GuardedOutput asCoded, relying;
        ASSERT_EQ(decode(d, coded, asCoded), DecodeOutcome::decoded);
        if (!fastPath)
            expectOraclePlanes(asCoded, coded);
        ASSERT_EQ(decode(d, frame, relying), DecodeOutcome::decoded);
        EXPECT_TRUE(relying.bytes == asCoded.bytes)
            << "decoded under the table the first pass met later";
        useKernels(d, 0, 0);
    }
}

} // namespace
