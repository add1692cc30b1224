/*
 * Runs the planar conversion routines with the kernels chosen by a false flag and vectorScalar,
 * and compares their output with bytes worked out by hand. The tests lay a frame out as one
 * buffer, the luma plane first, then Cb, then Cr, with no gaps, and describe source and
 * destination by bitmap headers. The destination is prefilled with a marker byte and compared
 * whole, so a write outside the frame's area fails a test as surely as a wrong pixel. The fixture
 * supplies the kernels and builds the colour tables before each test body.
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

using PlanarRoutine = ConversionRoute;

const DWORD yuy2 = mmioFOURCC('Y', 'U', 'Y', '2');
const DWORD jpeg = mmioFOURCC('J', 'P', 'G', ' ');

// Joins byte runs in the order given, so the same helper builds a row from pixels and a bitmap
// from rows.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

class PlanarReferenceTest : public ::testing::Test {
protected:
    // The kernels member is initialised when the fixture is constructed, so the kernels are
    // selected before the tables are built; conversions run only after both.
    void SetUp() override { buildColourTables(); }
    // The reference path in plain code.
    const ConversionKernels kernels = selectConversionKernels(false, vectorScalar);
};

// 4 x 2: the top row black black white white, the bottom row the reverse;
// grey chroma throughout.
const Bytes blackWhiteFrame = {16, 16, 235, 235, 235, 235, 16, 16, 128, 128, 128, 128};

TEST_F(PlanarReferenceTest, BlackAndWhiteRowsInEachDepthAndOrientation)
{
    // Black and white are one pixel's bytes in memory order. White in 16 bits is the word 0x7FFF
    // stored low byte first, with the top bit clear; the fourth byte of a 32-bit pixel is expected
    // to be 0.
    struct Depth {
        PlanarRoutine convert;
        int bitCount;
        Bytes black, white;
    } depths[] = {
        {convertPlanarTo16, 16, {0x00, 0x00}, {0xFF, 0x7F}},
        {convertPlanarTo24, 24, {0, 0, 0}, {0xFF, 0xFF, 0xFF}},
        {convertPlanarTo32, 32, {0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0}},
    };
    BITMAPINFOHEADER source = bitmapHeader(4, 2, 16, jpeg);
    for (const Depth& d : depths) {
        Bytes top = concat({d.black, d.black, d.white, d.white});
        Bytes bottom = concat({d.white, d.white, d.black, d.black});
        for (int32_t height : {2, -2}) {
            BITMAPINFOHEADER destination = bitmapHeader(4, height, d.bitCount, BI_RGB);
            // Four pixels take 8, 12 or 16 bytes, all multiples of 4, so the rows need no padding
            // and two rows fill the buffer exactly.
            Bytes bits(2 * top.size(), 0xEE);
            ASSERT_EQ(
                d.convert(kernels, &source, blackWhiteFrame.data(), &destination, bits.data(), 0, 0),
                ICERR_OK);
            // A positive biHeight puts the frame's bottom row first in memory, a negative one the
            // top row.
            Bytes expected = height > 0 ? concat({bottom, top}) : concat({top, bottom});
            EXPECT_EQ(bits, expected) << d.bitCount << " bits, biHeight " << height;
        }
    }
}

TEST_F(PlanarReferenceTest, Yuy2OutputIsTopDownWhateverTheSign)
{
    // Luma rows 1 2 3 4 and 5 6 7 8, Cb 100 101, Cr 200 201.
    const Bytes frame = {1, 2, 3, 4, 5, 6, 7, 8, 100, 101, 200, 201};
    // The byte order is Y, Cb, Y, Cr: 0x64 and 0x65 are Cb 100 and 101, 0xC8 and 0xC9 are Cr 200
    // and 201. Both rows repeat these because one chroma row serves two luma rows.
    const Bytes row0 = {0x01, 0x64, 0x02, 0xC8, 0x03, 0x65, 0x04, 0xC9};
    const Bytes row1 = {0x05, 0x64, 0x06, 0xC8, 0x07, 0x65, 0x08, 0xC9};
    BITMAPINFOHEADER source = bitmapHeader(4, 2, 16, jpeg);
    for (int32_t height : {2, -2}) {
        BITMAPINFOHEADER destination = bitmapHeader(4, height, 16, yuy2);
        Bytes bits(16, 0xEE);
        ASSERT_EQ(convertPlanarToYuy2(kernels, &source, frame.data(), &destination, bits.data(), 0, 0),
                  ICERR_OK);
        EXPECT_EQ(bits, concat({row0, row1})) << "biHeight " << height;
    }
}

TEST_F(PlanarReferenceTest, Yuy2OutputAtOffsets)
{
    // 2 x 2 frame into a 6 x 4 YUY2 bitmap at x 2, y 1: it moves right and down.
    const Bytes frame = {10, 11, 12, 13, 90, 200};
    BITMAPINFOHEADER source = bitmapHeader(2, 2, 16, jpeg);
    BITMAPINFOHEADER destination = bitmapHeader(6, 4, 16, yuy2);
    // A row is 6 * 2 = 12 bytes, and four rows make 48.
    Bytes bits(48, 0xEE);
    ASSERT_EQ(convertPlanarToYuy2(kernels, &source, frame.data(), &destination, bits.data(), 2, 1),
              ICERR_OK);
    Bytes expected(48, 0xEE);
    const Bytes row0 = {10, 90, 11, 200}, row1 = {12, 90, 13, 200};
    // The 12 skips one whole row for y 1, and the 4 skips two pixels of 2 bytes for x 2.
    std::copy(row0.begin(), row0.end(), expected.begin() + 12 + 4);
    std::copy(row1.begin(), row1.end(), expected.begin() + 24 + 4);
    EXPECT_EQ(bits, expected);
}

TEST_F(PlanarReferenceTest, FrameAtOffsetsInALargerBitmap)
{
    // 16 x 8 frame, the bottom row white and every other row black, into a
    // 32 x 12 bottom-up 24-bit bitmap at x 8, y 2.
    Bytes frame(16 * 8, 16);
    // Row 7 is the last of the eight luma rows, so it is the bottom of the picture.
    for (int c = 0; c < 16; ++c)
        frame[7 * 16 + c] = 235;
    // Appends two chroma planes of 8 x 4 samples at the neutral value 128; the luma already stored
    // keeps its values.
    frame.resize(16 * 8 + 2 * 8 * 4, 128);
    BITMAPINFOHEADER source = bitmapHeader(16, 8, 16, jpeg);
    BITMAPINFOHEADER destination = bitmapHeader(32, 12, 24, BI_RGB);
    const int stride = 96;
    Bytes bits(stride * 12, 0xEE);
    ASSERT_EQ(convertPlanarTo24(kernels, &source, frame.data(), &destination, bits.data(), 8, 2),
              ICERR_OK);
    Bytes expected(stride * 12, 0xEE);
    // Sixteen pixels of 3 bytes from x 8 cover bytes 24 to 71 of a row. The white bottom row comes
    // first, in memory row 2, and rows 0, 1, 10 and 11 keep the marker.
    for (int row = 2; row < 10; ++row) // the third to the tenth row in memory
        std::fill(expected.begin() + row * stride + 24, expected.begin() + row * stride + 72,
                  row == 2 ? 0xFF : 0x00);
    EXPECT_EQ(bits, expected);
}

TEST_F(PlanarReferenceTest, OddSizesUseTheCoveringChromaSample)
{
    // 3 x 3: chroma is 2 x 2; the last column and row have samples of their own.
    // Luma 128 everywhere; blocks: top-left grey, top-right blue-ish,
    // bottom-left red-ish, bottom-right grey.
    Bytes frame(9, 128);
    // Chroma sizes round up, (3 + 1) / 2 = 2 each way, so the frame is 9 + 4 + 4 = 17 bytes.
    const Bytes cb = {128, 255, 128, 128}, cr = {128, 128, 240, 128};
    frame.insert(frame.end(), cb.begin(), cb.end());
    frame.insert(frame.end(), cr.begin(), cr.end());
    BITMAPINFOHEADER source = bitmapHeader(3, 3, 16, jpeg);
    BITMAPINFOHEADER destination = bitmapHeader(3, -3, 32, BI_RGB);
    Bytes bits(36, 0xEE);
    ASSERT_EQ(convertPlanarTo32(kernels, &source, frame.data(), &destination, bits.data(), 0, 0),
              ICERR_OK);
    auto bgr0 = [](int y, int b, int r) {
        Rgb p = referencePixel(uint8_t(y), uint8_t(b), uint8_t(r));
        return Bytes{p.blue, p.green, p.red, 0};
    };
    Bytes grey = bgr0(128, 128, 128), blue = bgr0(128, 255, 128), red = bgr0(128, 128, 240);
    // Pins one colour to literal bytes, so that the expected picture does not rest on
    // referencePixel alone.
    EXPECT_EQ(blue, (Bytes{255, 107, 131, 0}));
    // The destination is top-down, so pixels are listed in frame order. Columns 0 and 1 share a
    // chroma sample and column 2 has its own; rows divide the same way, which is why only the
    // third row shows red.
    Bytes expected = concat({grey, grey, blue, grey, grey, blue, red, red, grey});
    EXPECT_EQ(bits, expected);
}

TEST_F(PlanarReferenceTest, OddWidthYuy2EndsOnTheLastPixelsCb)
{
    // 3 x 2 into a 3-wide YUY2 bitmap (stride 8): the last pixel gets its
    // luma and Cb; the row's padding is not written.
    const Bytes frame = {1, 2, 3, 4, 5, 6, 100, 101, 200, 201};
    BITMAPINFOHEADER source = bitmapHeader(3, 2, 16, jpeg);
    BITMAPINFOHEADER destination = bitmapHeader(3, 2, 16, yuy2);
    Bytes bits(16, 0xEE);
    ASSERT_EQ(convertPlanarToYuy2(kernels, &source, frame.data(), &destination, bits.data(), 0, 0),
              ICERR_OK);
    // Three pixels take 6 bytes and the stride rounds up to 8, leaving two marker bytes per row.
    // The last pixel has no partner to carry a Cr byte, so Cr 201 appears nowhere.
    EXPECT_EQ(bits, (Bytes{1, 100, 2, 200, 3, 101, 0xEE, 0xEE, 4, 100, 5, 200, 6, 101, 0xEE, 0xEE}));
}

TEST_F(PlanarReferenceTest, RefusedFramesWriteNothing)
{
    const Bytes frame(64, 128);
    // Cases with offsets turn on small sums: x 2 plus 4 columns exceeds a width of 5, and y 1 plus
    // 2 rows exceeds a height of 2. At x 1 the frame would fit the 8-wide bitmap, so only the odd
    // offset, which would split a pixel pair, is left to refuse.
    struct Case {
        const char* what;
        PlanarRoutine convert;
        BITMAPINFOHEADER source, destination;
        int32_t x, y;
        bool nullBits;
    } cases[] = {
        {"negative source height", convertPlanarTo24, bitmapHeader(4, -2, 16, jpeg),
         bitmapHeader(4, 2, 24, BI_RGB), 0, 0, false},
        {"negative source width", convertPlanarTo24, bitmapHeader(-4, 2, 16, jpeg),
         bitmapHeader(4, 2, 24, BI_RGB), 0, 0, false},
        {"depth not the routine's", convertPlanarTo32, bitmapHeader(4, 2, 16, jpeg),
         bitmapHeader(4, 2, 24, BI_RGB), 0, 0, false},
        {"too wide at x 2", convertPlanarTo16, bitmapHeader(4, 2, 16, jpeg),
         bitmapHeader(5, 2, 16, BI_RGB), 2, 0, false},
        {"too high at y 1, top-down", convertPlanarTo16, bitmapHeader(4, 2, 16, jpeg),
         bitmapHeader(4, -2, 16, BI_RGB), 0, 1, false},
        {"no bits", convertPlanarTo16, bitmapHeader(4, 2, 16, jpeg), bitmapHeader(4, 2, 16, BI_RGB), 0,
         0, true},
        {"YUY2 routine, RGB bitmap", convertPlanarToYuy2, bitmapHeader(4, 2, 16, jpeg),
         bitmapHeader(4, 2, 16, BI_RGB), 0, 0, false},
        {"YUY2 at an odd x", convertPlanarToYuy2, bitmapHeader(4, 2, 16, jpeg),
         bitmapHeader(8, 2, 16, yuy2), 1, 0, false},
        {"YUY2 too high", convertPlanarToYuy2, bitmapHeader(4, 2, 16, jpeg),
         bitmapHeader(4, -2, 16, yuy2), 0, 1, false},
    };
    for (const Case& c : cases) {
        // Larger than any bitmap described above, the biggest being 8 x 2 at 2 bytes a pixel, or
        // 32 bytes.
        Bytes bits(64, 0x5A);
        EXPECT_EQ(c.convert(kernels, &c.source, frame.data(), &c.destination,
                            c.nullBits ? nullptr : bits.data(), c.x, c.y),
                  ICERR_BADFORMAT)
            << c.what;
        // A refusal must come before the first write: a partly converted frame would fail here
        // even with the right error code.
        EXPECT_EQ(bits, Bytes(64, 0x5A)) << c.what;
    }
}

} // namespace

namespace {

// A zero width or height counts as success with nothing to do, unlike the negative sizes, which
// are refused with ICERR_BADFORMAT.
TEST_F(PlanarReferenceTest, EmptyFramesWriteNothing)
{
    const uint8_t frame[4] = {};
    struct Case {
        PlanarRoutine convert;
        int bitCount;
        DWORD compression;
    } cases[] = {{convertPlanarTo16, 16, BI_RGB},
                 {convertPlanarTo24, 24, BI_RGB},
                 {convertPlanarTo32, 32, BI_RGB},
                 {convertPlanarToYuy2, 16, yuy2}};
    for (const Case& c : cases)
        for (BITMAPINFOHEADER source : {bitmapHeader(4, 0, 16, jpeg), bitmapHeader(0, 4, 16, jpeg)}) {
            // The destination itself has 4 x 4 pixels, so the source size alone makes the
            // conversion empty.
            BITMAPINFOHEADER destination = bitmapHeader(4, -4, c.bitCount, c.compression);
            // Exactly the 32-bit bitmap's size, 4 * 4 * 4 bytes; the 16-bit and 24-bit ones need
            // 32 and 48.
            Bytes bits(64, 0x5A);
            EXPECT_EQ(c.convert(kernels, &source, frame, &destination, bits.data(), 0, 0), ICERR_OK)
                << c.bitCount << " bits, " << source.biWidth << " x " << source.biHeight;
            EXPECT_EQ(bits, Bytes(64, 0x5A));
        }
}

} // namespace
