// The frame decoder: lifetime of its records, frame results, damaged streams,
// refused headers, cropping of edge blocks, restart handling.

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "jpeg/decoder.h"
#include "jpeg/idct_fast.h"
#include "jpeg_test_support.h"
#include "platform/cpu.h"
#include "tests/common/xorshift.h"

using namespace kv::jpeg;

namespace {

DecodeOutcome decode(JpegDecoder& d, const Bytes& jpeg, GuardedOutput& out,
                     int32_t* decodedSize = nullptr)
{
    int32_t size = -1;
    return decodeInto(d, jpeg, out.data(), decodedSize ? decodedSize : &size);
}

Planes expectedPlanes(const Bytes& jpeg)
{
    Planes p;
    EXPECT_TRUE(referencePlanes(jpeg, p));
    return p;
}

void expectPlanes(const GuardedOutput& out, const Planes& expected)
{
    const Planes actual =
        planesFromOutput(out.bytes.data() + GuardedOutput::guard, expected.width, expected.height);
    EXPECT_TRUE(actual.y == expected.y) << "Y differs";
    EXPECT_TRUE(actual.cb == expected.cb) << "Cb differs";
    EXPECT_TRUE(actual.cr == expected.cr) << "Cr differs";
}

Bytes withoutLastBytes(const Bytes& jpeg, size_t count)
{
    return Bytes(jpeg.begin(), jpeg.end() - count);
}

// Offsets of the RSTn markers in the entropy-coded data.
std::vector<size_t> restartOffsets(const Bytes& jpeg)
{
    std::vector<size_t> offsets;
    for (size_t i = segmentOffset(jpeg, 0xDA); i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] & 0xF8) == 0xD0)
            offsets.push_back(i);
    return offsets;
}

// ---------------------------------------------------------------- lifetime

TEST(DecoderLifetime, NoDecodingWithoutAFrameBuffer)
{
    const Bytes jpeg = encodeJpeg(makeImage(Pattern::photo, 16, 16), EncodeSettings{});
    auto d = makeDecoder();
    d->state.decodedSize = -1;
    EXPECT_EQ(decodeFrame(*d, jpeg.data(), static_cast<uint32_t>(jpeg.size())), DecodeOutcome::notTaken);
    EXPECT_EQ(d->state.decodedSize, -1) << "no size is recorded for a frame not taken";
}

// Decoders share nothing they write: one decoder's tables, headers and
// restart state never reach another, whatever order their frames come in.
TEST(DecoderLifetime, DecodersAreIndependent)
{
    EncodeSettings restarts;
    restarts.restartMcus = 2;
    restarts.quality = 90;
    const Bytes a = encodeJpeg(makeImage(Pattern::photo, 48, 32), restarts);
    const Bytes b = encodeJpeg(makeImage(Pattern::noise, 64, 16), EncodeSettings{});
    auto first = makeDecoder();
    auto second = makeDecoder(1, 0);
    GuardedOutput outA, outB;
    EXPECT_EQ(decode(*first, a, outA), DecodeOutcome::decoded);
    EXPECT_EQ(decode(*second, b, outB), DecodeOutcome::decoded);
    // Tables come with each frame's own DQT: the first decoder has none in
    // the fast form, the second none in the reference form.
    for (int id = 0; id < tableIdCount; ++id) {
        EXPECT_EQ(first->tables.fastQuant[id], nullptr);
        EXPECT_EQ(second->tables.referenceQuant[id], nullptr);
    }
    EXPECT_EQ(first->frame.restartInterval, 2);
    EXPECT_EQ(second->frame.restartInterval, 0);
    EXPECT_EQ(second->frame.width, 64);
    expectPlanes(outA, expectedPlanes(a));
}

// ---------------------------------------------------------------- results

TEST_F(DecoderTest, FrameResults)
{
    const Bytes jpeg = encodeJpeg(makeImage(Pattern::photo, 64, 32), EncodeSettings{});
    ASSERT_EQ(jpeg.back(), 0xD9);
    Bytes notMarker = jpeg;
    notMarker[0] = 0x00;
    struct Case {
        const char* name;
        Bytes frame;
        DecodeOutcome result;
    };
    const Case cases[] = {
        {"whole frame", jpeg, DecodeOutcome::decoded},
        {"first byte not 0xFF", notMarker, DecodeOutcome::notJpeg},
        {"empty", {}, DecodeOutcome::cutInHeaders},
        {"only markers", {0xFF, 0xD8, 0xFF, 0xD9}, DecodeOutcome::cutInHeaders},
        {"ends after the last MCU", withoutLastBytes(jpeg, 2), DecodeOutcome::cutShort},
        {"ends with a lone 0xFF", withoutLastBytes(jpeg, 1), DecodeOutcome::decoded}, // read as EOI
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedOutput out;
        int32_t decodedSize = -1;
        EXPECT_EQ(decode(d, c.frame, out, &decodedSize), c.result);
        EXPECT_EQ(decodedSize, c.result == DecodeOutcome::decoded ? 64 * 32 * 3 / 2 : -1);
        EXPECT_TRUE(out.guardsIntact());
    }
}

// ---------------------------------------------------------------- fast path

// The planes of a 4:2:0 frame as this decoder gives them on the path in use.
Planes decodedPlanes(JpegDecoder& d, const Bytes& jpeg, int width, int height)
{
    GuardedOutput out;
    EXPECT_EQ(decode(d, jpeg, out), DecodeOutcome::decoded);
    return planesFromOutput(out.data(), width, height);
}

// The largest difference between two sets of planes of the same size.
int largestDifference(const Planes& a, const Planes& b)
{
    int largest = 0;
    for (const auto& [pa, pb] :
         {std::pair{&a.y, &b.y}, std::pair{&a.cb, &b.cb}, std::pair{&a.cr, &b.cr}}) {
        EXPECT_EQ(pa->size(), pb->size());
        for (size_t i = 0; i < pa->size() && i < pb->size(); ++i)
            largest = std::max(largest, std::abs(int((*pa)[i]) - int((*pb)[i])));
    }
    return largest;
}

// An 8 x 8 frame of one component: every step of table 0 is 100, and the
// block's bits follow SOS.
Bytes singleBlockFrame(const char* blockBits)
{
    Bytes frame = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    frame.insert(frame.end(), 64, 100);
    const Bytes headers = {
        0xFF, 0xC0, 0x00, 0x0B, 8,    0, 8, 0,    8, 1,  1, 0x11,
        0,    0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, 0, 63, 0,
    };
    frame.insert(frame.end(), headers.begin(), headers.end());
    BitWriter w;
    w.putString(blockBits);
    const Bytes data = w.finish();
    frame.insert(frame.end(), data.begin(), data.end());
    frame.insert(frame.end(), {0xFF, 0xD9});
    return frame;
}

// The corner transform serves the blocks whose coefficients all lie in rows
// 0-3 and columns 0-3; one coefficient outside (column 4, row 4) takes the
// full transform, which the corner one would get wrong.
TEST_F(DecoderTest, FastPathChoosesTheTransformByTheCornerCount)
{
    struct Case {
        const char* name;
        const char* bits;
        std::vector<std::pair<int, int16_t>> coefficients; // natural index, value
        bool outside;
    } cases[] = {
        {"DC only", "011 10  1010", {{0, 2}}, false},
        {"inside the corner", "011 10  111010 1  1010", {{0, 2}, {9, 1}}, false},
        {"column 4", "00  11111111000 1  1010", {{4, 1}}, true},
        {"row 4", "011 01  111111001 0  1010", {{0, -2}, {32, -1}}, true},
    };
    for (int32_t level : {0, 1}) {
        useKernels(d, 1, level);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level));
            int16_t block[64] = {}, quant[64];
            for (auto [index, value] : c.coefficients)
                block[index] = value;
            for (int16_t& q : quant)
                q = 100;
            uint8_t full[64], corner[64];
            idctFastScalar(block, full, 8, quant);
            idctFast4x4Scalar(block, corner, 8, quant);
            ASSERT_EQ(std::memcmp(full, corner, 64) != 0, c.outside)
                << "the case does not tell the transforms apart";

            GuardedOutput out;
            ASSERT_EQ(decode(d, singleBlockFrame(c.bits), out), DecodeOutcome::decoded);
            EXPECT_EQ(std::memcmp(out.data(), full, 64), 0);
            EXPECT_TRUE(std::all_of(out.data() + 64, out.bytes.data() + out.bytes.size(),
                                    [](uint8_t b) { return b == GuardedOutput::fill; }));
        }
    }
}

// A DQT segment builds the table form of the path in use only: a later frame
// without DQT finds its tables on that path, and none on the other.
TEST_F(DecoderTest, QuantisationTablesTakeTheFormOfThePathInUse)
{
    const Bytes jpeg = encodeJpeg(makeImage(Pattern::photo, 48, 32), EncodeSettings{});
    Bytes withoutTables;
    size_t from = 0;
    for (const Segment& segment : listSegments(jpeg)) {
        if (segment.code != 0xDB)
            continue;
        withoutTables.insert(withoutTables.end(), jpeg.begin() + long(from),
                             jpeg.begin() + long(segment.offset));
        from = segment.offset + 2 + segment.length;
    }
    withoutTables.insert(withoutTables.end(), jpeg.begin() + long(from), jpeg.end());
    ASSERT_LT(withoutTables.size(), jpeg.size());

    useKernels(d, 1, 0);
    const Planes fast = decodedPlanes(d, jpeg, 48, 32);
    EXPECT_LE(largestDifference(fast, expectedPlanes(jpeg)), 2);
    const Planes again = decodedPlanes(d, withoutTables, 48, 32);
    EXPECT_TRUE(again.y == fast.y && again.cb == fast.cb && again.cr == fast.cr);
    useKernels(d, 0, 0);

    GuardedOutput out;
    EXPECT_EQ(decode(d, withoutTables, out), DecodeOutcome::scanHeader);
    EXPECT_TRUE(out.untouched());
    EXPECT_EQ(decode(d, jpeg, out), DecodeOutcome::decoded);
    expectPlanes(out, expectedPlanes(jpeg));
}

// A DQT segment of 8-bit steps for table `id`, step k at zigzag position k.
Bytes quantSegment(int id, const uint8_t (&steps)[64])
{
    Bytes segment = {0xFF, 0xDB, 0x00, 67, uint8_t(id)};
    segment.insert(segment.end(), std::begin(steps), std::end(steps));
    return segment;
}

Bytes withInserted(const Bytes& jpeg, size_t offset, const Bytes& inserted)
{
    Bytes out(jpeg.begin(), jpeg.begin() + long(offset));
    out.insert(out.end(), inserted.begin(), inserted.end());
    out.insert(out.end(), jpeg.begin() + long(offset), jpeg.end());
    return out;
}

// Offsets of the SOS markers, the entropy-coded data searched too (0xFF there
// is always followed by 0x00 or a marker).
std::vector<size_t> scanOffsets(const Bytes& jpeg)
{
    std::vector<size_t> offsets;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
            offsets.push_back(i);
    return offsets;
}

// Tables defined again between the scans of a frame, at a restart marker in
// the middle of a scan and between frames on one decoder: the reference
// transforms of every level, which take a table's steps in a layout prepared
// when it is defined, give the plain transform's planes (level 0) on every
// frame of the sequence. Each redefinition changes the planes, so a layout
// kept from an earlier definition shows.
TEST(DecoderTables, TablesDefinedAgainReachEveryReferenceTransform)
{
    uint8_t coarse[64];
    uint8_t fine[64];
    for (int k = 0; k < 64; ++k) {
        coarse[k] = uint8_t(20 + 3 * k);
        fine[k] = uint8_t(1 + k / 8);
    }
    const Image picture = makeImage(Pattern::photo, 64, 48, 3);

    // Three scans, Y then Cb then Cr, all of table 0, which a DQT defines
    // again between them, and once more before the last.
    EncodeSettings threeScans;
    threeScans.separateScans = true;
    Bytes scans = encodeJpeg(picture, threeScans);
    const size_t sof = segmentOffset(scans, 0xC0);
    for (int i = 0; i < 3; ++i)
        scans[sof + 12 + 3 * i] = 0; // Tq of component i
    std::vector<size_t> sos = scanOffsets(scans);
    ASSERT_EQ(sos.size(), 3u);
    scans = withInserted(scans, sos[2], quantSegment(0, fine));
    scans = withInserted(scans, sos[1], quantSegment(0, coarse));

    // One interleaved scan with a restart interval of 2 MCUs: tables 0 and
    // 1 defined again ahead of the second and the fourth RST marker, taken
    // by the MCUs after them.
    EncodeSettings restarts;
    restarts.restartMcus = 2;
    Bytes interleaved = encodeJpeg(picture, restarts);
    std::vector<size_t> rst = restartOffsets(interleaved);
    ASSERT_GE(rst.size(), 4u);
    Bytes redefined = quantSegment(0, coarse);
    const Bytes chroma = quantSegment(1, fine);
    redefined.insert(redefined.end(), chroma.begin(), chroma.end());
    interleaved = withInserted(interleaved, rst[3], quantSegment(0, fine));
    interleaved = withInserted(interleaved, rst[1], redefined);

    // A frame that defines the tables as the encoder made them, and one that
    // defines none and uses those the frame before left.
    const Bytes plain = encodeJpeg(makeImage(Pattern::photo, 64, 48, 5), EncodeSettings{});
    Bytes bare;
    size_t from = 0;
    for (const Segment& segment : listSegments(plain)) {
        if (segment.code != 0xDB)
            continue;
        bare.insert(bare.end(), plain.begin() + long(from), plain.begin() + long(segment.offset));
        from = segment.offset + 2 + segment.length;
    }
    bare.insert(bare.end(), plain.begin() + long(from), plain.end());

    // On one decoder: each frame with tables other than the last left.
    const std::vector<std::pair<const char*, const Bytes*>> sequence = {
        {"three scans", &scans}, {"plain", &plain},       {"restarts", &interleaved},
        {"no tables", &bare},    {"three scans", &scans}, {"no tables", &bare},
    };
    std::vector<Bytes> want;
    {
        auto d = makeDecoder(0, 0);
        for (const auto& [name, jpeg] : sequence) {
            GuardedOutput out;
            ASSERT_EQ(decode(*d, *jpeg, out), DecodeOutcome::decoded) << name;
            want.emplace_back(out.data(), out.data() + 64 * 48 * 3 / 2);
        }
        // The redefinitions change the planes: a transform that kept an
        // earlier table would differ.
        auto fresh = makeDecoder(0, 0);
        GuardedOutput out;
        ASSERT_EQ(decode(*fresh, encodeJpeg(picture, threeScans), out), DecodeOutcome::decoded);
        EXPECT_NE(Bytes(out.data(), out.data() + want[0].size()), want[0]);
        ASSERT_EQ(decode(*fresh, encodeJpeg(picture, restarts), out), DecodeOutcome::decoded);
        EXPECT_NE(Bytes(out.data(), out.data() + want[2].size()), want[2]);
        EXPECT_NE(want[3], want[5]);
    }
    for (int32_t level = 1; level <= highestVectorLevel(); ++level) {
        auto d = makeDecoder(0, level);
        for (size_t i = 0; i < sequence.size(); ++i) {
            GuardedOutput out;
            ASSERT_EQ(decode(*d, *sequence[i].second, out), DecodeOutcome::decoded);
            EXPECT_TRUE(out.guardsIntact());
            EXPECT_EQ(Bytes(out.data(), out.data() + want[i].size()), want[i])
                << "level " << level << ", frame " << i << " (" << sequence[i].first << ")";
        }
    }
}

// Any run of 0xFF ahead of a marker code is fill.
TEST_F(DecoderTest, FillBytesBeforeMarkers)
{
    const Bytes jpeg = encodeJpeg(makeImage(Pattern::edges, 48, 32), EncodeSettings{});
    Bytes filled;
    for (size_t i = 0; i < jpeg.size(); ++i) {
        const bool headerMarker = i + 1 < jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] >= 0xC0 &&
                                  (i < segmentOffset(jpeg, 0xDA) + 2 || jpeg[i + 1] == 0xD9);
        if (headerMarker)
            filled.insert(filled.end(), 1 + i % 3, 0xFF);
        filled.push_back(jpeg[i]);
    }
    ASSERT_EQ(filled[1], 0xFF); // the frame starts 0xFF 0xFF 0xD8
    GuardedOutput out;
    EXPECT_EQ(decode(d, filled, out), DecodeOutcome::decoded);
    expectPlanes(out, expectedPlanes(jpeg));
}

// Edge blocks are cropped to their plane: nothing after the last plane is
// written, and the planes stay packed (the oracle test checks the samples).
TEST_F(DecoderTest, EdgeBlocksStayInsideTheirPlanes)
{
    const int sizes[][2] = {{17, 9}, {1, 1}, {100, 50}, {318, 238}, {33, 17}};
    for (const auto& size : sizes) {
        for (bool separateScans : {false, true}) {
            for (int32_t fast : {0, 1}) {
                SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]) +
                             (fast ? " fast" : ""));
                EncodeSettings settings;
                settings.separateScans = separateScans;
                const Bytes jpeg = encodeJpeg(makeImage(Pattern::noise, size[0], size[1]), settings);
                useKernels(d, fast, 0);
                GuardedOutput out;
                int32_t decodedSize = 0;
                const DecodeOutcome result = decode(d, jpeg, out, &decodedSize);
                useKernels(d, 0, 0);
                ASSERT_EQ(result, DecodeOutcome::decoded);
                const int expectedSize =
                    size[0] * size[1] + 2 * ((size[0] + 1) / 2) * ((size[1] + 1) / 2);
                EXPECT_EQ(decodedSize, expectedSize);
                uint8_t* after = out.data() + decodedSize;
                EXPECT_TRUE(std::all_of(after, out.bytes.data() + out.bytes.size(),
                                        [](uint8_t b) { return b == GuardedOutput::fill; }));
                if (fast)
                    EXPECT_LE(largestDifference(planesFromOutput(out.data(), size[0], size[1]),
                                                expectedPlanes(jpeg)),
                              2);
                else
                    expectPlanes(out, expectedPlanes(jpeg));
            }
        }
    }
}

// Headers beyond the decoder's limits fail the frame before any block is
// written.
TEST_F(DecoderTest, RefusedFramesWriteNothing)
{
    const Bytes jpeg = encodeJpeg(makeImage(Pattern::photo, 48, 32), EncodeSettings{});
    const size_t sof = segmentOffset(jpeg, 0xC0);
    const size_t sos = segmentOffset(jpeg, 0xDA);
    struct Case {
        const char* name;
        size_t offset;
        uint8_t value;
        DecodeOutcome why;
    };
    const Case cases[] = {
        {"SOF1", sof + 1, 0xC1, DecodeOutcome::notBaseline},
        {"SOF2", sof + 1, 0xC2, DecodeOutcome::notBaseline},
        {"SOF3", sof + 1, 0xC3, DecodeOutcome::notBaseline},
        {"SOF9", sof + 1, 0xC9, DecodeOutcome::notBaseline},
        {"precision 12", sof + 4, 12, DecodeOutcome::precision},
        {"too wide for the buffer", sof + 7, 0x30, DecodeOutcome::tooLarge}, // 12336 x 32 x 1.5 > 460800
        {"component identifier 4", sof + 10 + 6, 4, DecodeOutcome::components},
        {"sampling factor 0", sof + 10 + 1, 0x02, DecodeOutcome::sampling},
        {"quantisation table never defined", sof + 10 + 2, 3, DecodeOutcome::scanHeader},
        {"scan names a missing component", sos + 5, 0, DecodeOutcome::scanHeader},
        {"DC table 2", sos + 6, 0x20, DecodeOutcome::scanHeader},
        {"AC table 3", sos + 8, 0x13, DecodeOutcome::scanHeader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes frame = jpeg;
        frame[c.offset] = c.value;
        GuardedOutput out;
        EXPECT_EQ(decode(d, frame, out), c.why);
        EXPECT_TRUE(out.untouched());
    }
}

// A refused marker met inside a block's data (no restart intervals) fails the
// frame before that block is written, although the block itself decodes.
TEST_F(DecoderTest, HeaderInsideBlockDataIsRefusedBeforeTheBlockIsWritten)
{
    Bytes frame = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    frame.insert(frame.end(), 64, 1);
    const Bytes headers = {
        0xFF,
        0xC0,
        0x00,
        0x0B,
        8,
        0,
        8,
        0,
        8,
        1,
        1,
        0x11,
        0, // 8 x 8, one component
        0xFF,
        0xDA,
        0x00,
        0x08,
        1,
        1,
        0x00,
        0,
        63,
        0,
        // Data 0x00: DC category 0, then -1 at zigzag 1 and 2. SOF3 inside
        // the data: its code 0xC3 stands in as the next data byte (run 1
        // -1 at zigzag 4, then 0x02), the 0x00 after the marker is dropped,
        // 0x57 ends 0x02 (+2 at zigzag 5) and holds EOB.
        0x00,
        0xFF,
        0xC3,
        0x00,
        0x57,
        0xFF,
        0xD9,
    };
    frame.insert(frame.end(), headers.begin(), headers.end());
    GuardedOutput out;
    EXPECT_EQ(decode(d, frame, out), DecodeOutcome::notBaseline);
    EXPECT_TRUE(out.untouched());

    // The same bits as ordinary data decode the block.
    Bytes plain(frame.begin(), frame.end() - 7);
    plain.insert(plain.end(), {0x00, 0xC3, 0x57, 0xFF, 0xD9});
    EXPECT_EQ(decode(d, plain, out), DecodeOutcome::decoded);
    EXPECT_FALSE(out.untouched());
}

// A frame header that the markers read at a restart bring is refused before
// the block after them is written, on both entropy decoders (the fast one,
// which would take that block whole, takes none while the refusal stands).
TEST_F(DecoderTest, HeaderAtARestartIsRefusedBeforeTheNextBlockIsWritten)
{
    // 128 x 8, one component: 16 blocks, a restart after every 8. Each block
    // is DC category 0 and EOB (00 1010): 8 of them fill 6 bytes.
    const Bytes eightBlocks = {0x28, 0xA2, 0x8A, 0x28, 0xA2, 0x8A};
    auto frameWith = [&](const Bytes& atRestart) {
        Bytes frame = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
        frame.insert(frame.end(), 64, 1);
        const Bytes headers = {
            0xFF, 0xC0, 0x00, 0x0B, 8,    0,    8,    0,    128, 1, 1,    0x11, 0,  0xFF, 0xDD,
            0x00, 0x04, 0,    8,    0xFF, 0xDA, 0x00, 0x08, 1,   1, 0x00, 0,    63, 0,
        };
        frame.insert(frame.end(), headers.begin(), headers.end());
        frame.insert(frame.end(), eightBlocks.begin(), eightBlocks.end());
        frame.insert(frame.end(), {0xFF, 0xD0});
        frame.insert(frame.end(), atRestart.begin(), atRestart.end());
        frame.insert(frame.end(), eightBlocks.begin(), eightBlocks.end());
        frame.insert(frame.end(), {0xFF, 0xD9});
        return frame;
    };
    // Columns x0 to x0 + 7 of the 8 rows: all written, or all still the fill.
    auto block = [](GuardedOutput& out, int32_t x0, bool written) {
        for (int32_t row = 0; row < 8; ++row)
            for (int32_t x = x0; x < x0 + 8; ++x)
                if ((out.data()[row * 128 + x] != GuardedOutput::fill) != written)
                    return false;
        return true;
    };
    for (bool serial : {false, true}) {
        useBitSerialEntropy(d, serial);
        GuardedOutput refused;
        EXPECT_EQ(decode(d, frameWith({0xFF, 0xC3}), refused), DecodeOutcome::notBaseline)
            << serial; // SOF3
        EXPECT_TRUE(block(refused, 56, true)) << serial;
        EXPECT_TRUE(block(refused, 64, false)) << serial;
        GuardedOutput plain;
        EXPECT_EQ(decode(d, frameWith({}), plain), DecodeOutcome::decoded) << serial;
        EXPECT_TRUE(block(plain, 64, true) && block(plain, 120, true)) << serial;
    }
}

// ---------------------------------------------------------------- damage

TEST_F(DecoderTest, TruncatedFramesFail)
{
    for (int restart : {0, 1}) {
        EncodeSettings settings;
        settings.restartMcus = restart;
        const Bytes jpeg = encodeJpeg(makeImage(Pattern::photo, 48, 32), settings);
        for (size_t length = 0; length + 2 <= jpeg.size(); ++length) {
            GuardedOutput out;
            const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<long>(length));
            const DecodeOutcome outcome = decode(d, cut, out);
            ASSERT_NE(outcome, DecodeOutcome::decoded) << "length " << length << " restart " << restart;
            // The data ends: early, inside a segment (what follows its cut
            // length is no marker), or inside or after a scan.
            const bool cutOutcome =
                outcome == DecodeOutcome::notJpeg || outcome == DecodeOutcome::cutInHeaders ||
                outcome == DecodeOutcome::noMarker || outcome == DecodeOutcome::cutShort;
            ASSERT_TRUE(cutOutcome) << "length " << length << " restart " << restart << " outcome "
                                    << int32_t(outcome);
            ASSERT_TRUE(out.guardsIntact());
        }
    }
}

// Flipped bytes give success or failure, but never a write outside the
// output, and nothing of a damaged frame carries into the next one.
TEST_F(DecoderTest, FlippedBytesStayInBounds)
{
    XorShift32 generator{7};
    auto random = [&generator] { return generator.next(); };
    for (int restart : {0, 1, 3}) {
        EncodeSettings settings;
        settings.restartMcus = restart;
        const Bytes jpeg = encodeJpeg(makeImage(Pattern::photo, 64, 48), settings);
        const Planes expected = expectedPlanes(jpeg);
        for (int trial = 0; trial < 300; ++trial) {
            Bytes damaged = jpeg;
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < flips; ++i)
                damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
            GuardedOutput out;
            decode(d, damaged, out);
            ASSERT_TRUE(out.guardsIntact()) << "trial " << trial;
            GuardedOutput clean;
            ASSERT_EQ(decode(d, jpeg, clean), DecodeOutcome::decoded) << "trial " << trial;
            expectPlanes(clean, expected);
            if (HasFailure())
                return;
        }
    }
}

TEST_F(DecoderTest, AFrameAfterAFailedOneDecodesFromItsFirstMcu)
{
    EncodeSettings settings;
    const Bytes jpeg = encodeJpeg(makeImage(Pattern::photo, 64, 48), settings);
    const Bytes cut = withoutLastBytes(jpeg, jpeg.size() / 3);
    GuardedOutput out;
    EXPECT_EQ(decode(d, cut, out), DecodeOutcome::cutShort);
    EXPECT_EQ(decode(d, jpeg, out), DecodeOutcome::decoded);
    expectPlanes(out, expectedPlanes(jpeg));
}

// Four MCUs in one row with a restart after each; RST0 overwritten by two
// zero bytes: MCUs 0, 2 and 3 are decoded, MCU 1 keeps its earlier samples.
TEST_F(DecoderTest, LostRestartMarkerSkipsToTheNextInterval)
{
    EncodeSettings settings;
    settings.restartMcus = 1;
    const Bytes jpeg = encodeJpeg(makeImage(Pattern::photo, 64, 16), settings);
    const std::vector<size_t> restarts = restartOffsets(jpeg);
    ASSERT_EQ(restarts.size(), 3u);
    ASSERT_EQ(jpeg[restarts[0] + 1], 0xD0);
    for (int32_t fast : {0, 1}) {
        SCOPED_TRACE(fast ? "fast path" : "reference path");
        useKernels(d, fast, 0);
        Bytes damaged = jpeg;
        damaged[restarts[0]] = 0;
        damaged[restarts[0] + 1] = 0;

        GuardedOutput out;
        ASSERT_EQ(decode(d, damaged, out), DecodeOutcome::decoded);
        // The undamaged frame's planes on the same path.
        const Planes expected = fast ? decodedPlanes(d, jpeg, 64, 16) : expectedPlanes(jpeg);
        const Planes actual = planesFromOutput(out.data(), 64, 16);
        auto inSkippedMcu = [](int x, int chroma) {
            return chroma ? (x >= 8 && x < 16) : (x >= 16 && x < 32);
        };
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 64; ++x)
                ASSERT_EQ(actual.y[y * 64 + x],
                          inSkippedMcu(x, 0) ? GuardedOutput::fill : expected.y[y * 64 + x])
                    << x << "," << y;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 32; ++x) {
                const uint8_t fill = GuardedOutput::fill;
                ASSERT_EQ(actual.cb[y * 32 + x], inSkippedMcu(x, 1) ? fill : expected.cb[y * 32 + x])
                    << x << "," << y;
                ASSERT_EQ(actual.cr[y * 32 + x], inSkippedMcu(x, 1) ? fill : expected.cr[y * 32 + x])
                    << x << "," << y;
            }
        }

        // Without any later restart marker the following block runs out of data.
        for (size_t offset : restarts) {
            damaged[offset] = 0;
            damaged[offset + 1] = 0;
        }
        GuardedOutput none;
        EXPECT_NE(decode(d, damaged, none), DecodeOutcome::decoded);
        EXPECT_TRUE(none.guardsIntact());
    }
    useKernels(d, 0, 0);
}

// The frame with its SOF0 giving 0 lines and the height in a DNL segment
// after the first scan, as T.81 places it.
Bytes withLinesInDnl(const Bytes& jpeg, uint16_t lines)
{
    Bytes frame = jpeg;
    const size_t sof = segmentOffset(jpeg, 0xC0);
    frame[sof + 5] = 0;
    frame[sof + 6] = 0;
    // The first scan's data ends at the first marker after it other than RSTn.
    size_t end = segmentOffset(jpeg, 0xDA) + 2;
    end += (size_t(jpeg[end]) << 8) | jpeg[end + 1];
    while (end + 1 < frame.size() &&
           !(frame[end] == 0xFF && frame[end + 1] != 0 && (frame[end + 1] & 0xF8) != 0xD0))
        ++end;
    const Bytes dnl = {0xFF, 0xDC, 0x00, 0x04, uint8_t(lines >> 8), uint8_t(lines)};
    frame.insert(frame.begin() + long(end), dnl.begin(), dnl.end());
    return frame;
}

// A frame whose number of lines comes in a DNL segment gives exactly the
// planes of the same frame with the height in SOF0, on both paths at every
// level, whatever the frame buffer held before (a frame of another picture
// decoded just before on the same decoder): one interleaved scan, three
// scans (DNL after the first), restart intervals, odd sizes, and the tallest
// frame the buffer holds. A DNL height beyond the buffer is refused.
TEST(DecoderDnl, LinesFromDnlGiveTheFrameWithTheHeightInSof0)
{
    struct Case {
        const char* name;
        Pattern pattern;
        int width, height;
        EncodeSettings settings;
    };
    EncodeSettings threeScans;
    threeScans.separateScans = true;
    EncodeSettings restarts;
    restarts.restartMcus = 3;
    const Case cases[] = {
        {"32x16", Pattern::photo, 32, 16, {}},
        {"79x33", Pattern::edges, 79, 33, {}},
        {"three scans", Pattern::photo, 48, 40, threeScans},
        {"restart intervals", Pattern::noise, 64, 48, restarts},
        {"640x480", Pattern::photo, 640, 480, {}},
    };
    const Bytes before = encodeJpeg(makeImage(Pattern::noise, 640, 480, 7), EncodeSettings{});
    std::vector<std::pair<int, int>> kernels = {{0, 0}, {1, 0}, {1, 1}};
#if KV_X86
    if (__builtin_cpu_supports("avx2"))
        kernels.push_back({1, 2});
#endif
    for (const Case& c : cases) {
        const Bytes jpeg = encodeJpeg(makeImage(c.pattern, c.width, c.height), c.settings);
        const Bytes dnl = withLinesInDnl(jpeg, uint16_t(c.height));
        for (auto [fast, level] : kernels) {
            SCOPED_TRACE(std::string(c.name) + ", path " + std::to_string(fast) + ", level " +
                         std::to_string(level));
            auto plain = makeDecoder(fast, level);
            GuardedOutput want;
            int32_t wantSize = 0;
            ASSERT_EQ(decode(*plain, jpeg, want, &wantSize), DecodeOutcome::decoded);

            auto d = makeDecoder(fast, level);
            GuardedOutput out;
            ASSERT_EQ(decode(*d, before, out), DecodeOutcome::decoded);
            int32_t size = 0;
            kv::convert::PlanarImage image{};
            ASSERT_EQ(decodeInto(*d, dnl, out.data(), &size, &image), DecodeOutcome::decoded);
            EXPECT_TRUE(out.guardsIntact());
            ASSERT_EQ(size, wantSize);
            EXPECT_EQ(image.width, c.width);
            EXPECT_EQ(image.height, c.height);
            EXPECT_EQ(d->frame.height, c.height);
            EXPECT_EQ(std::memcmp(out.data(), want.data(), size_t(size)), 0) << "planes differ";
        }
    }

    // Blocks decoded before a DNL segment whose height the buffer cannot
    // hold stay inside it, and the frame is refused.
    for (auto [fast, level] : kernels) {
        auto d = makeDecoder(fast, level);
        const Bytes jpeg = encodeJpeg(makeImage(Pattern::photo, 32, 16), EncodeSettings{});
        GuardedOutput out;
        EXPECT_EQ(decode(*d, withLinesInDnl(jpeg, 0x7FFF), out), DecodeOutcome::tooLarge);
        EXPECT_TRUE(out.guardsIntact());
    }
}

} // namespace
