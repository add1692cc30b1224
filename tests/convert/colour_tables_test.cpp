/*
 * Checks the table-driven YCbCr to RGB rule against hand-worked table entries and pixels, then
 * against model::pixel for all 16,777,216 inputs; the model works from the formulas and reads none
 * of these tables. The fixture calls buildColourTables before each of its tests. The RgbLayout
 * test needs no tables, since it starts from a finished colour and looks only at the bytes
 * storeRgb leaves in memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>
#include <vector>

#include "convert/colour_tables.h"
#include "convert/pixel_lookups.h"
#include "convert/rgb_layout.h"
#include "tests/common/pixel_model.h"

using namespace kv::convert;

namespace {

class ColourTablesTest : public ::testing::Test {
protected:
    void SetUp() override { buildColourTables(); }
};

// The entries are integer divisions that truncate towards zero: cbToBlue[255] is (255 * 20238 -
// 2771300) / 10000 = 238.9, held as 238, and lumaToGreen[16] is 5682 / 10000, held as 0.
TEST_F(ColourTablesTest, SampleEntries)
{
    struct Case {
        const char* table;
        const int32_t* entries;
        int index;
        int32_t expected;
    } cases[] = {
        {"lumaScale", colourTables.lumaScale, 16, 18},
        {"lumaScale", colourTables.lumaScale, 255, 296},
        {"crToRed", colourTables.crToRed, 0, -222},
        {"crToRed", colourTables.crToRed, 128, -18},
        {"crToRed", colourTables.crToRed, 139, 0}, // -0.59 truncates to 0, not -1
        {"crToRed", colourTables.crToRed, 255, 184},
        {"cbToBlue", colourTables.cbToBlue, 0, -277},
        {"cbToBlue", colourTables.cbToBlue, 128, -18},
        {"cbToBlue", colourTables.cbToBlue, 255, 238},
        {"lumaToGreen", colourTables.lumaToGreen, 0, -31},
        {"lumaToGreen", colourTables.lumaToGreen, 16, 0},
        {"lumaToGreen", colourTables.lumaToGreen, 255, 474},
        {"redToGreen", colourTables.redToGreen, 255, 129},
        {"blueToGreen", colourTables.blueToGreen, 255, 49},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.entries[c.index], c.expected) << c.table << "[" << c.index << "]";
}

// Every load sees the same tables, and no thread can change them while
// another converts: they and their folded lookups are constants.
TEST_F(ColourTablesTest, TablesAreConstantAcrossLoads)
{
    static_assert(std::is_const_v<decltype(colourTables)>);
    static_assert(std::is_const_v<decltype(lookups555)>);
    static_assert(std::is_const_v<decltype(lookupsBgr)>);
    // Copied before the repeated build, so that an entry changed by the second call would show in
    // the comparison.
    ColourTables first = colourTables;
    buildColourTables();
    EXPECT_EQ(0, memcmp(&first, &colourTables, sizeof first));
}

// Green is derived from red and blue after they are clamped. For (128, 255, 128) luma is 149, red
// 149 - 18 = 131 and blue 149 + 238 = 387, cut to 255; green is then 222 - 66 - 49 = 107. Using
// the unclamped 387 would give 81.
TEST_F(ColourTablesTest, ReferencePixelColours)
{
    struct Case {
        int y, cb, cr;
        model::Colour rgb;
        uint16_t word;
    } cases[] = {
        {16, 128, 128, {0, 0, 0}, 0x0000},
        {235, 128, 128, {255, 255, 255}, 0x7FFF}, // green 256 clamps to 255
        {128, 128, 128, {131, 131, 131}, 0x4210},
        {81, 90, 240, {254, 0, 0}, 0x7C00},
        {128, 255, 128, {131, 107, 255}, 0x41BF},
        {0, 128, 0, {0, 0, 0}, 0x0000}, // red -222 clamps to 0
    };
    for (const Case& c : cases) {
        Rgb rgb = referencePixel(uint8_t(c.y), uint8_t(c.cb), uint8_t(c.cr));
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((model::Colour{rgb.red, rgb.green, rgb.blue}), c.rgb)
            << c.y << "," << c.cb << "," << c.cr;
        EXPECT_EQ(rgb555(rgb), c.word) << c.y << "," << c.cb << "," << c.cr;
    }
}

// Every (Y, Cb, Cr) against the formula model, bit for bit.
TEST_F(ColourTablesTest, ReferencePixelMatchesFormulasEverywhere)
{
    int mismatches = 0;
    for (int y = 0; y < 256; ++y)
        for (int cb = 0; cb < 256; ++cb)
            for (int cr = 0; cr < 256; ++cr) {
                Rgb rgb = referencePixel(uint8_t(y), uint8_t(cb), uint8_t(cr));
                model::Colour expected = model::pixel(y, cb, cr);
                // The increment runs for each mismatch, so the final count is complete, but only
                // the first nine are printed.
                if (model::Colour{rgb.red, rgb.green, rgb.blue} != expected && ++mismatches < 10)
                    ADD_FAILURE() << "Y " << y << " Cb " << cb << " Cr " << cr << ": got "
                                  << int(rgb.red) << "," << int(rgb.green) << "," << int(rgb.blue)
                                  << " want " << expected.red << "," << expected.green << ","
                                  << expected.blue;
            }
    EXPECT_EQ(mismatches, 0);
}

TEST(RgbLayout, BytesInMemory)
{
    Rgb colour{0xC8, 0x64, 0x1F}; // red 25, green 12, blue 3 in five bits
    struct Case {
        int bytes;
        std::vector<uint8_t> expected;
    } cases[] = {
        {2, {0x83, 0x65}}, // word 0x6583: 11001 01100 00011, bit 15 zero
        {3, {0x1F, 0x64, 0xC8}},
        {4, {0x1F, 0x64, 0xC8, 0x00}},
    };
    for (const Case& c : cases) {
        // One byte longer than the widest pixel, so the byte after a 4-byte pixel can be checked
        // too.
        uint8_t out[5] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        if (c.bytes == 2)
            storeRgb<2>(out, colour);
        else if (c.bytes == 3)
            storeRgb<3>(out, colour);
        else
            storeRgb<4>(out, colour);
        std::vector<uint8_t> got(out, out + c.bytes);
        EXPECT_EQ(got, c.expected) << c.bytes << " bytes";
        EXPECT_EQ(out[c.bytes], 0xAA) << "byte after a " << c.bytes << "-byte pixel";
    }
}

} // namespace
