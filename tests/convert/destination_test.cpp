/*
 * Checks the arithmetic that places a frame in a destination bitmap: row stride, start offset and
 * step, whether the rectangle fits, and which formats are accepted, followed by the layout of the
 * packed 4:2:0 source planes. Two row orders occur here and must not be mixed. destinationOffsets
 * starts at the frame's bottom row and steps upwards in the image, so a bottom-up bitmap has a
 * positive step; checkDestination gives the top row and steps downwards, so the same bitmap has a
 * negative stride. YUY2 bitmaps run top-down in both styles.
 */
#include <gtest/gtest.h>

#include <climits>

#include "convert/destination.h"
#include "convert/planar_layout.h"
#include "test_bitmaps.h"

using namespace kv::convert;

namespace {

// Rows are rounded up to a multiple of four bytes: 101 pixels of 3 bytes take 303, padded to 304.
// For YUY2 the depth must not enter the sum: 3 pixels take 6 bytes, padded to 8, whereas the
// header's 24 bits would give 9, padded to 12.
TEST(DestinationStart, StridePadsRowsToFourBytes)
{
    struct Case {
        int32_t width;
        int bitCount;
        DWORD compression;
        int64_t stride;
    } cases[] = {
        {101, 24, BI_RGB, 304},
        {101, 16, BI_RGB, 204},
        {101, 32, BI_RGB, 404},
        {1, 24, BI_RGB, 4},
        {4, 24, BI_RGB, 12},
        {320, 16, BI_RGB, 640},
        // A YUY2 bitmap has 2 bytes per pixel whatever its biBitCount says.
        {101, 16, yuy2Tag, 204},
        {101, 0, yuy2Tag, 204},
        {3, 24, yuy2Tag, 8},
    };
    for (const Case& c : cases) {
        BITMAPINFOHEADER h = bitmapHeader(c.width, 10, c.bitCount, c.compression, 0);
        EXPECT_EQ(destinationStride(&h), c.stride) << c.width << " x " << c.bitCount;
    }
}

// The start is the byte offset of the frame's bottom row. In a top-down bitmap that row is the
// last in memory, at (rows - 1) * stride, and y moves back from there. The padded case has a
// stride of 304, so it starts at 2 * 304 - 304 + 3 = 307 and steps by -304.
TEST(DestinationStart, OffsetsAndOrientation)
{
    struct Case {
        const char* what;
        BITMAPINFOHEADER h;
        int32_t x, y;
        // Measured in bytes from the first byte of the bitmap, with the sign of step giving the
        // direction of the walk.
        int64_t start, step;
    } cases[] = {
        {"bottom-up, no offsets", bitmapHeader(320, 240, 24, BI_RGB, 230400), 0, 0, 0, 960},
        {"top-down starts at the last row", bitmapHeader(320, -240, 24, BI_RGB, 230400), 0, 0, 229440,
         -960},
        // The last row comes from the geometry, not from biSizeImage.
        {"top-down, biSizeImage 0", bitmapHeader(320, -240, 24, BI_RGB, 0), 0, 0, 229440, -960},
        {"top-down, biSizeImage too large", bitmapHeader(320, -240, 24, BI_RGB, 300000), 0, 0, 229440,
         -960},
        {"top-down, biSizeImage too small", bitmapHeader(320, -240, 24, BI_RGB, 1000), 0, 0, 229440,
         -960},
        {"x 10 on 16 bits", bitmapHeader(320, 240, 16), 10, 0, 20, 640},
        {"x 10 on 24 bits", bitmapHeader(320, 240, 24), 10, 0, 30, 960},
        {"x 10 on 32 bits", bitmapHeader(320, 240, 32), 10, 0, 40, 1280},
        {"y 5 bottom-up 16 bits", bitmapHeader(320, 240, 16), 0, 5, 3200, 640},
        {"negative x moves nothing", bitmapHeader(320, 240, 16), -4, 0, 0, 640},
        {"negative y moves nothing", bitmapHeader(320, 240, 16), 0, -7, 0, 640},
        {"top-down y 5 moves up, towards the start", bitmapHeader(320, -240, 16), 3, 5,
         239 * 640 + 6 - 5 * 640, -640},
        {"top-down with padded rows", bitmapHeader(101, -3, 24, BI_RGB, 0), 1, 1, 2 * 304 + 3 - 304,
         -304},
    };
    for (const Case& c : cases) {
        OutputOffsets o = destinationOffsets(&c.h, c.x, c.y);
        EXPECT_EQ(o.start, c.start) << c.what;
        EXPECT_EQ(o.step, c.step) << c.what;
        uint8_t base = 0;
        OutputRows rows = destinationStart(&c.h, &base, 0, 0);
        // The step depends on the bitmap and not on where the frame sits, so comparing it at zero
        // offsets is enough.
        EXPECT_EQ(rows.outputStep, destinationOffsets(&c.h, 0, 0).step) << c.what;
    }
}

// A row is 10 * 2 = 20 bytes, and y counts down from the top for either sign of biHeight: (2, 3)
// lands at 3 * 20 + 2 * 2 = 64. Negative offsets count as 0, as they do for RGB.
TEST(DestinationStart, Yuy2BitmapsAreTopDownWhateverTheSign)
{
    for (int32_t height : {6, -6}) {
        BITMAPINFOHEADER h = bitmapHeader(10, height, 16, yuy2Tag, 0);
        uint8_t bits[6 * 20];
        struct Case {
            int32_t x, y;
            ptrdiff_t start;
        } cases[] = {{0, 0, 0}, {4, 0, 8}, {0, 2, 40}, {2, 3, 64}, {-2, -1, 0}};
        for (const Case& c : cases) {
            OutputRows rows = yuy2DestinationStart(&h, bits, c.x, c.y);
            EXPECT_EQ(rows.outputStart - bits, c.start) << height << " at " << c.x << "," << c.y;
            EXPECT_EQ(rows.outputStep, 20);
        }
    }
}

// An offset is raised to 0 before the size is added, and the sum may equal the bitmap's size but
// not exceed it. With x = -5 and width 33 the plain sum 28 would seem to fit in 32 columns, yet
// the frame needs 33 and is refused.
TEST(DestinationHoldsRect, FitsInsideTheBitmapOnly)
{
    struct Case {
        const char* what;
        BITMAPINFOHEADER h;
        // Offset plus size can pass INT32_MAX, as in INT32_MAX + 1, so the check must not form
        // that sum in 32 bits; a wrapped negative result would look like a fit.
        int32_t x, y, width, height;
        // For a height of INT32_MIN the answer depends on the pointer size: 2^31 rows of 16 bytes
        // make 2^35 bytes, which a 64-bit address space can hold and a 32-bit one cannot. The
        // magnitude itself does not fit in int32_t either.
        bool fits;
    } cases[] = {
        {"whole bitmap", bitmapHeader(32, 12, 24), 0, 0, 32, 12, true},
        {"whole top-down bitmap", bitmapHeader(32, -12, 24), 0, 0, 32, 12, true},
        {"inside at offsets", bitmapHeader(32, 12, 24), 8, 2, 16, 8, true},
        {"touching the right and top edges", bitmapHeader(32, 12, 24), 16, 4, 16, 8, true},
        {"one column too wide", bitmapHeader(32, 12, 24), 17, 4, 16, 8, false},
        {"one row too high", bitmapHeader(32, 12, 24), 16, 5, 16, 8, false},
        {"one row too high, top-down", bitmapHeader(32, -12, 24), 0, 5, 16, 8, false},
        {"frame wider than the bitmap", bitmapHeader(32, 12, 24), 0, 0, 33, 1, false},
        {"negative offsets count as 0", bitmapHeader(32, 12, 24), -5, -5, 32, 12, true},
        {"negative offsets do not shrink the frame", bitmapHeader(32, 12, 24), -5, 0, 33, 12, false},
        {"empty frame", bitmapHeader(32, 12, 24), 0, 0, 0, 0, true},
        {"negative frame size", bitmapHeader(32, 12, 24), 0, 0, -1, 4, false},
        {"negative bitmap width", bitmapHeader(-32, 12, 24), 0, 0, 0, 0, false},
        {"offset near the integer limit", bitmapHeader(32, 12, 24), INT32_MAX, 0, 1, 1, false},
        {"size near the integer limit", bitmapHeader(32, 12, 24), 0, 1, 1, INT32_MAX, false},
        {"height of the most negative value", bitmapHeader(4, INT32_MIN, 32), 0, 0, 4, 4,
         sizeof(void*) > 4},
        {"YUY2 bitmap by pixels", bitmapHeader(10, 6, 0, yuy2Tag, 0), 2, 1, 8, 5, true},
        {"YUY2 bitmap, too wide", bitmapHeader(10, 6, 0, yuy2Tag, 0), 4, 1, 8, 5, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(destinationHoldsRect(&c.h, c.x, c.y, c.width, c.height), c.fits) << c.what;
    // A missing header is refused even for an empty rectangle, which a valid header accepts.
    EXPECT_FALSE(destinationHoldsRect(nullptr, 0, 0, 0, 0));
}

TEST(DestinationAccepts, DepthFormatBitsAndPairs)
{
    // Far smaller than the bitmaps described below. No length is passed along with the bits, so
    // acceptance speaks for the header's geometry only, and the caller must supply a buffer that
    // large.
    uint8_t bits[4] = {};
    BITMAPINFOHEADER rgb = bitmapHeader(8, 4, 24);
    BITMAPINFOHEADER yuy2 = bitmapHeader(8, 4, 16, yuy2Tag, 0);
    BITMAPINFOHEADER rgb16 = bitmapHeader(8, 4, 16);
    EXPECT_TRUE(rgbDestinationAccepts(&rgb, bits, 24, 0, 0, 8, 4));
    EXPECT_FALSE(rgbDestinationAccepts(&rgb, bits, 32, 0, 0, 8, 4));
    EXPECT_FALSE(rgbDestinationAccepts(&rgb, nullptr, 24, 0, 0, 8, 4));
    EXPECT_FALSE(rgbDestinationAccepts(nullptr, bits, 24, 0, 0, 8, 4));
    // Column 1 plus 8 columns reaches 9 in a bitmap 8 wide.
    EXPECT_FALSE(rgbDestinationAccepts(&rgb, bits, 24, 1, 0, 8, 4));
    EXPECT_TRUE(yuy2DestinationAccepts(&yuy2, bits, 2, 0, 6, 4));
    // The width is not the cause here, since 1 + 6 = 7 columns would fit in 8.
    EXPECT_FALSE(yuy2DestinationAccepts(&yuy2, bits, 1, 0, 6, 4)) << "odd x splits a pair";
    // The offset must be raised to 0 before its parity is tested, because -1 is itself odd.
    EXPECT_TRUE(yuy2DestinationAccepts(&yuy2, bits, -1, 0, 8, 4)) << "negative x counts as 0";
    // This bitmap also has 2 bytes per pixel and the same size, so only the compression field
    // tells the two apart.
    EXPECT_FALSE(yuy2DestinationAccepts(&rgb16, bits, 0, 0, 8, 4)) << "not a YUY2 bitmap";
    EXPECT_FALSE(yuy2DestinationAccepts(&yuy2, nullptr, 0, 0, 8, 4));
}

// The record a frame path hands the conversions: the image's top row and
// the signed step to the row below it, for each kind of bitmap; a refused
// destination leaves the record as it was.
TEST(CheckDestination, TopRowStepAndFormat)
{
    const DWORD yuy2 = mmioFOURCC('Y', 'U', 'Y', '2');
    uint8_t bits[256];
    struct Case {
        const char* what;
        BITMAPINFOHEADER h;
        int32_t x, y, w, height;
        bool accepted;
        // For 24 bits and width 4 the stride is 12. A two-row frame at x 1, y 0 in a bottom-up
        // bitmap has its top row in memory row 1, so firstRow is 12 + 3 = 15 and the stride is
        // -12. An empty frame has no top row: taking height - 1 = -1 would point 8 bytes before
        // the 16-bit bitmap, so the expected offset is 0.
        ptrdiff_t firstRow, stride;
        PixelFormat format;
    } cases[] = {
        {"24-bit bottom-up at x 1", bitmapHeader(4, 3, 24), 1, 0, 2, 2, true, 15, -12,
         PixelFormat::rgb24},
        {"24-bit top-down at x 1", bitmapHeader(4, -3, 24), 1, 0, 2, 2, true, 15, 12,
         PixelFormat::rgb24},
        {"24-bit bottom-up at y 1", bitmapHeader(4, 3, 24), 0, 1, 4, 2, true, 24, -12,
         PixelFormat::rgb24},
        {"16-bit whole bitmap", bitmapHeader(4, 2, 16), 0, 0, 4, 2, true, 8, -8, PixelFormat::rgb555},
        {"32-bit top-down", bitmapHeader(2, -2, 32), 0, 0, 2, 2, true, 0, 8, PixelFormat::rgb32},
        {"YUY2, biHeight negative", bitmapHeader(8, -2, 16, yuy2), 2, 1, 4, 1, true, 20, 16,
         PixelFormat::yuy2},
        {"YUY2, biHeight positive", bitmapHeader(8, 2, 16, yuy2), 0, 0, 8, 2, true, 0, 16,
         PixelFormat::yuy2},
        {"empty frame", bitmapHeader(4, 2, 16), 0, 0, 0, 0, true, 0, -8, PixelFormat::rgb555},
        {"8-bit RGB", bitmapHeader(4, 2, 8), 0, 0, 4, 2, false, 0, 0, PixelFormat::rgb555},
        {"other compression", bitmapHeader(4, 2, 24, mmioFOURCC('J', 'P', 'G', ' ')), 0, 0, 4, 2, false,
         0, 0, PixelFormat::rgb555},
        {"YUY2 at an odd x", bitmapHeader(8, 2, 16, yuy2), 1, 0, 4, 2, false, 0, 0, PixelFormat::yuy2},
        {"frame too high", bitmapHeader(4, 2, 24), 0, 1, 4, 2, false, 0, 0, PixelFormat::rgb24},
    };
    for (const Case& c : cases) {
        // Neither the null pointer nor the 77 is a result that any accepted case expects, so a
        // write into a refused record shows.
        const CheckedDestination untouched{nullptr, 77, PixelFormat::yuy2};
        CheckedDestination got = untouched;
        EXPECT_EQ(checkDestination(&c.h, bits, c.x, c.y, c.w, c.height, got), c.accepted) << c.what;
        if (!c.accepted) {
            EXPECT_EQ(got.firstRow, untouched.firstRow) << c.what;
            EXPECT_EQ(got.stride, untouched.stride) << c.what;
            // The expected row, stride and format of a refused case are not read.
            continue;
        }
        EXPECT_EQ(got.firstRow - bits, c.firstRow) << c.what;
        EXPECT_EQ(got.stride, c.stride) << c.what;
        EXPECT_EQ(got.format, c.format) << c.what;
    }
    CheckedDestination record{};
    EXPECT_FALSE(checkDestination(nullptr, bits, 0, 0, 1, 1, record));
    BITMAPINFOHEADER rgb = bitmapHeader(4, 2, 24);
    EXPECT_FALSE(checkDestination(&rgb, nullptr, 0, 0, 1, 1, record));
}

// The planes follow each other without gaps, and chroma sizes round up. For 5 x 3, luma takes 15
// bytes and each chroma plane 3 * 2 = 6, which puts Cb at 15, Cr at 21 and the end at 27.
TEST(PlanarLayout, PlanesAsTheDecoderPacksThem)
{
    struct Case {
        int32_t w, h;
        PlanarPlane luma, cb, cr;
        int64_t total;
    } cases[] = {
        {640, 480, {0, 640, 480, 640}, {307200, 320, 240, 320}, {384000, 320, 240, 320}, 460800},
        {352, 288, {0, 352, 288, 352}, {101376, 176, 144, 176}, {126720, 176, 144, 176}, 152064},
        {4, 2, {0, 4, 2, 4}, {8, 2, 1, 2}, {10, 2, 1, 2}, 12},
        // Odd sizes: the last column and row get a chroma sample of their own.
        {5, 3, {0, 5, 3, 5}, {15, 3, 2, 3}, {21, 3, 2, 3}, 27},
        {1, 1, {0, 1, 1, 1}, {1, 1, 1, 1}, {2, 1, 1, 1}, 3},
        {0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
    };
    auto same = [](const PlanarPlane& a, const PlanarPlane& b) {
        return a.offset == b.offset && a.width == b.width && a.rows == b.rows && a.stride == b.stride;
    };
    for (const Case& c : cases) {
        PlanarLayout l = planarLayout420(c.w, c.h);
        EXPECT_TRUE(same(l.luma, c.luma)) << c.w << " x " << c.h << " luma";
        EXPECT_TRUE(same(l.cb, c.cb)) << c.w << " x " << c.h << " cb";
        EXPECT_TRUE(same(l.cr, c.cr)) << c.w << " x " << c.h << " cr";
        EXPECT_EQ(l.totalBytes, c.total) << c.w << " x " << c.h;
        // The short formula holds only when halving loses nothing; for 5 x 3 it would give 75 / 4
        // = 18 instead of 21.
        if (c.w % 4 == 0 && c.h % 2 == 0) { // the classic offsets w*h and 5*w*h/4
            EXPECT_EQ(l.cr.offset, 5 * int64_t(c.w) * c.h / 4);
        }
        // The 0 x 0 case checks the layout alone and builds no image.
        if (c.w > 0 && c.h > 0) {
            // The image the conversions read of planes packed that way.
            static const uint8_t planes[460800] = {};
            // The array is as long as the largest case, 640 x 480 with 460800 bytes, and must grow
            // if a larger one is added, or the expected plane pointers would leave it.
            PlanarImage image = packedPlanarImage(planes, c.w, c.h);
            EXPECT_EQ(image.luma, planes);
            EXPECT_EQ(image.cb, planes + c.cb.offset);
            EXPECT_EQ(image.cr, planes + c.cr.offset);
            EXPECT_EQ(image.lumaStride, c.luma.stride);
            EXPECT_EQ(image.chromaStride, c.cb.stride);
            EXPECT_EQ(image.width, c.w);
            EXPECT_EQ(image.height, c.h);
        }
    }
}

} // namespace
