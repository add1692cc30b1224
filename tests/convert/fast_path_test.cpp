// The fast path: the fixed-point pixel rule and the packed twins, checked
// against the model's independent form of the rule for every (Y, Cb, Cr),
// and the documented values and row orders through the conversion routines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/colour_tables.h"
#include "convert/fast_pixel.h"
#include "convert/conversion_testing.h"
#include "tests/common/pixel_model.h"
#include "vector_levels.h"
#include "colour_sweep.h"
#include "test_bitmaps.h"

using namespace kv;
using namespace kv::convert;

namespace {

using Routine = ConversionRoute;

const DWORD yuy2 = mmioFOURCC('Y', 'U', 'Y', '2');
const DWORD jpeg = mmioFOURCC('J', 'P', 'G', ' ');

// One pixel's bytes in a layout of 2, 3 or 4 bytes, by the model: the
// 16-bit word from the direct 5-bit fields, the others from the components.
void storeModelPixel(uint8_t* out, int bytesPerPixel, int y, int cb, int cr)
{
    if (bytesPerPixel == 2) {
        int word = model::fastWord555(y, cb, cr);
        out[0] = uint8_t(word & 0xFF);
        out[1] = uint8_t(word >> 8);
        return;
    }
    model::storePixel(out, bytesPerPixel, model::fastPixel(y, cb, cr));
}

// The fast conversions of one RGB depth straight from a table, the image's
// bottom row at outputStart and each row above it outputStep further.
struct Depth {
    int bytesPerPixel;

    PixelFormat format() const { return PixelFormat(bytesPerPixel - 2); }
    CheckedDestination rows(int32_t h, uint8_t* outputStart, ptrdiff_t outputStep) const
    {
        return {outputStart + ptrdiff_t(h - 1) * outputStep, -outputStep, format()};
    }
    void yuy2(const ConversionKernels& k, const uint8_t* frame, int32_t w, int32_t h,
              uint8_t* outputStart, ptrdiff_t outputStep) const
    {
        k.yuy2ToRgb[int32_t(format())](frame, w, h, rows(h, outputStart, outputStep));
    }
    void planar(const ConversionKernels& k, const uint8_t* luma, const uint8_t* cb, const uint8_t* cr,
                int32_t w, int32_t h, ptrdiff_t lumaStride, ptrdiff_t chromaStride, uint8_t* outputStart,
                ptrdiff_t outputStep) const
    {
        k.planar[int32_t(format())](PlanarImage{luma, cb, cr, lumaStride, chromaStride, w, h},
                                    rows(h, outputStart, outputStep));
    }
};

const Depth depths[] = {{2}, {3}, {4}};

// The documented values of the fast rule: the model, the scalar rule and
// the packed steps of both kinds of twin at every level agree with them.
TEST(FastPixelTest, DocumentedValues)
{
    struct Case {
        int y, cb, cr;
        model::Colour rgb;
        int word; // -1: no documented word
    } cases[] = {
        {16, 128, 128, {0, 0, 0}, 0x0000},
        {235, 128, 128, {253, 253, 253}, 0x7FFF}, // the reference gives 255
        {128, 128, 128, {129, 129, 129}, -1},     // the reference gives 131
        {0, 128, 128, {0, 0, 0}, 0x0000},         // luma below 16 counts as 16
        {255, 255, 128, {255, 226, 255}, 0x7F9F}, // the blue sum saturates
        {128, 255, 128, {129, 79, 255}, 0x413F},
        {238, 244, 128, {255, 211, 255}, -1}, // just short of the limit
        {238, 255, 128, {255, 207, 255}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describeInputs(c.y, c.cb, c.cr));
        EXPECT_EQ(model::fastPixel(c.y, c.cb, c.cr), c.rgb);
        Rgb scalar = fastPixel(uint8_t(c.y), uint8_t(c.cb), uint8_t(c.cr));
        EXPECT_EQ((model::Colour{scalar.red, scalar.green, scalar.blue}), c.rgb);
        if (c.word >= 0) {
            EXPECT_EQ(model::fastWord555(c.y, c.cb, c.cr), c.word);
        }

        // 32 equal pixels (a whole step at every level) through each twin.
        const int w = 32;
        Bytes groups, luma(2 * w, uint8_t(c.y)), cb(w / 2, uint8_t(c.cb)), cr(w / 2, uint8_t(c.cr));
        for (int i = 0; i < w / 2; ++i)
            groups.insert(groups.end(), {uint8_t(c.y), uint8_t(c.cb), uint8_t(c.y), uint8_t(c.cr)});
        for (int level : availableVectorLevels()) {
            const ConversionKernels kernels = selectConversionKernels(true, level);
            for (const Depth& d : depths) {
                Bytes want(size_t(w) * d.bytesPerPixel);
                for (int i = 0; i < w; ++i)
                    storeModelPixel(&want[size_t(i) * d.bytesPerPixel], d.bytesPerPixel, c.y, c.cb,
                                    c.cr);
                Bytes fromYuy2(want.size(), 0xEE);
                d.yuy2(kernels, groups.data(), w, 1, fromYuy2.data(), 0);
                EXPECT_EQ(fromYuy2, want)
                    << d.bytesPerPixel << " bytes, YUY2 twin, " << vectorLevelName(level);
                Bytes fromPlanar(2 * want.size(), 0xEE);
                d.planar(kernels, luma.data(), cb.data(), cr.data(), w, 2, w, w / 2, fromPlanar.data(),
                         ptrdiff_t(want.size()));
                Bytes twice(want);
                twice.insert(twice.end(), want.begin(), want.end());
                EXPECT_EQ(fromPlanar, twice)
                    << d.bytesPerPixel << " bytes, planar twin, " << vectorLevelName(level);
            }
        }
    }
}

TEST(FastPixelTest, ScalarRuleMatchesTheModelForEveryColour)
{
    int mismatches = 0;
    for (int y = 0; y < 256; ++y)
        for (int cb = 0; cb < 256; ++cb)
            for (int cr = 0; cr < 256; ++cr) {
                Rgb got = fastPixel(uint8_t(y), uint8_t(cb), uint8_t(cr));
                model::Colour want = model::fastPixel(y, cb, cr);
                // The scalar rule packs 16-bit words from its bytes: the
                // direct 5-bit fields of the packed code must agree.
                int word = ((got.red >> 3) << 10) | ((got.green >> 3) << 5) | (got.blue >> 3);
                if (!(model::Colour{got.red, got.green, got.blue} == want) ||
                    word != model::fastWord555(y, cb, cr)) {
                    if (++mismatches <= 5)
                        ADD_FAILURE() << describeInputs(y, cb, cr) << ": got " << int(got.red) << " "
                                      << int(got.green) << " " << int(got.blue) << ", want " << want.red
                                      << " " << want.green << " " << want.blue;
                }
            }
    EXPECT_EQ(mismatches, 0);
}

// The every-colour tests run at each vector level the processor has; their
// width is a whole number of steps at every level.
class FastTwinsTest : public ::testing::TestWithParam<int> {
protected:
    const ConversionKernels kernels = selectConversionKernels(true, GetParam());
};

INSTANTIATE_TEST_SUITE_P(Levels, FastTwinsTest, ::testing::ValuesIn(availableVectorLevels()),
                         levelTestName);

// Every (Y, Cb, Cr) through the packed steps of the YUY2 twins: frame f
// holds, in group j of row r, the lumas 2j and 2j + 1 with Cb = f + 5j and
// Cr = r + 3j (mod 256), so that each step mixes many chroma pairs and, for
// each luma, frames and rows run through all chroma pairs. Odd frames go to
// a top-down destination (negative step).
TEST_P(FastTwinsTest, Yuy2TwinsMatchTheModelForEveryColour)
{
    const int w = 256, h = 256;
    Bytes frame(size_t(2) * w * h);
    for (const Depth& d : depths) {
        const size_t rowBytes = size_t(w) * d.bytesPerPixel;
        Bytes got(rowBytes * h), want(rowBytes * h);
        for (int f = 0; f < 256; ++f) {
            fillYuy2Sweep(frame.data(), w, h, f);
            const bool topDown = f & 1;
            auto memoryRow = [&](int r) { return topDown ? r : h - 1 - r; };
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c) {
                    const uint8_t* group = &frame[size_t(r) * 2 * w + size_t(c / 2) * 4];
                    storeModelPixel(&want[size_t(memoryRow(r)) * rowBytes + size_t(c) * d.bytesPerPixel],
                                    d.bytesPerPixel, group[(c & 1) * 2], group[1], group[3]);
                }
            std::fill(got.begin(), got.end(), 0xEE);
            if (topDown)
                d.yuy2(kernels, frame.data(), w, h, got.data() + (h - 1) * rowBytes,
                       -ptrdiff_t(rowBytes));
            else
                d.yuy2(kernels, frame.data(), w, h, got.data(), ptrdiff_t(rowBytes));
            auto inputsAt = [&](size_t pixel) {
                int r = memoryRow(int(pixel / w)), c = int(pixel % w);
                const uint8_t* group = &frame[size_t(r) * 2 * w + size_t(c / 2) * 4];
                return describeInputs(group[(c & 1) * 2], group[1], group[3]);
            };
            expectSamePixels(got, want, d.bytesPerPixel, inputsAt,
                             std::to_string(d.bytesPerPixel) + " bytes, frame " + std::to_string(f));
            if (got != want)
                break;
        }
    }
}

// The same for the planar twins: in frame f, row pair k, chroma pair j has
// Cb = f + 5j and Cr = k + 3j; the upper row's lumas run 0 to 255 from the
// left, the lower row's 255 down to 0.
TEST_P(FastTwinsTest, PlanarTwinsMatchTheModelForEveryColour)
{
    const int w = 256, h = 512, chromaWidth = w / 2;
    Bytes luma(size_t(w) * h), cb(size_t(chromaWidth) * h / 2), cr(cb.size());
    fillLumaSweep(luma.data(), w, h);
    for (const Depth& d : depths) {
        const size_t rowBytes = size_t(w) * d.bytesPerPixel;
        Bytes got(rowBytes * h), want(rowBytes * h);
        for (int f = 0; f < 256; ++f) {
            fillChromaSweep(cb.data(), cr.data(), chromaWidth, h / 2, f);
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c) {
                    size_t chroma = size_t(r / 2) * chromaWidth + c / 2;
                    storeModelPixel(&want[size_t(h - 1 - r) * rowBytes + size_t(c) * d.bytesPerPixel],
                                    d.bytesPerPixel, luma[size_t(r) * w + c], cb[chroma], cr[chroma]);
                }
            std::fill(got.begin(), got.end(), 0xEE);
            d.planar(kernels, luma.data(), cb.data(), cr.data(), w, h, w, chromaWidth, got.data(),
                     ptrdiff_t(rowBytes));
            auto inputsAt = [&](size_t pixel) {
                int r = h - 1 - int(pixel / w), c = int(pixel % w);
                size_t chroma = size_t(r / 2) * chromaWidth + c / 2;
                return describeInputs(luma[size_t(r) * w + c], cb[chroma], cr[chroma]);
            };
            expectSamePixels(got, want, d.bytesPerPixel, inputsAt,
                             std::to_string(d.bytesPerPixel) + " bytes, frame " + std::to_string(f));
            if (got != want)
                break;
        }
    }
}

class FastRoutineTest : public ::testing::Test {
protected:
    void SetUp() override { buildColourTables(); }
    const ConversionKernels kernels = selectConversionKernels(true, platformVectorLevel());
};

TEST_F(FastRoutineTest, BlackAndWhiteGroupsInEachDepth)
{
    // 10 80 EB 80 four times: black, white, ... across one step.
    Bytes frame;
    for (int i = 0; i < 4; ++i)
        frame.insert(frame.end(), {0x10, 0x80, 0xEB, 0x80});
    struct Case {
        Routine convert;
        int bitCount;
        Bytes black, white;
    } cases[] = {
        {convertYuy2To16, 16, {0x00, 0x00}, {0xFF, 0x7F}},
        {convertYuy2To24, 24, {0, 0, 0}, {0xFD, 0xFD, 0xFD}},
        {convertYuy2To32, 32, {0, 0, 0, 0}, {0xFD, 0xFD, 0xFD, 0}},
    };
    BITMAPINFOHEADER source = bitmapHeader(8, 1, 16, yuy2);
    for (const Case& c : cases) {
        Bytes expected;
        for (int i = 0; i < 4; ++i) {
            expected.insert(expected.end(), c.black.begin(), c.black.end());
            expected.insert(expected.end(), c.white.begin(), c.white.end());
        }
        BITMAPINFOHEADER destination = bitmapHeader(8, 1, c.bitCount, BI_RGB);
        Bytes bits(expected.size(), 0xEE);
        ASSERT_EQ(c.convert(kernels, &source, frame.data(), &destination, bits.data(), 0, 0), ICERR_OK);
        EXPECT_EQ(bits, expected) << c.bitCount << " bits";
    }
}

// Frames whose row r is white in column r only and black elsewhere, into
// 16-bit bitmaps of exactly their size with fenced bytes on both sides:
// which frame row each memory row holds.
TEST_F(FastRoutineTest, RgbRowsStandUpright)
{
    struct Case {
        const char* what;
        bool planar;
        int w, h;
        int32_t biHeight;
    } cases[] = {
        {"planar 16 x 4, bottom-up", true, 16, 4, 4}, {"planar 16 x 4, top-down", true, 16, 4, -4},
        {"planar 16 x 3, bottom-up", true, 16, 3, 3}, {"YUY2 8 x 1", false, 8, 1, 1},
        {"YUY2 8 x 3, bottom-up", false, 8, 3, 3},    {"YUY2 16 x 4, top-down", false, 16, 4, -4},
    };
    const size_t fence = 32;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto lumaAt = [](int col, int row) { return uint8_t(col == row ? 235 : 16); };
        Bytes source;
        if (c.planar) {
            for (int r = 0; r < c.h; ++r)
                for (int col = 0; col < c.w; ++col)
                    source.push_back(lumaAt(col, r));
            source.resize(source.size() + 2 * size_t(c.w / 2) * ((c.h + 1) / 2), 128);
        } else {
            for (int r = 0; r < c.h; ++r)
                for (int col = 0; col < c.w; col += 2)
                    source.insert(source.end(), {lumaAt(col, r), 128, lumaAt(col + 1, r), 128});
        }
        BITMAPINFOHEADER sourceHeader = bitmapHeader(c.w, c.h, 16, c.planar ? jpeg : yuy2);
        BITMAPINFOHEADER destination = bitmapHeader(c.w, c.biHeight, 16, BI_RGB);
        const size_t stride = size_t(c.w) * 2;
        Bytes bits(fence + stride * c.h + fence, 0x5A);
        Routine convert = c.planar ? convertPlanarTo16 : convertYuy2To16;
        ASSERT_EQ(
            convert(kernels, &sourceHeader, source.data(), &destination, bits.data() + fence, 0, 0),
            ICERR_OK);
        Bytes expected(bits.size(), 0x5A);
        for (int m = 0; m < c.h; ++m) {
            int frameRow = c.biHeight > 0 ? c.h - 1 - m : m;
            for (int col = 0; col < c.w; ++col) {
                uint16_t word = col == frameRow ? 0x7FFF : 0x0000;
                expected[fence + m * stride + 2 * col] = uint8_t(word);
                expected[fence + m * stride + 2 * col + 1] = uint8_t(word >> 8);
            }
        }
        EXPECT_EQ(bits, expected);
    }
}

// YUY2 output is top-down whatever the sign of biHeight: the frame's top row
// first in memory; offsets move it right and down.
TEST_F(FastRoutineTest, Yuy2OutputTopRowFirst)
{
    // 16 x 2: luma r * 16 + c, Cb 100 + j, Cr 200 + j.
    Bytes frame;
    for (int i = 0; i < 32; ++i)
        frame.push_back(uint8_t(i));
    for (int j = 0; j < 8; ++j)
        frame.push_back(uint8_t(100 + j));
    for (int j = 0; j < 8; ++j)
        frame.push_back(uint8_t(200 + j));
    auto row = [](int r) {
        Bytes out;
        for (int j = 0; j < 8; ++j)
            out.insert(out.end(), {uint8_t(16 * r + 2 * j), uint8_t(100 + j),
                                   uint8_t(16 * r + 2 * j + 1), uint8_t(200 + j)});
        return out;
    };
    struct Case {
        int32_t width, biHeight, x, y;
    } cases[] = {{16, 2, 0, 0}, {16, -2, 0, 0}, {20, 4, 2, 1}, {20, -4, 4, 2}};
    BITMAPINFOHEADER source = bitmapHeader(16, 2, 16, jpeg);
    for (const Case& c : cases) {
        BITMAPINFOHEADER destination = bitmapHeader(c.width, c.biHeight, 16, yuy2);
        const size_t stride = size_t(c.width) * 2;
        const size_t rows = size_t(c.biHeight < 0 ? -c.biHeight : c.biHeight);
        Bytes bits(stride * rows, 0x5A);
        ASSERT_EQ(
            convertPlanarToYuy2(kernels, &source, frame.data(), &destination, bits.data(), c.x, c.y),
            ICERR_OK);
        Bytes expected(bits.size(), 0x5A);
        for (int r = 0; r < 2; ++r) {
            Bytes out = row(r);
            std::copy(out.begin(), out.end(), expected.begin() + (c.y + r) * stride + 2 * c.x);
        }
        EXPECT_EQ(bits, expected) << "biHeight " << c.biHeight << " at " << c.x << "," << c.y;
    }
}

TEST_F(FastRoutineTest, EmptyFramesWriteNothing)
{
    const uint8_t frame[16] = {};
    struct Case {
        Routine convert;
        DWORD input;
        int bitCount;
        DWORD output;
    } cases[] = {{convertYuy2To16, yuy2, 16, BI_RGB},   {convertYuy2To24, yuy2, 24, BI_RGB},
                 {convertYuy2To32, yuy2, 32, BI_RGB},   {convertPlanarTo16, jpeg, 16, BI_RGB},
                 {convertPlanarTo24, jpeg, 24, BI_RGB}, {convertPlanarTo32, jpeg, 32, BI_RGB},
                 {convertPlanarToYuy2, jpeg, 16, yuy2}};
    for (const Case& c : cases)
        for (BITMAPINFOHEADER source :
             {bitmapHeader(8, 0, 16, c.input), bitmapHeader(0, 2, 16, c.input)}) {
            BITMAPINFOHEADER destination = bitmapHeader(8, -2, c.bitCount, c.output);
            Bytes bits(64, 0x5A);
            EXPECT_EQ(c.convert(kernels, &source, frame, &destination, bits.data(), 0, 0), ICERR_OK)
                << c.bitCount << " bits, " << source.biWidth << " x " << source.biHeight;
            EXPECT_EQ(bits, Bytes(64, 0x5A));
        }
}

} // namespace
