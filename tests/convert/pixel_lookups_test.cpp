// The folded lookups against the plain rule (referencePixel stored with
// storeRgb), for every (Y, Cb, Cr) in every layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "convert/colour_tables.h"
#include "convert/pixel_lookups.h"
#include "convert/rgb_layout.h"

using namespace kv::convert;

namespace {

// EverySumIndexesInsideTheLookups reads colourTables directly, so the tables have to be built
// before a test body runs.
class PixelLookupsTest : public ::testing::Test {
protected:
    void SetUp() override { buildColourTables(); }
};

// Each sum the lookups are indexed by must lie inside them.
TEST_F(PixelLookupsTest, EverySumIndexesInsideTheLookups)
{
    const ColourTables& t = colourTables;
    int32_t lumaMin = *std::min_element(t.lumaScale, t.lumaScale + 256);
    int32_t lumaMax = *std::max_element(t.lumaScale, t.lumaScale + 256);
    // Any luma can meet any chroma value, so the smallest luma plus the smallest chroma term is a
    // sum that really occurs. The same holds for the largest pair.
    int32_t lowest = std::min(lumaMin + *std::min_element(t.crToRed, t.crToRed + 256),
                              lumaMin + *std::min_element(t.cbToBlue, t.cbToBlue + 256));
    int32_t highest = std::max(lumaMax + *std::max_element(t.crToRed, t.crToRed + 256),
                               lumaMax + *std::max_element(t.cbToBlue, t.cbToBlue + 256));
    // Green subtracts a share for Cr and a share for Cb from one luma entry, so its lowest sum
    // takes away both maxima at once.
    int32_t shares = *std::max_element(t.redToGreen, t.redToGreen + 256) +
                     *std::max_element(t.blueToGreen, t.blueToGreen + 256);
    lowest = std::min(lowest, *std::min_element(t.lumaToGreen, t.lumaToGreen + 256) - shares);
    highest = std::max(highest, *std::max_element(t.lumaToGreen, t.lumaToGreen + 256));
    EXPECT_GE(lowest + lookupBias, 0);
    EXPECT_LT(highest + lookupBias, lookupSize);
    EXPECT_LT(shares, 256) << "the two shares would carry out of bits 24 to 31";
}

template <int BytesPerPixel>
int mismatchesOverEveryColour()
{
    int mismatches = 0;
    for (int cb = 0; cb < 256; ++cb)
        for (int cr = 0; cr < 256; ++cr) {
            // The pair depends on chroma alone, so it is made once and serves all 256 lumas.
            PairLookups pair = pairLookups(pixelLookupsFor<BytesPerPixel>(), uint8_t(cb), uint8_t(cr));
            for (int y = 0; y < 256; ++y) {
                // Five bytes hold the widest pixel, 4 bytes, and one guard byte. The shared 0x5A
                // fill makes a write past the pixel differ from want.
                uint8_t want[5] = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
                uint8_t exact[5] = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
                uint8_t wide[5] = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
                storeRgb<BytesPerPixel>(want, referencePixel(uint8_t(y), uint8_t(cb), uint8_t(cr)));
                uint32_t pixel = lookupPixel(pair, uint8_t(y));
                storeLookedUp<BytesPerPixel, false>(exact, pixel);
                // At 3 bytes a pixel the checks below compare bytes 0 to 2 and byte 4, which
                // leaves byte 3 free for the wide store.
                storeLookedUp<BytesPerPixel, true>(wide, pixel);
                // The wide store may touch the next pixel's first byte only.
                bool ok = std::memcmp(want, exact, 5) == 0 &&
                          std::memcmp(want, wide, BytesPerPixel) == 0 &&
                          std::memcmp(want + 4, wide + 4, 1) == 0;
                // Each mismatch is counted, but only the first four are printed, so a broken table
                // cannot flood the log with millions of lines.
                if (!ok && ++mismatches < 5)
                    ADD_FAILURE() << BytesPerPixel << " bytes, Y " << y << " Cb " << cb << " Cr " << cr;
            }
        }
    return mismatches;
}

TEST_F(PixelLookupsTest, EveryColourInEveryLayoutMatchesThePlainRule)
{
    EXPECT_EQ(mismatchesOverEveryColour<2>(), 0);
    EXPECT_EQ(mismatchesOverEveryColour<3>(), 0);
    EXPECT_EQ(mismatchesOverEveryColour<4>(), 0);
}

} // namespace
