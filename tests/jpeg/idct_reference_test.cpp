// The reference inverse DCT: exact DC-only results, clamping, nothing written
// outside the 8 x 8 area or without a table, and closeness to the exact
// transform.

#include <cmath>
#include <cstring>

#include "block_fixtures.h"
#include "jpeg/idct_reference.h"
#include "jpeg_test_support.h"
#include "tests/common/exact_idct.h"

using namespace kv::jpeg;

namespace {

void unitTable(int32_t* quant, int32_t step)
{
    for (int i = 0; i < 64; ++i)
        quant[i] = step;
}

TEST(IdctReference, DcOnlyBlocks)
{
    struct Case {
        int32_t coefficient;
        int32_t step;
        int sample;
    };
    const Case cases[] = {
        {0, 1, 128},      {100, 1, 141},               // ((100 + 4) >> 3) + 128
        {25, 4, 141},                                  // the same D = 100 through the table
        {1016, 1, 255},                                // 127 + 128
        {1024, 1, 255},                                // 256, clamped
        {-1024, 1, 0},    {-1031, 1, 0}, {-4, 1, 128}, // (-4 + 4) >> 3 = 0
        {-5, 1, 127},                                  // rounds towards minus infinity
        {30000, 16, 255},                              // far out of range: still clamped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coefficient);
        int32_t block[64] = {};
        int32_t quant[64];
        unitTable(quant, c.step);
        block[0] = c.coefficient;
        Canvas canvas;
        idctReferencePlain(block, canvas.first(), Canvas::stride, quant, 128, 255);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(canvas.at(x, y), c.sample) << x << "," << y;
        EXPECT_TRUE(canvas.outsideIntact());
    }
}

TEST(IdctReference, NullTableWritesNothing)
{
    int32_t block[64] = {50};
    Canvas canvas;
    idctReferencePlain(block, canvas.first(), Canvas::stride, nullptr, 128, 255);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(canvas.at(x, y), Canvas::fill);
}

// Within one level of the exact transform for random blocks, dense and sparse,
// with tables of different steps; the coefficient block and table are not
// modified and only the 8 x 8 area is written.
TEST(IdctReference, CloseToTheExactTransform)
{
    XorShift32 generator{99};
    auto random = [&generator] { return generator.next(); };
    for (int trial = 0; trial < 2000; ++trial) {
        int32_t block[64] = {};
        int32_t quant[64];
        const int density = 1 + trial % 64;
        for (int i = 0; i < 64; ++i) {
            quant[i] = 1 + static_cast<int32_t>(random() % (trial % 3 == 0 ? 1 : 16));
            if (static_cast<int>(random() % 64) < density) {
                const int32_t range = 512 / quant[i] / (i == 0 ? 1 : 4) + 1;
                block[i] = static_cast<int32_t>(random() % (2 * range + 1)) - range;
            }
        }
        int32_t blockCopy[64], quantCopy[64];
        std::memcpy(blockCopy, block, sizeof block);
        std::memcpy(quantCopy, quant, sizeof quant);
        Canvas canvas;
        idctReferencePlain(block, canvas.first(), Canvas::stride, quant, 128, 255);
        ASSERT_EQ(std::memcmp(block, blockCopy, sizeof block), 0);
        ASSERT_EQ(std::memcmp(quant, quantCopy, sizeof quant), 0);
        ASSERT_TRUE(canvas.outsideIntact());
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const double exact = exactIdctSample(block, quant, x, y);
                ASSERT_LE(std::fabs(canvas.at(x, y) - exact), 1.0)
                    << "trial " << trial << " sample " << x << "," << y;
            }
        }
    }
}

} // namespace
