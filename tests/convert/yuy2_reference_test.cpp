/*
 * Converts small hand-written YUY2 frames to 16, 24 and 32-bit bitmaps through the scalar
 * reference conversions and compares the whole destination buffer. Each test first fills that
 * buffer with a marker byte, so padding, skipped pixels and refused calls show as bytes that kept
 * it. The fixture supplies the kernels and builds the colour tables before a test body runs.
 */
#include <gtest/gtest.h>

#include <vector>

#include "convert/colour_tables.h"
#include "convert/conversion_testing.h"
#include "cpu.h"
#include "test_bitmaps.h"

using namespace kv;
using namespace kv::convert;

namespace {

using Yuy2Routine = ConversionRoute;

const DWORD yuy2 = mmioFOURCC('Y', 'U', 'Y', '2');

// For each test gtest constructs a new fixture, which chooses the kernels, and then calls SetUp.
class Yuy2ReferenceTest : public ::testing::Test {
protected:
    void SetUp() override { buildColourTables(); }
    // The reference path in plain code.
    const ConversionKernels kernels = selectConversionKernels(false, vectorScalar);
};

TEST_F(Yuy2ReferenceTest, BlackAndWhiteGroupInEachDepth)
{
    // One group is Y0, Cb, Y1, Cr. With both chroma bytes at 128, luma 16 gives 0 and luma 235
    // gives 255 in each channel.
    const Bytes frame = {0x10, 0x80, 0xEB, 0x80};
    // White in 16 bits is 0x7FFF, low byte first, with the top bit clear. In 24 bits two pixels
    // take 6 bytes of an 8-byte row, and the two padding bytes keep the marker. In 32 bits the
    // fourth byte of a pixel is written as 0.
    struct Case {
        Yuy2Routine convert;
        int bitCount;
        Bytes expected; // one 4-byte-padded row
    } cases[] = {
        {convertYuy2To16, 16, {0x00, 0x00, 0xFF, 0x7F}},
        {convertYuy2To24, 24, {0, 0, 0, 0xFF, 0xFF, 0xFF, 0xEE, 0xEE}},
        {convertYuy2To32, 32, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}},
    };
    BITMAPINFOHEADER source = bitmapHeader(2, 1, 16, yuy2);
    for (const Case& c : cases) {
        BITMAPINFOHEADER destination = bitmapHeader(2, 1, c.bitCount, BI_RGB);
        Bytes bits(c.expected.size(), 0xEE);
        EXPECT_EQ(c.convert(kernels, &source, frame.data(), &destination, bits.data(), 0, 0), ICERR_OK);
        EXPECT_EQ(bits, c.expected) << c.bitCount << " bits";
    }
}

// A 2 x 2 frame: the top row black-white, the bottom row white-black.
TEST_F(Yuy2ReferenceTest, RowsStandUprightInBothOrientations)
{
    const Bytes frame = {0x10, 0x80, 0xEB, 0x80, 0xEB, 0x80, 0x10, 0x80};
    const Bytes top = {0, 0, 0, 0xFF, 0xFF, 0xFF};
    const Bytes bottom = {0xFF, 0xFF, 0xFF, 0, 0, 0};
    // The same value as the marker: a write into the padding fails the comparison.
    const Bytes pad = {0x55, 0x55};
    auto row = [&](const Bytes& pixels) {
        Bytes r(pixels);
        r.insert(r.end(), pad.begin(), pad.end());
        return r;
    };
    auto rows = [&](const Bytes& first, const Bytes& second) {
        Bytes all = row(first);
        Bytes next = row(second);
        all.insert(all.end(), next.begin(), next.end());
        return all;
    };
    // A positive biHeight puts the bottom row first in memory, a negative one the top row.
    struct Case {
        int32_t height;
        DWORD sizeImage;
        Bytes expected;
    } cases[] = {
        {2, 16, rows(bottom, top)},
        {-2, 16, rows(top, bottom)},
        {-2, 0, rows(top, bottom)}, // biSizeImage does not place a top-down image
        {-2, 64, rows(top, bottom)},
    };
    BITMAPINFOHEADER source = bitmapHeader(2, 2, 16, yuy2);
    for (const Case& c : cases) {
        BITMAPINFOHEADER destination = bitmapHeader(2, c.height, 24, BI_RGB, c.sizeImage);
        Bytes bits(16, 0x55);
        EXPECT_EQ(convertYuy2To24(kernels, &source, frame.data(), &destination, bits.data(), 0, 0),
                  ICERR_OK);
        EXPECT_EQ(bits, c.expected) << "biHeight " << c.height << " biSizeImage " << c.sizeImage;
    }
}

// Four 32-bit pixels fill 16 bytes without padding, so the second row starts at byte 16. Luma 128
// converts to 131, which tells the grey row from the black one.
TEST_F(Yuy2ReferenceTest, ThirtyTwoBitRowsAreOneStrideApart)
{
    // 4 x 2: the bottom row grey (Y 128), the top row black.
    const Bytes frame = {16, 128, 16, 128, 16, 128, 16, 128, 128, 128, 128, 128, 128, 128, 128, 128};
    BITMAPINFOHEADER source = bitmapHeader(4, 2, 16, yuy2);
    BITMAPINFOHEADER destination = bitmapHeader(4, 2, 32, BI_RGB);
    Bytes bits(32, 0x77);
    ASSERT_EQ(convertYuy2To32(kernels, &source, frame.data(), &destination, bits.data(), 0, 0),
              ICERR_OK);
    Bytes expected;
    for (int i = 0; i < 4; ++i)
        expected.insert(expected.end(), {131, 131, 131, 0});
    for (int i = 0; i < 4; ++i)
        expected.insert(expected.end(), {0, 0, 0, 0});
    EXPECT_EQ(bits, expected);
}

// Only whole pairs are converted, so bytes 4 to 7 of each 8-byte destination row keep the marker.
// Source rows are 6 bytes apart, unpadded: the lower row starts at byte 6 and reads black, black,
// where a start at byte 8 would read black, white.
TEST_F(Yuy2ReferenceTest, OddWidthLeavesTheLastColumn)
{
    // 3 x 2: rows of 6 bytes; the third pixel of each row has no pair.
    const Bytes frame = {0xEB, 0x80, 0xEB, 0x80, 0x10, 0x80, 0x10, 0x80, 0x10, 0x80, 0xEB, 0x80};
    BITMAPINFOHEADER source = bitmapHeader(3, 2, 16, yuy2);
    BITMAPINFOHEADER destination = bitmapHeader(3, 2, 16, BI_RGB);
    Bytes bits(16, 0x33);
    ASSERT_EQ(convertYuy2To16(kernels, &source, frame.data(), &destination, bits.data(), 0, 0),
              ICERR_OK);
    const Bytes expected = {0x00, 0x00, 0x00, 0x00, 0x33, 0x33, 0x33, 0x33,  // bottom: black black
                            0xFF, 0x7F, 0xFF, 0x7F, 0x33, 0x33, 0x33, 0x33}; // top: white white
    EXPECT_EQ(bits, expected);
}

// A refusal must come before the first byte is written. A frame 4 wide at x 1 needs 5 columns of a
// 4-wide bitmap, and one 2 high at y 1 needs 3 rows where there are 2.
TEST_F(Yuy2ReferenceTest, RefusedFramesWriteNothing)
{
    const Bytes frame(4 * 2 * 2, 0x80);
    struct Case {
        const char* what;
        Yuy2Routine convert;
        BITMAPINFOHEADER source;
        BITMAPINFOHEADER destination;
        int32_t x, y;
        bool nullBits;
    } cases[] = {
        {"24-bit routine, 32-bit bitmap", convertYuy2To24, bitmapHeader(4, 2, 16, yuy2),
         bitmapHeader(4, 2, 32, BI_RGB), 0, 0, false},
        {"16-bit routine, 24-bit bitmap", convertYuy2To16, bitmapHeader(4, 2, 16, yuy2),
         bitmapHeader(4, 2, 24, BI_RGB), 0, 0, false},
        {"too wide at x 1", convertYuy2To32, bitmapHeader(4, 2, 16, yuy2),
         bitmapHeader(4, 2, 32, BI_RGB), 1, 0, false},
        {"too high at y 1", convertYuy2To32, bitmapHeader(4, 2, 16, yuy2),
         bitmapHeader(4, -2, 32, BI_RGB), 0, 1, false},
        {"bitmap smaller than the frame", convertYuy2To16, bitmapHeader(4, 2, 16, yuy2),
         bitmapHeader(2, 2, 16, BI_RGB), 0, 0, false},
        {"no destination bits", convertYuy2To16, bitmapHeader(4, 2, 16, yuy2),
         bitmapHeader(4, 2, 16, BI_RGB), 0, 0, true},
        {"negative source width", convertYuy2To16, bitmapHeader(-4, 2, 16, yuy2),
         bitmapHeader(4, 2, 16, BI_RGB), 0, 0, false},
    };
    for (const Case& c : cases) {
        Bytes bits(64, 0x5A);
        EXPECT_EQ(c.convert(kernels, &c.source, frame.data(), &c.destination,
                            c.nullBits ? nullptr : bits.data(), c.x, c.y),
                  ICERR_BADFORMAT)
            << c.what;
        EXPECT_EQ(bits, Bytes(64, 0x5A)) << c.what;
    }
}

// A zero width or height is a success with nothing to convert, unlike a negative width, which is
// refused.
TEST_F(Yuy2ReferenceTest, EmptyFramesWriteNothing)
{
    const uint8_t frame[4] = {};
    for (BITMAPINFOHEADER source : {bitmapHeader(4, 0, 16, yuy2), bitmapHeader(0, 4, 16, yuy2)}) {
        BITMAPINFOHEADER destination = bitmapHeader(4, 4, 16, BI_RGB);
        Bytes bits(32, 0x5A);
        EXPECT_EQ(convertYuy2To16(kernels, &source, frame, &destination, bits.data(), 0, 0), ICERR_OK);
        EXPECT_EQ(bits, Bytes(32, 0x5A));
    }
}

TEST_F(Yuy2ReferenceTest, NegativeSourceHeightCountsItsRowsTopFirst)
{
    // The rows of a YUY2 frame always run top first; a negative biHeight is
    // only its row count.
    const Bytes frame = {0x10, 0x80, 0x10, 0x80, 0xEB, 0x80, 0xEB, 0x80};
    BITMAPINFOHEADER source = bitmapHeader(2, -2, 16, yuy2);
    BITMAPINFOHEADER destination = bitmapHeader(2, 2, 16, BI_RGB);
    Bytes bits(8, 0x5A);
    ASSERT_EQ(convertYuy2To16(kernels, &source, frame.data(), &destination, bits.data(), 0, 0),
              ICERR_OK);
    // White is the frame's second row, so the bottom-up bitmap stores it first.
    EXPECT_EQ(bits, (Bytes{0xFF, 0x7F, 0xFF, 0x7F, 0, 0, 0, 0}));
}

} // namespace
