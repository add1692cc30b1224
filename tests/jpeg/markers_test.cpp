// Marker reading and dispatch, segment parsing, the plane geometry and the
// resynchronisation search.

#include "jpeg/decode_state.h"
#include "jpeg/decoder.h"
#include "jpeg/markers.h"
#include "jpeg/records.h"
#include "jpeg/stream_reader.h"
#include "jpeg_test_support.h"

using namespace kv::jpeg;

namespace {

// Feeds hand-built marker bytes straight to the marker reader. The decoder is made afresh for each
// test, but within a test the frame header, scan header, quantisation tables and restart interval
// outlive a call of start, so a later stream can build on the headers of an earlier one.
class MarkerTest : public DecoderTest {
protected:
    // The reader works on these bytes through a raw pointer, so they have to stay alive and
    // unmoved until the reading is done.
    Bytes source;
    void start(Bytes bytes)
    {
        // The move comes first: the pointer and size handed to the reader must be those of the
        // member, not of the argument that dies on return.
        source = std::move(bytes);
        setSource(d.reader, source.data(), static_cast<int32_t>(source.size()));
        resetDecodeState(d.state);
    }
};

// Only 0 to 2 tables fit this scheme: from table 2 on the values pass 255 and would wrap, and from
// four tables on the length no longer fits its low byte. Two tables give a length of 2 + 130 =
// 132.
Bytes dqtSegment(int tables)
{
    // 8-bit tables; table t holds t * 100 + zigzag position.
    Bytes b = {0xFF, 0xDB, 0x00, static_cast<uint8_t>(2 + 65 * tables)};
    for (int t = 0; t < tables; ++t) {
        // Pq in the high four bits stays 0 (8-bit steps); Tq in the low four is the slot.
        b.push_back(static_cast<uint8_t>(t));
        for (int k = 0; k < 64; ++k)
            b.push_back(static_cast<uint8_t>(t * 100 + k));
    }
    return b;
}

// Builds what it is given without checking it, so that tests can also make headers the decoder
// must refuse. The component count comes from the number of bytes, which therefore has to be a
// multiple of three.
Bytes sof0(int width, int height, const Bytes& components /* id, HV, Tq triplets */)
{
    // The length counts itself but not the marker: 8 + 9 = 17 for three components. Height
    // precedes width, and the sample precision is byte 4, which the precision case below
    // overwrites.
    Bytes b = {0xFF,
               0xC0,
               0x00,
               static_cast<uint8_t>(8 + components.size()),
               8,
               static_cast<uint8_t>(height >> 8),
               static_cast<uint8_t>(height),
               static_cast<uint8_t>(width >> 8),
               static_cast<uint8_t>(width),
               static_cast<uint8_t>(components.size() / 3)};
    b.insert(b.end(), components.begin(), components.end());
    return b;
}

// Like sof0, takes bad component lists as they are. The length is 6 plus two bytes a component, so
// 12 for a full 4:2:0 scan.
Bytes sos(const Bytes& components /* id, TdTa pairs */)
{
    Bytes b = {0xFF, 0xDA, 0x00, static_cast<uint8_t>(6 + components.size()),
               static_cast<uint8_t>(components.size() / 2)};
    b.insert(b.end(), components.begin(), components.end());
    // Spectral selection 0 to 63 and no successive approximation, the values a baseline scan
    // carries.
    b.insert(b.end(), {0, 63, 0});
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Luma is sampled 2 x 2 and uses quantisation table 0; both chroma components are 1 x 1 and use
// table 1. A scan of all three thus needs dqtSegment(2) ahead of it.
const Bytes yuv420 = {1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};

// The frame's geometry must not depend on the scan, while the scan's does. With three components
// an MCU covers 16 x 16 pixels, so 320 x 240 gives 20 x 15. With one component an MCU is a single
// 8 x 8 block of that plane: 40 x 30 for Y, and 20 x 15 for the 160 x 120 Cb plane.
TEST_F(MarkerTest, FrameAndScanGeometry)
{
    struct Case {
        Bytes scan;
        int32_t mcusPerRow, mcuRows;
    };
    const Case cases[] = {
        {{1, 0x00, 2, 0x11, 3, 0x11}, 20, 15},
        {{1, 0x00}, 40, 30},
        {{2, 0x11}, 20, 15},
    };
    for (const Case& c : cases) {
        start(concat({{0xFF, 0xD8}, dqtSegment(2), sof0(320, 240, yuv420), sos(c.scan), {0x12}}));
        ASSERT_EQ(readMarkers(d), DecodeOutcome::decoded);
        const FrameHeader& f = d.frame;
        EXPECT_EQ(f.mcusPerRow, 20);
        EXPECT_EQ(f.mcuRows, 15);
        EXPECT_EQ(f.planeOffset[1], 0);
        // Plane arrays are indexed by component identifier, from 1. Y takes 320 x 240 = 76800
        // bytes, and each chroma plane 160 x 120 = 19200, which puts Cr at 96000 and the end at
        // 115200.
        EXPECT_EQ(f.planeOffset[2], 76800);
        EXPECT_EQ(f.planeOffset[3], 96000);
        EXPECT_EQ(f.compWidth[2], 160);
        EXPECT_EQ(f.compHeight[2], 120);
        EXPECT_EQ(d.state.decodedSize, 115200);
        EXPECT_EQ(d.scan.mcusPerRow, c.mcusPerRow);
        EXPECT_EQ(d.scan.mcuRows, c.mcuRows);
        EXPECT_EQ(d.state.mcuTotal, c.mcusPerRow * c.mcuRows);
        // The first data byte is pushed back for the entropy decoder.
        EXPECT_EQ(d.reader.bitIndex, 7);
        EXPECT_EQ(d.reader.bitBuffer, 0x12u);
    }
}

// Chroma sizes round up: 17 x 9 gives 9 x 5. Y fills 153 bytes and Cb 45, so Cr starts at 198. The
// planes are packed at the image's own size, although the 2 x 1 MCUs cover 32 x 16 pixels.
TEST_F(MarkerTest, OddSizesRoundPlanesUp)
{
    start(concat({dqtSegment(2), sof0(17, 9, yuv420)}));
    ASSERT_EQ(readMarkers(d), DecodeOutcome::decoded);
    const FrameHeader& f = d.frame;
    EXPECT_EQ(f.compWidth[1], 17);
    EXPECT_EQ(f.compHeight[1], 9);
    EXPECT_EQ(f.compWidth[3], 9);
    EXPECT_EQ(f.compHeight[3], 5);
    EXPECT_EQ(f.planeOffset[2], 153);
    EXPECT_EQ(f.planeOffset[3], 198);
    EXPECT_EQ(f.mcusPerRow, 2);
    EXPECT_EQ(f.mcuRows, 1);
}

// A height of 0 in the frame header leaves the MCU total unknown, shown as -1, until a DNL segment
// brings the line count.
TEST_F(MarkerTest, LinesFromDnl)
{
    start(concat({dqtSegment(2), sof0(64, 0, yuv420), sos({1, 0x00, 2, 0x11, 3, 0x11}), {0x12}}));
    ASSERT_EQ(readMarkers(d), DecodeOutcome::decoded);
    EXPECT_EQ(d.state.mcuTotal, -1);
    // DNL with 0x0020 = 32 lines, in a stream of its own. The total of 8 comes from the kept
    // headers: 64 / 16 = 4 MCUs a row times 32 / 16 = 2 rows.
    start({0xFF, 0xDC, 0x00, 0x04, 0x00, 0x20});
    ASSERT_EQ(readMarkers(d), DecodeOutcome::decoded);
    EXPECT_EQ(d.frame.height, 32);
    EXPECT_EQ(d.state.mcuTotal, 8);
    EXPECT_EQ(d.frame.planeOffset[2], 64 * 32);
}

TEST_F(MarkerTest, QuantisationTables)
{
    // Two 8-bit tables back to back, stored in natural order.
    start(concat({dqtSegment(2), {0xFF, 0xD9}}));
    ASSERT_GE(readMarker(d), 0);
    EXPECT_EQ(d.reader.position, 4 + 130); // on the 0xFF of the next marker
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 64; ++k)
            ASSERT_EQ(d.tables.referenceQuant[t]->steps[naturalOrder[k]], t * 100 + k);

    // A 16-bit table: Pq/Tq 0x11, 128 bytes of big-endian values.
    Bytes wide = {0xFF, 0xDB, 0x00, 131, 0x11};
    // High and low bytes differ, so swapped bytes would show: position 1 holds 01 02, which must
    // read as 258.
    for (int k = 0; k < 64; ++k)
        wide.insert(wide.end(), {static_cast<uint8_t>(k), static_cast<uint8_t>(k + 1)});
    start(wide);
    readMarker(d);
    for (int k = 0; k < 64; ++k)
        ASSERT_EQ(d.tables.referenceQuant[1]->steps[naturalOrder[k]], (k << 8) | (k + 1));

    // Pq 2 ends the segment at once; table 1 stays as it was.
    start({0xFF, 0xDB, 0x00, 67, 0x21, 9, 9, 9});
    readMarker(d);
    // Two marker bytes, two length bytes and the Pq/Tq byte are consumed; the 9s after them are
    // not taken as steps.
    EXPECT_EQ(d.reader.position, 5);
    // The first step of the 16-bit table above, bytes 00 01.
    EXPECT_EQ(d.tables.referenceQuant[1]->steps[0], 1);
}

// On the fast path a DQT segment builds the 16-bit form only, each step's
// low 16 bits read as a signed number.
TEST_F(MarkerTest, QuantisationTablesInTheFastForm)
{
    // The path has to be chosen before the segment is read, because the table's form is settled
    // during parsing.
    useKernels(d, 1, 0);
    start(concat({dqtSegment(1), {0xFF, 0xD9}}));
    readMarker(d);
    ASSERT_NE(d.tables.fastQuant[0], nullptr);
    EXPECT_EQ(d.tables.referenceQuant[0], nullptr);
    for (int k = 0; k < 64; ++k)
        ASSERT_EQ(d.tables.fastQuant[0][naturalOrder[k]], k);

    // Values around the sign change: 0x7FFF stays 32767, while 0x8000 becomes -32768 and 0xFFFF
    // becomes -1.
    const uint16_t steps[] = {0x0001, 0x7FFF, 0x8000, 0xFFFF};
    Bytes wide = {0xFF, 0xDB, 0x00, 131, 0x12};
    for (int k = 0; k < 64; ++k)
        wide.insert(wide.end(),
                    {static_cast<uint8_t>(steps[k % 4] >> 8), static_cast<uint8_t>(steps[k % 4])});
    start(wide);
    readMarker(d);
    // Going back to the reference path after parsing neither drops the fast table nor makes a
    // reference one.
    useKernels(d, 0, 0);
    ASSERT_NE(d.tables.fastQuant[2], nullptr);
    EXPECT_EQ(d.tables.referenceQuant[2], nullptr);
    for (int k = 0; k < 64; ++k)
        ASSERT_EQ(d.tables.fastQuant[2][naturalOrder[k]], static_cast<int16_t>(steps[k % 4])) << k;
}

TEST_F(MarkerTest, SegmentsAreSkippedByTheirLength)
{
    Bytes app0 = {0xFF, 0xE0, 0x00, 16};
    // The length of 16 includes its own two bytes but not the marker's, so the whole segment is 18
    // bytes and 0x77 is the next byte to read.
    app0.resize(2 + 16, 0xAA);
    start(concat({app0, {0x77}}));
    EXPECT_EQ(readMarker(d), 0xE0);
    EXPECT_EQ(d.reader.position, 18);

    // A length below 2 moves back, but never before the marker's own bytes.
    start({0xFF, 0xFE, 0x00, 0x00, 0x55});
    EXPECT_EQ(readMarker(d), 0xFE);
    // After the length field the reader stands at 4; a length of 0 moves it by 0 - 2, back to 2.
    EXPECT_EQ(d.reader.position, 2);
}

TEST_F(MarkerTest, RestartIntervalLastsUntilReplacedOrANewImage)
{
    start({0xFF, 0xDD, 0x00, 0x04, 0x00, 10});
    readMarkers(d);
    EXPECT_EQ(d.frame.restartInterval, 10);
    // EOI alone does not clear the interval; below, a DRI of 0 and an SOI both do.
    start({0xFF, 0xD9});
    readMarkers(d);
    EXPECT_EQ(d.frame.restartInterval, 10);
    start({0xFF, 0xDD, 0x00, 0x04, 0x00, 0});
    readMarkers(d);
    EXPECT_EQ(d.frame.restartInterval, 0);
    // A new image starts without one: a frame that has no DRI must not
    // inherit the previous frame's interval.
    start({0xFF, 0xDD, 0x00, 0x04, 0x00, 10});
    readMarkers(d);
    start({0xFF, 0xD8, 0xFF, 0xD9});
    readMarkers(d);
    EXPECT_EQ(d.frame.restartInterval, 0);
}

// A result of -1 means that no marker was found. In these rows that and EOI both close the image,
// while SOI leaves it open.
TEST_F(MarkerTest, MarkerReading)
{
    struct Case {
        Bytes bytes;
        int32_t result;
        // May lie beyond the source: a lone 0xFF leaves it at 3, so it is no index that can be
        // used without a check.
        int32_t position;
        int32_t imageClosed;
        int32_t status;
    };
    const Case cases[] = {
        {{0xFF, 0xD8}, 0xD8, 2, 0, 0},
        {{0xFF, 0xFF, 0xD8}, 0xD8, 3, 0, 0},             // fill byte ahead of the code
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xD8}, 0xD8, 5, 0, 0}, // even and odd runs alike
        {{0xFF, 0xFF, 0xFF, 0xD8}, 0xD8, 4, 0, 0},
        {{0x00, 0xFF, 0xD8}, -1, 1, 1, 0}, // not a marker: pushed back
        {{0xFF, 0x00}, -1, 2, 1, 0},       // stuffed data byte
        {{0xFF}, 0xD9, 3, 1, 0},           // lone 0xFF at the end: EOI
        {{0xFF, 0xFF}, 0xD9, 4, 1, 0},
        {{0xFF, 0x12}, -1, 2, 1, 4}, // code below 0xC0
        {{}, -1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        start(c.bytes);
        EXPECT_EQ(readMarker(d), c.result);
        EXPECT_EQ(d.reader.position, c.position);
        EXPECT_EQ(d.state.imageClosed, c.imageClosed);
        EXPECT_EQ(d.state.decodeStatus, c.status);
    }
    // A run of markers that begins with a broken one says so.
    start({0xFF, 0x12});
    EXPECT_EQ(readMarkers(d), DecodeOutcome::markerError);
    // The pair 0xFF 0x00 stands for a data byte of 0xFF, and that byte is what the entropy decoder
    // must find waiting.
    start({0xFF, 0x00, 0x01});
    readMarker(d);
    EXPECT_EQ(d.reader.bitIndex, 7);
    EXPECT_EQ(d.reader.bitBuffer, 0xFFu);
    // No data at all: the run of markers ends before any header.
    start({});
    EXPECT_EQ(readMarkers(d), DecodeOutcome::cutInHeaders);
}

// The search passes over stuffed bytes and other markers, and stops just after an RSTn, whose
// number it records: 0xD5 gives 5.
TEST_F(MarkerTest, Resynchronisation)
{
    struct Case {
        Bytes bytes;
        int32_t restartsActive;
        int32_t skipBlocks;
        int32_t foundRestart;
        int32_t position;
    };
    const Case cases[] = {
        {{0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD5, 0x56}, 1, 1, 5, 6},
        {{0xFF, 0xFF, 0xD5}, 1, 1, 5, 3},       // fill byte ahead of RST5
        {{0x12, 0xFF, 0xD9, 0xFF}, 1, 0, 0, 4}, // no RSTn: reads to the end
        {{0xFF, 0xD2}, 0, 0, 0, 0},             // without restarts: nothing
    };
    for (const Case& c : cases) {
        start(c.bytes);
        d.scan.scanComponentCount = 2;
        // Non-zero predictors of opposite sign make a reset visible in both components; they go to
        // 0 only when a restart marker was found.
        d.scan.dcPredictors[0] = 7;
        d.scan.dcPredictors[1] = -7;
        d.reader.restartsActive = c.restartsActive;
        resynchronise(d);
        EXPECT_EQ(d.reader.skipBlocks, c.skipBlocks);
        EXPECT_EQ(d.state.foundRestart, c.foundRestart);
        EXPECT_EQ(d.reader.position, c.position);
        const int32_t predictor = c.skipBlocks ? 0 : 7;
        EXPECT_EQ(d.scan.dcPredictors[0], predictor);
        EXPECT_EQ(d.scan.dcPredictors[1], -predictor);
    }
}

// Headers beyond the decoder's limits are refused and do not replace the
// records; each case follows a valid header.
TEST_F(MarkerTest, HeadersBeyondTheLimitsAreRefused)
{
    using O = DecodeOutcome;
    struct Case {
        const char* name;
        Bytes header;
        DecodeOutcome why;
    };
    // The SOF1 to SOF15 entries have empty bodies, so the marker code alone must bring the
    // refusal. 641 x 480 needs 307680 + 2 x 77040 = 461760 bytes, against 460800 for 640 x 480.
    // The DNL entry asks for 16383 lines at the width of the valid frame read before it.
    const Case cases[] = {
        {"five components", sof0(64, 64, {0, 0x11, 0, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0, 1, 0x11, 0}),
         O::components},
        {"no components", sof0(64, 64, {}), O::components},
        {"identifier 4", sof0(64, 64, {1, 0x22, 0, 2, 0x11, 1, 4, 0x11, 1}), O::components},
        {"repeated identifier", sof0(64, 64, {1, 0x22, 0, 1, 0x11, 1}), O::components},
        {"sampling 0", sof0(64, 64, {1, 0x20, 0, 2, 0x11, 1, 3, 0x11, 1}), O::sampling},
        {"sampling 5", sof0(64, 64, {1, 0x51, 0, 2, 0x11, 1, 3, 0x11, 1}), O::sampling},
        {"width 0", sof0(0, 64, yuv420), O::tooLarge},
        {"planes too large", sof0(641, 480, yuv420), O::tooLarge},
        {"precision 12",
         [] {
             Bytes b = sof0(64, 64, yuv420);
             b[4] = 12;
             return b;
         }(),
         O::precision},
        {"SOF1", {0xFF, 0xC1, 0x00, 0x02}, O::notBaseline},
        {"SOF2", {0xFF, 0xC2, 0x00, 0x02}, O::notBaseline},
        {"SOF3", {0xFF, 0xC3, 0x00, 0x02}, O::notBaseline},
        {"SOF5", {0xFF, 0xC5, 0x00, 0x02}, O::notBaseline},
        {"SOF9", {0xFF, 0xC9, 0x00, 0x02}, O::notBaseline},
        {"SOF15", {0xFF, 0xCF, 0x00, 0x02}, O::notBaseline},
        {"scan of no components", sos({}), O::scanHeader},
        {"scan of five components", sos({1, 0, 2, 0x11, 3, 0x11, 1, 0, 2, 0}), O::scanHeader},
        {"scan names a missing component", sos({1, 0x00, 0, 0x11}), O::scanHeader},
        {"scan names identifier 9", sos({9, 0x00}), O::scanHeader},
        {"scan repeats a component", sos({1, 0x00, 1, 0x00}), O::scanHeader},
        {"DC table 2", sos({1, 0x20, 2, 0x11, 3, 0x11}), O::scanHeader},
        {"AC table 2", sos({1, 0x02, 2, 0x11, 3, 0x11}), O::scanHeader},
        {"planes too large after DNL", {0xFF, 0xDC, 0x00, 0x04, 0x3F, 0xFF}, O::tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(concat({dqtSegment(2), sof0(64, 48, yuv420), sos({1, 0x00, 2, 0x11, 3, 0x11}), {0x12}}));
        ASSERT_EQ(readMarkers(d), DecodeOutcome::decoded);
        // A copy, not a reference, or the checks below would compare the header with itself.
        const FrameHeader frameBefore = d.frame;
        const int32_t scanCountBefore = d.scan.scanComponentCount;
        start(c.header);
        EXPECT_EQ(readMarkers(d), c.why);
        EXPECT_EQ(d.frame.width, frameBefore.width);
        EXPECT_EQ(d.frame.height, frameBefore.height);
        EXPECT_EQ(d.frame.planeOffset[3], frameBefore.planeOffset[3]);
        EXPECT_EQ(d.frame.hSampling[1], frameBefore.hSampling[1]);
        EXPECT_EQ(d.scan.scanComponentCount, scanCountBefore);
    }
}

// Tables are checked for the components a scan names, not at the frame header: the frame is
// accepted although its chroma components point to a table that was never sent.
TEST_F(MarkerTest, ScanWithoutItsQuantisationTableIsRefused)
{
    start(concat({dqtSegment(1), sof0(64, 48, yuv420), sos({1, 0x00})}));
    EXPECT_EQ(readMarkers(d), DecodeOutcome::decoded); // component 1 uses table 0
    start(sos({2, 0x11}));                             // component 2 uses table 1, never defined
    EXPECT_EQ(readMarkers(d), DecodeOutcome::scanHeader);
}

} // namespace
