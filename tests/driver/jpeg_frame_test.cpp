// The JPEG frame path through the entry point: decode, check, count, convert.
// libjpeg-turbo's accurate integer decode is the oracle for the planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "driver/jpeg_frame.h"
#include "jpeg/decoder.h"
#include "tests/common/codec_fixture.h"
#include "tests/common/pixel_model.h"
#include "tests/common/xorshift.h"
#include "tests/jpeg/jpeg_test_support.h"

using namespace kv::driver;

namespace {

// The trailing space is part of the four-character tag.
constexpr DWORD JPG = mmioFOURCC('J', 'P', 'G', ' ');
constexpr DWORD XJPG = mmioFOURCC('X', 'J', 'P', 'G');
constexpr DWORD YUY2 = mmioFOURCC('Y', 'U', 'Y', '2');
// Destinations start out with this value, so a byte that was never written can be recognised
// afterwards.
constexpr uint8_t fill = 0xA5;


// The driver writes the count through the pointer in the first parameter. The tests compare values
// taken before and after a frame, because the count goes on rising while an instance is reused.
DWORD frameCount(DWORD_PTR id)
{
    DWORD count = 0;
    send(id, ICM_GET, LPARAM(&count));
    return count;
}

// The record carries no length for the destination, so dst must already have the size that the
// output header implies.
LRESULT decompress(DWORD_PTR id, BITMAPINFOHEADER* in, const Bytes& frame, BITMAPINFOHEADER* out,
                   std::vector<uint8_t>& dst)
{
    ICDECOMPRESS record{0, in, const_cast<uint8_t*>(frame.data()), out, dst.data(), 0};
    return send(id, ICM_DECOMPRESS, LPARAM(&record), sizeof record);
}

// The YUY2 image that the planes give, top row first.
std::vector<uint8_t> yuy2FromPlanes(const Planes& p)
{
    std::vector<uint8_t> out;
    // Chroma rows are rounded up to whole samples, so a 17-wide frame has 9 per row. The pair loop
    // below rounds down and drops an odd last column, so only frames of even width are compared
    // with this image.
    int cw = (p.width + 1) / 2;
    for (int r = 0; r < p.height; ++r)
        for (int j = 0; j < p.width / 2; ++j) {
            // Bytes go out as Y0 Cb Y1 Cr. Two luma rows share one chroma row without
            // interpolation: in a 176-wide frame, row 3 and pair 5 read chroma sample 1 * 88 + 5 =
            // 93.
            out.push_back(p.y[size_t(r * p.width + 2 * j)]);
            out.push_back(p.cb[size_t((r / 2) * cw + j)]);
            out.push_back(p.y[size_t(r * p.width + 2 * j + 1)]);
            out.push_back(p.cr[size_t((r / 2) * cw + j)]);
        }
    return out;
}

// The output mode is a global that the codec reads, so it is cleared before and after each test.
// TearDown runs even when an ASSERT leaves the test early, which keeps YUY2 mode from leaking into
// the next one. The codec is a member, so every test gets a newly opened instance.
struct JpegPath : ::testing::Test {
    OpenCodec codec;
    void SetUp() override { yuy2OutputMode = 0; }
    void TearDown() override { yuy2OutputMode = 0; }
};

TEST_F(JpegPath, FramesMatchTheOracleInYuy2Output)
{
    yuy2OutputMode = 1;
    struct Row {
        int w, h, quality;
        EncodeSettings settings;
    } rows[] = {
        {320, 240, 75, {}},
        {176, 144, 50, {.restartMcus = 1}},
        {64, 48, 95, {.separateScans = true}},
        {48, 32, 30, {.huffmanTables = false}},
    };
    for (const Row& row : rows) {
        EncodeSettings settings = row.settings;
        settings.quality = row.quality;
        Bytes jpeg = encodeJpeg(makeImage(Pattern::photo, row.w, row.h), settings);
        Planes oracle;
        ASSERT_TRUE(referencePlanes(jpeg, oracle));
        for (DWORD tag : {JPG, XJPG})
            for (LONG sign : {1, -1}) {
                BITMAPINFOHEADER in = bitmapHeader(row.w, row.h, 16, tag, DWORD(jpeg.size()));
                BITMAPINFOHEADER out = bitmapHeader(row.w, sign * row.h, 16, YUY2);
                std::vector<uint8_t> dst(size_t(2 * row.w * row.h), fill);
                DWORD before = frameCount(codec.id);
                ASSERT_EQ(decompress(codec.id, &in, jpeg, &out, dst), ICERR_OK) << row.w;
                // YUY2 bitmaps are top-down whatever the sign of their height.
                EXPECT_EQ(dst, yuy2FromPlanes(oracle)) << row.w << "x" << row.h;
                EXPECT_EQ(frameCount(codec.id), before + 1);
            }
    }
}

// The RGB outputs follow from the oracle's planes by the reference colour
// rule, upright in both orientations and at destination offsets.
TEST_F(JpegPath, RgbOutputsFollowFromTheOraclePlanes)
{
    struct Row {
        int w, h;
        EncodeSettings settings;
    } rows[] = {{64, 48, {.quality = 85}},
                {176, 144, {.quality = 40, .restartRows = 1}},
                {318, 238, {.quality = 60}},
                {17, 9, {.quality = 100, .restartMcus = 1}}};
    for (const Row& row : rows) {
        Bytes jpeg = encodeJpeg(makeImage(Pattern::photo, row.w, row.h), row.settings);
        Planes oracle;
        ASSERT_TRUE(referencePlanes(jpeg, oracle));
        Bytes packed = oracle.y;
        packed.insert(packed.end(), oracle.cb.begin(), oracle.cb.end());
        packed.insert(packed.end(), oracle.cr.begin(), oracle.cr.end());
        for (WORD bits : {WORD(16), WORD(24), WORD(32)})
            for (LONG sign : {1, -1})
                for (int offset : {0, 6}) {
                    int bmpW = row.w + 2 * offset, bmpH = row.h + offset;
                    BITMAPINFOHEADER in = bitmapHeader(row.w, row.h, 16, JPG, DWORD(jpeg.size()));
                    BITMAPINFOHEADER out = bitmapHeader(bmpW, sign * bmpH, bits, BI_RGB);
                    std::vector<uint8_t> dst(size_t(model::stride(bmpW, bits) * bmpH), fill);
                    std::vector<uint8_t> expected =
                        model::expectedFromPlanes(dst, packed.data(), row.w, row.h, bmpW, sign * bmpH,
                                                  bits, false, offset, offset);
                    ICDECOMPRESSEX ex{};
                    ex.lpbiSrc = &in;
                    ex.lpSrc = jpeg.data();
                    ex.lpbiDst = &out;
                    ex.lpDst = dst.data();
                    ex.xDst = ex.yDst = offset;
                    ex.dxDst = ex.dxSrc = row.w;
                    ex.dyDst = ex.dySrc = row.h;
                    ASSERT_EQ(send(codec.id, ICM_DECOMPRESSEX, LPARAM(&ex), sizeof ex), ICERR_OK);
                    EXPECT_EQ(dst, expected) << row.w << " " << bits << " " << sign << " " << offset;
                }
    }
}

TEST_F(JpegPath, CifRowsAreRebuiltFromTheirNeighbours)
{
    yuy2OutputMode = 1;
    Bytes jpeg = encodeJpeg(makeImage(Pattern::photo, 352, 288), {});
    Planes oracle;
    ASSERT_TRUE(referencePlanes(jpeg, oracle));
    std::vector<bool> rebuilt(288, false);
    for (int r : {6,   12,  18,  24,  29,  35,  41,  47,  52,  58,  64,  69,  74,  80,  85,  91,  97,
                  103, 108, 114, 120, 125, 131, 137, 143, 147, 153, 159, 164, 170, 176, 181, 187, 193,
                  199, 204, 210, 216, 220, 226, 232, 237, 243, 249, 255, 260, 266, 272, 277, 283}) {
        rebuilt[size_t(r)] = true;
        for (int x = 0; x < 352; ++x)
            oracle.y[size_t(r * 352 + x)] =
                uint8_t((oracle.y[size_t((r - 1) * 352 + x)] + oracle.y[size_t((r + 1) * 352 + x)]) / 2);
    }
    BITMAPINFOHEADER in = bitmapHeader(352, 288, 16, JPG, DWORD(jpeg.size()));
    BITMAPINFOHEADER out = bitmapHeader(352, 288, 16, YUY2);
    std::vector<uint8_t> dst(352 * 288 * 2, fill);
    ASSERT_EQ(decompress(codec.id, &in, jpeg, &out, dst), ICERR_OK);
    EXPECT_EQ(dst, yuy2FromPlanes(oracle));

    // Other widths keep every decoded row.
    Bytes other = encodeJpeg(makeImage(Pattern::photo, 320, 240), {});
    Planes plain;
    ASSERT_TRUE(referencePlanes(other, plain));
    BITMAPINFOHEADER in320 = bitmapHeader(320, 240, 16, JPG, DWORD(other.size()));
    BITMAPINFOHEADER out320 = bitmapHeader(320, 240, 16, YUY2);
    std::vector<uint8_t> dst320(320 * 240 * 2, fill);
    ASSERT_EQ(decompress(codec.id, &in320, other, &out320, dst320), ICERR_OK);
    EXPECT_EQ(dst320, yuy2FromPlanes(plain));
}

TEST(CifRows, ShortFramesKeepTheirChroma)
{
    // A 352-wide frame of 30 rows: only the marked rows with both neighbours
    // inside the luma plane (6 to 24) are rebuilt; 29 is the plane's second
    // last row, its lower neighbour the last; the chroma planes stay.
    const int w = 352, h = 30;
    // Luma and both chroma planes share one buffer: 352 * 30 = 10560 luma bytes, then 5280 of
    // chroma.
    std::vector<uint8_t> planar(size_t(w * h * 3 / 2));
    for (size_t i = 0; i < planar.size(); ++i)
        planar[i] = uint8_t(i * 13 + (i >> 7));
    std::vector<uint8_t> expected = planar;
    for (int r : {6, 12, 18, 24})
        for (int x = 0; x < w; ++x)
            expected[size_t(r * w + x)] =
                uint8_t((expected[size_t((r - 1) * w + x)] + expected[size_t((r + 1) * w + x)]) / 2);
    // Rows run from 0 to 29 here, so the row below 29 would start at byte 30 * 352 = 10560, the
    // first chroma byte. Averaging with it would mix colour into luma, so row 29 has to stay as it
    // was.
    fillCifRows(planar.data(), w, w, h);
    EXPECT_EQ(planar, expected);

    // Row 29 has both neighbours in a 31-row plane.
    const int h31 = 31;
    std::vector<uint8_t> tall(size_t(w * h31 * 3 / 2), 0);
    // The neighbours are 10 and 13, and 23 / 2 rounds down to 11. Row 29 itself starts at 0, so a
    // row that was skipped cannot pass for a rebuilt one.
    for (int x = 0; x < w; ++x) {
        tall[size_t(28 * w + x)] = 10;
        tall[size_t(30 * w + x)] = 13;
    }
    fillCifRows(tall.data(), w, w, h31);
    // The first and the last column are checked, so a fill that stops short of the row's end is
    // noticed.
    EXPECT_EQ(tall[size_t(29 * w)], 11);
    EXPECT_EQ(tall[size_t(29 * w + w - 1)], 11);
}

TEST(CifRows, EveryByteIsTheMeanRoundedDown)
{
    // Rows are rebuilt several bytes at a time with a tail for the rest:
    // widths around the step, and neighbours at the extremes of a byte,
    // where a carry from one byte into the next would show. Three of the
    // marked rows: the first, one inside, the last.
    const uint8_t extremes[] = {0, 1, 127, 128, 254, 255};
    XorShift32 random{0x5EEDu};
    for (int w : {1, 7, 8, 9, 15, 17, 350, 352}) {
        const int h = 288;
        std::vector<uint8_t> planar(size_t(w * h * 3 / 2));
        for (uint8_t& v : planar)
            v = random.below(2) ? extremes[random.below(6)] : uint8_t(random.next());
        const std::vector<uint8_t> source = planar;
        fillCifRows(planar.data(), w, w, h);
        for (int r : {6, 143, 283})
            for (int x = 0; x < w; ++x) {
                const int above = source[size_t((r - 1) * w + x)],
                          below = source[size_t((r + 1) * w + x)];
                ASSERT_EQ(planar[size_t(r * w + x)], (above + below) / 2)
                    << "width " << w << " row " << r << " column " << x;
            }
    }
}

TEST(CifRows, RepeatedLoadChangesNothingAFrameReads)
{
    // A host's second DRV_LOAD while another thread fills a frame's rows: the
    // frame still gets every marked row. Bounded to about half a second.
    send(0, DRV_LOAD);
    const int w = 352, h = 288;
    std::vector<uint8_t> source(size_t(w * h * 3 / 2));
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i * 13 + (i >> 7));
    std::vector<uint8_t> expected = source;
    // The expected rows come from the same function, run while no other thread is loading. The
    // test thus looks for interference between threads; the tests above check the averages
    // themselves.
    fillCifRows(expected.data(), w, w, h);
    // If the fill changed nothing, every comparison below would pass without meaning. The check
    // also has to stand before the thread starts, because leaving the test with a joinable
    // std::thread ends the process.
    ASSERT_NE(expected, source);

    std::atomic<bool> stop{false};
    std::thread loader([&] {
        while (!stop.load())
            send(0, DRV_LOAD);
    });
    int frames = 0, wrong = 0;
    std::vector<uint8_t> planar;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < until) {
        // Each round starts from the unfilled source, otherwise rows rebuilt in the round before
        // would hide a missed one.
        planar = source;
        fillCifRows(planar.data(), w, w, h);
        ++frames;
        wrong += planar != expected;
    }
    // The flag has to be set before the join, since the loader loops until it sees it.
    stop = true;
    loader.join();
    send(0, DRV_FREE);
    EXPECT_EQ(wrong, 0) << "of " << frames << " frames";
}

TEST_F(JpegPath, FailedFramesLeaveTheDestinationAndTheCount)
{
    Bytes good = encodeJpeg(makeImage(Pattern::photo, 64, 48), {});
    Bytes truncated(good.begin(), good.begin() + long(good.size() / 2));
    Bytes notJpeg(good.size(), 0x00);
    struct Row {
        const char* what;
        const Bytes* frame;
        DWORD sizeImage;
        LONG w, h;
    } rows[] = {
        {"size 0", &good, 0, 64, 48},
        {"truncated", &truncated, DWORD(truncated.size()), 64, 48},
        {"not a JPEG stream", &notJpeg, DWORD(notJpeg.size()), 64, 48},
        {"header wider than the stream", &good, DWORD(good.size()), 80, 48},
        {"header taller than the stream", &good, DWORD(good.size()), 64, 32},
    };
    for (const Row& row : rows) {
        BITMAPINFOHEADER in = bitmapHeader(row.w, row.h, 16, JPG, row.sizeImage);
        BITMAPINFOHEADER out = bitmapHeader(row.w, row.h, 24, BI_RGB);
        std::vector<uint8_t> dst(size_t(row.w * row.h * 3), fill);
        DWORD before = frameCount(codec.id);
        EXPECT_EQ(decompress(codec.id, &in, *row.frame, &out, dst), ICERR_ERROR) << row.what;
        EXPECT_EQ(dst, std::vector<uint8_t>(dst.size(), fill)) << row.what;
        EXPECT_EQ(frameCount(codec.id), before) << row.what;
    }
}

// Frames with tables of their own (cjpeg -optimize, FFmpeg's MJPEG encoder)
// give, on both paths and into RGB and YUY2, exactly what the same
// coefficients coded with the standard tables give; on the reference path
// that is libjpeg-turbo's planes.
TEST(JpegPathOwnTables, FramesDecodeAsWithTheStandardTables)
{
    for (int fastPath : {0, 1}) {
        OpenCodec codec(fastPath);
        for (const NamedFrame& frame : ownTableFrames()) {
            SCOPED_TRACE(frame.name + (fastPath ? " (fast path)" : ""));
            ASSERT_FALSE(frame.jpeg.empty());
            const Bytes standard = transcodeTables(frame.jpeg, false);
            for (bool yuy2 : {false, true}) {
                yuy2OutputMode = yuy2 ? 1 : 0;
                BITMAPINFOHEADER out = yuy2 ? bitmapHeader(frame.width, frame.height, 16, YUY2)
                                            : bitmapHeader(frame.width, frame.height, 24, BI_RGB);
                const size_t bytes = size_t(model::stride(frame.width, yuy2 ? 16 : 24) * frame.height);
                std::vector<uint8_t> own(bytes, fill), coded(bytes, fill);
                BITMAPINFOHEADER in =
                    bitmapHeader(frame.width, frame.height, 16, JPG, DWORD(frame.jpeg.size()));
                BITMAPINFOHEADER inStandard =
                    bitmapHeader(frame.width, frame.height, 16, JPG, DWORD(standard.size()));
                const LRESULT expected = decompress(codec.id, &inStandard, standard, &out, coded);
                const DWORD before = frameCount(codec.id);
                EXPECT_EQ(decompress(codec.id, &in, frame.jpeg, &out, own), expected)
                    << (yuy2 ? "yuy2" : "rgb24");
                EXPECT_EQ(own, coded) << (yuy2 ? "yuy2" : "rgb24");
                if (!yuy2) {
                    EXPECT_EQ(expected, ICERR_OK);
                    EXPECT_EQ(frameCount(codec.id), before + 1);
                }
                Planes oracle;
                // Rows of 352-wide frames are rebuilt; odd widths are padded.
                if (yuy2 && expected == ICERR_OK && !fastPath && frame.width != 352 &&
                    frame.width % 2 == 0 && referencePlanes(frame.jpeg, oracle)) {
                    EXPECT_EQ(own, yuy2FromPlanes(oracle));
                }
                yuy2OutputMode = 0;
            }
        }
    }
}

// A frame with its own tables that fails with them too fails as before:
// the destination and the count stay as they were.
TEST_F(JpegPath, FailedFramesWithTheirOwnTablesLeaveTheDestination)
{
    const NamedFrame& frame = ownTableFrames()[0];
    const Bytes cut(frame.jpeg.begin(), frame.jpeg.begin() + long(frame.jpeg.size() / 2));
    Bytes malformed = frame.jpeg;
    malformed[segmentOffset(malformed, 0xC4) + 5] = 3; // three codes of one bit
    for (const Bytes* bad : {&cut, static_cast<const Bytes*>(&malformed)}) {
        BITMAPINFOHEADER in = bitmapHeader(frame.width, frame.height, 16, JPG, DWORD(bad->size()));
        BITMAPINFOHEADER out = bitmapHeader(frame.width, frame.height, 24, BI_RGB);
        std::vector<uint8_t> dst(size_t(model::stride(frame.width, 24) * frame.height), fill);
        const DWORD before = frameCount(codec.id);
        EXPECT_EQ(decompress(codec.id, &in, *bad, &out, dst), ICERR_ERROR);
        EXPECT_EQ(dst, std::vector<uint8_t>(dst.size(), fill));
        EXPECT_EQ(frameCount(codec.id), before);
    }
}

TEST_F(JpegPath, BusyOrUnloadedDecoderDropsTheFrame)
{
    Bytes jpeg = encodeJpeg(makeImage(Pattern::photo, 32, 16), {});
    BITMAPINFOHEADER in = bitmapHeader(32, 16, 16, JPG, DWORD(jpeg.size()));
    BITMAPINFOHEADER out = bitmapHeader(32, 16, 32, BI_RGB);
    std::vector<uint8_t> dst(32 * 16 * 4, fill);
    DWORD before = frameCount(codec.id);

    codec.instance->decodeBusy.store(1);
    EXPECT_EQ(decompress(codec.id, &in, jpeg, &out, dst), ICERR_ERROR);
    codec.instance->decodeBusy.store(0);
    EXPECT_EQ(dst, std::vector<uint8_t>(dst.size(), fill));

    send(0, DRV_FREE);
    EXPECT_EQ(decoderReady, 0u);
    EXPECT_EQ(decompress(codec.id, &in, jpeg, &out, dst), ICERR_ERROR);
    EXPECT_EQ(dst, std::vector<uint8_t>(dst.size(), fill));
    EXPECT_EQ(frameCount(codec.id), before);

    send(0, DRV_LOAD);
    EXPECT_EQ(decompress(codec.id, &in, jpeg, &out, dst), ICERR_OK);
    EXPECT_NE(dst, std::vector<uint8_t>(dst.size(), fill));
    EXPECT_EQ(frameCount(codec.id), before + 1);
}

TEST_F(JpegPath, UpsideDownOrOversizedSourcesAreRefusedBeforeDecoding)
{
    Bytes jpeg = encodeJpeg(makeImage(Pattern::photo, 32, 16), {});
    struct Row {
        LONG w, h;
    } rows[] = {{32, -16}, {640, 482}, {1024, 1024}};
    for (const Row& row : rows) {
        BITMAPINFOHEADER in = bitmapHeader(row.w, row.h, 16, JPG, DWORD(jpeg.size()));
        BITMAPINFOHEADER out = bitmapHeader(row.w, row.h < 0 ? -row.h : row.h, 16, BI_RGB);
        codec.instance->decompressBegun = 1; // a frame after begin is not negotiated again
        std::vector<uint8_t> dst(size_t(row.w) * size_t(std::abs(row.h)) * 2, fill);
        EXPECT_EQ(decompress(codec.id, &in, jpeg, &out, dst), ICERR_ERROR) << row.w << "x" << row.h;
        EXPECT_EQ(dst, std::vector<uint8_t>(dst.size(), fill));
        codec.instance->decompressBegun = 0;
    }
}

// Opened where the processor reports MMX, the codec decodes with the fast
// decoder: its planes, not the oracle's, reach a YUY2 destination, and they
// are the same whatever instruction level the open found.
TEST(JpegPathFast, OpenOnAnMmxProcessorDecodesWithTheFastPath)
{
    Bytes jpeg = encodeJpeg(makeImage(Pattern::photo, 176, 144), {.quality = 80, .restartMcus = 3});
    Planes oracle;
    ASSERT_TRUE(referencePlanes(jpeg, oracle));
    std::vector<uint8_t> outputs[2];
    for (int level : {0, -1}) {
        hostReportVectorLevel(level);
        OpenCodec codec(1);
        yuy2OutputMode = 1;
        BITMAPINFOHEADER in = bitmapHeader(176, 144, 16, JPG, DWORD(jpeg.size()));
        BITMAPINFOHEADER out = bitmapHeader(176, 144, 16, YUY2);
        std::vector<uint8_t>& dst = outputs[level == 0 ? 0 : 1];
        dst.assign(size_t(2 * 176 * 144), fill);
        EXPECT_EQ(decompress(codec.id, &in, jpeg, &out, dst), ICERR_OK);
        yuy2OutputMode = 0;
        hostReportVectorLevel(-1);
    }
    EXPECT_EQ(outputs[0], outputs[1]) << "the instruction levels disagree";
    const std::vector<uint8_t> reference = yuy2FromPlanes(oracle);
    EXPECT_NE(outputs[0], reference) << "the reference decoder ran";
    int largest = 0;
    for (size_t i = 0; i < reference.size(); ++i)
        largest = std::max(largest, std::abs(int(outputs[0][i]) - int(reference[i])));
    EXPECT_LE(largest, 2);
}

// Load needs no memory: the decoders' shared tables are built once and each
// instance brings its own decoder, so a load without memory still succeeds
// and frames decode on instances that could open.
TEST(JpegPathLoad, LoadNeedsNoMemory)
{
    // With 0, allocations fail from the first one on; -1 below lifts that again.
    hostFailLocalAllocAfter(0);
    EXPECT_EQ(send(0, DRV_LOAD), 1);
    EXPECT_EQ(decoderReady, 1u);
    hostFailLocalAllocAfter(-1);
    send(0, DRV_FREE);
    EXPECT_EQ(decoderReady, 0u);
    // A load after a free must make the decoder ready again, this time with memory available. The
    // last free leaves the driver unloaded for the tests that follow.
    EXPECT_EQ(send(0, DRV_LOAD), 1);
    EXPECT_EQ(decoderReady, 1u);
    send(0, DRV_FREE);
}

} // namespace
