// The packed reference kernels: their table formulas against the tables as
// built (the chroma tables' general form and the per-pixel tables' short
// one), and every (Y, Cb, Cr) through the reference routines at each vector
// level against the plain rule (referencePixel stored with storeRgb).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/colour_tables.h"
#include "convert/planar_layout.h"
#include "convert/conversion_testing.h"
#include "convert/reference_formulas.h"
#include "convert/rgb_layout.h"
#include "platform/cpu.h"
#include "vector_levels.h"
#include "colour_sweep.h"
#include "test_bitmaps.h"

using namespace kv;
using namespace kv::convert;

namespace {

using Routine = ConversionRoute;

TEST(ReferenceFormulas, EveryEntryOfEveryTable)
{
    buildColourTables();
    struct Case {
        const char* name;
        const TableFormula& formula;
        const int32_t* table;
    } cases[] = {
        {"crToRed", crToRedFormula, colourTables.crToRed},
        {"cbToBlue", cbToBlueFormula, colourTables.cbToBlue},
    };
    for (const Case& c : cases)
        for (int i = 0; i < 256; ++i) {
            // Every 16-bit intermediate must stay in range for the lanes.
            ASSERT_GE(i + c.formula.offset, -32768) << c.name;
            ASSERT_LE(i + c.formula.offset, 32767) << c.name;
            EXPECT_EQ(formulaEntry(c.formula, i), c.table[i]) << c.name << "[" << i << "]";
        }
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(lumaScaleEntry(i), colourTables.lumaScale[i]) << "lumaScale[" << i << "]";
        EXPECT_EQ(redToGreenEntry(i), colourTables.redToGreen[i]) << "redToGreen[" << i << "]";
        EXPECT_EQ(blueToGreenEntry(i), colourTables.blueToGreen[i]) << "blueToGreen[" << i << "]";
        // Below luma 16 both are at most 0, where green clamps to 0.
        if (i >= 16)
            EXPECT_EQ(lumaToGreenEntry(i), colourTables.lumaToGreen[i]) << "lumaToGreen[" << i << "]";
        else
            EXPECT_TRUE(lumaToGreenEntry(i) <= 0 && colourTables.lumaToGreen[i] <= 0) << i;
        // The unsigned multiply-high's operands stay below 2^16.
        EXPECT_LE(2 * i + pixelFormulas.greenOffset, 65535);
    }
}

// On x86 every level's kernels were built (their instruction set options
// reached the compiler) and each reported level gets its own table, on both
// paths: the tests at each level reach the packed code, not only the scalar
// rule. A level beyond the widest gets the widest, one below scalar the
// scalar table; the paths never share a conversion.
TEST(ConversionKernelsTest, EachLevelChoosesItsKernels)
{
    auto same = [](const ConversionKernels& a, const ConversionKernels& b) {
        return sharedConversions(a, b) == 7;
    };
    auto disjoint = [](const ConversionKernels& a, const ConversionKernels& b) {
        return sharedConversions(a, b) == 0;
    };
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast" : "reference");
        ConversionKernels scalar = selectConversionKernels(fast, vectorScalar);
        ConversionKernels sse2 = selectConversionKernels(fast, vectorSse2);
        ConversionKernels avx2 = selectConversionKernels(fast, vectorAvx2);
        ConversionKernels avx512 = selectConversionKernels(fast, vectorAvx512);
        for (const ConversionKernels* k : {&scalar, &sse2, &avx2, &avx512}) {
            for (int i = 0; i < 4; ++i)
                ASSERT_NE(k->planar[i], nullptr);
            for (int i = 0; i < 3; ++i)
                ASSERT_NE(k->yuy2ToRgb[i], nullptr);
        }
#if KV_X86
        EXPECT_TRUE(disjoint(scalar, sse2));
        EXPECT_TRUE(disjoint(sse2, avx2));
        EXPECT_TRUE(disjoint(scalar, avx2));
        EXPECT_TRUE(disjoint(avx2, avx512));
#else
        EXPECT_TRUE(same(scalar, sse2));
        EXPECT_TRUE(same(scalar, avx2));
        EXPECT_TRUE(same(scalar, avx512));
#endif
        EXPECT_TRUE(same(selectConversionKernels(fast, vectorAvx512 + 1), avx512));
        EXPECT_TRUE(same(selectConversionKernels(fast, -1), scalar));
        for (int level : {vectorScalar, vectorSse2, vectorAvx2, vectorAvx512})
            EXPECT_TRUE(
                disjoint(selectConversionKernels(fast, level), selectConversionKernels(!fast, level)));
    }
}

void storePlain(uint8_t* out, int bytesPerPixel, uint8_t y, uint8_t cb, uint8_t cr)
{
    Rgb pixel = referencePixel(y, cb, cr);
    if (bytesPerPixel == 2)
        storeRgb<2>(out, pixel);
    else if (bytesPerPixel == 3)
        storeRgb<3>(out, pixel);
    else
        storeRgb<4>(out, pixel);
}

struct Depth {
    int bytesPerPixel;
    Routine planar, yuy2;
};
const Depth depths[] = {
    {2, convertPlanarTo16, convertYuy2To16},
    {3, convertPlanarTo24, convertYuy2To24},
    {4, convertPlanarTo32, convertYuy2To32},
};

class ReferenceLevelsTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { buildColourTables(); }
    const ConversionKernels kernels = selectConversionKernels(false, GetParam());
};

INSTANTIATE_TEST_SUITE_P(Levels, ReferenceLevelsTest, ::testing::ValuesIn(availableVectorLevels()),
                         levelTestName);

// Frame f holds, in group j of row r, the lumas 2j and 2j + 1 with
// Cb = f + 5j and Cr = r + 3j (mod 256): over the frames each luma meets
// every chroma pair, and each packed step mixes many pairs.
TEST_P(ReferenceLevelsTest, Yuy2RoutinesMatchThePlainRuleForEveryColour)
{
    const int w = 256, h = 256;
    Bytes frame(size_t(2) * w * h);
    BITMAPINFOHEADER source = bitmapHeader(w, h, 16, mmioFOURCC('Y', 'U', 'Y', '2'));
    for (const Depth& d : depths) {
        const size_t rowBytes = size_t(w) * d.bytesPerPixel;
        BITMAPINFOHEADER destination = bitmapHeader(w, h, 8 * d.bytesPerPixel, BI_RGB);
        Bytes got(rowBytes * h), want(rowBytes * h);
        for (int f = 0; f < 256; ++f) {
            fillYuy2Sweep(frame.data(), w, h, f);
            auto inputs = [&](size_t pixel) {
                int r = h - 1 - int(pixel / w), c = int(pixel % w);
                return &frame[size_t(r) * 2 * w + size_t(c / 2) * 4];
            };
            for (size_t p = 0; p < size_t(w) * h; ++p) {
                const uint8_t* group = inputs(p);
                storePlain(&want[p * d.bytesPerPixel], d.bytesPerPixel, group[(p & 1) * 2], group[1],
                           group[3]);
            }
            std::fill(got.begin(), got.end(), 0xEE);
            ASSERT_EQ(d.yuy2(kernels, &source, frame.data(), &destination, got.data(), 0, 0), ICERR_OK);
            expectSamePixels(
                got, want, d.bytesPerPixel,
                [&](size_t p) {
                    const uint8_t* group = inputs(p);
                    return describeInputs(group[(p & 1) * 2], group[1], group[3]);
                },
                std::to_string(d.bytesPerPixel) + " bytes, frame " + std::to_string(f));
            if (got != want)
                break;
        }
    }
}

// The same for planar frames: in frame f, row pair k, chroma pair j has
// Cb = f + 5j and Cr = k + 3j; the upper row's lumas run 0 to 255 from the
// left, the lower row's 255 down to 0.
TEST_P(ReferenceLevelsTest, PlanarRoutinesMatchThePlainRuleForEveryColour)
{
    const int w = 256, h = 512, chromaWidth = w / 2;
    PlanarLayout layout = planarLayout420(w, h);
    Bytes planes(size_t(layout.totalBytes));
    uint8_t* luma = planes.data() + layout.luma.offset;
    uint8_t* cb = planes.data() + layout.cb.offset;
    uint8_t* cr = planes.data() + layout.cr.offset;
    fillLumaSweep(luma, w, h);
    BITMAPINFOHEADER source = bitmapHeader(w, h, 16, mmioFOURCC('J', 'P', 'G', ' '));
    for (const Depth& d : depths) {
        const size_t rowBytes = size_t(w) * d.bytesPerPixel;
        BITMAPINFOHEADER destination = bitmapHeader(w, h, 8 * d.bytesPerPixel, BI_RGB);
        Bytes got(rowBytes * h), want(rowBytes * h);
        for (int f = 0; f < 256; ++f) {
            fillChromaSweep(cb, cr, chromaWidth, h / 2, f);
            auto at = [&](size_t pixel, int plane) {
                int r = h - 1 - int(pixel / w), c = int(pixel % w);
                size_t chroma = size_t(r / 2) * chromaWidth + c / 2;
                return plane == 0 ? luma[size_t(r) * w + c] : plane == 1 ? cb[chroma] : cr[chroma];
            };
            for (size_t p = 0; p < size_t(w) * h; ++p)
                storePlain(&want[p * d.bytesPerPixel], d.bytesPerPixel, at(p, 0), at(p, 1), at(p, 2));
            std::fill(got.begin(), got.end(), 0xEE);
            ASSERT_EQ(d.planar(kernels, &source, planes.data(), &destination, got.data(), 0, 0),
                      ICERR_OK);
            expectSamePixels(
                got, want, d.bytesPerPixel,
                [&](size_t p) { return describeInputs(at(p, 0), at(p, 1), at(p, 2)); },
                std::to_string(d.bytesPerPixel) + " bytes, frame " + std::to_string(f));
            if (got != want)
                break;
        }
    }
}

} // namespace
