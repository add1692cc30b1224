// The fast inverse DCT: the packed forms against the plain model byte for
// byte over ordinary and hostile blocks and tables, the corner variant
// against the full transform, the DC-only values, the entry points' choice
// of form, and closeness of the model to the exact transform.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "block_fixtures.h"
#include "jpeg/block_output.h"
#include "jpeg/decoder.h"
#include "jpeg/entropy_buffered.h"
#include "jpeg/idct_constants.h"
#include "jpeg/idct_fast.h"
#include "jpeg/idct_reference.h"
#include "jpeg/x86/idct.h"
#include "platform/cpu.h"
#include "jpeg_test_support.h"
#include "tests/common/exact_idct.h"
#include "tests/common/read_file.h"

using namespace kv::jpeg;

namespace {

using Transform = void (*)(const int16_t*, uint8_t*, std::ptrdiff_t, const int16_t*);

struct Form {
    const char* name;
    Transform full;
    Transform corner;
};

// The packed forms this processor can run.
std::vector<Form> packedForms()
{
    std::vector<Form> forms;
#if KV_X86
    if (__builtin_cpu_supports("sse2"))
        forms.push_back({"sse2", idctFastSse2, idctFast4x4Sse2});
    if (__builtin_cpu_supports("avx2"))
        forms.push_back({"avx2", idctFastAvx2, idctFast4x4Avx2});
#endif
    return forms;
}

// The instruction levels the entry points can be run at here.
std::vector<int32_t> entryLevels()
{
    std::vector<int32_t> levels = {0, 1};
#if KV_X86
    if (__builtin_cpu_supports("avx2"))
        levels.push_back(2);
    if (highestVectorLevel() >= 3)
        levels.push_back(3);
#endif
    return levels;
}

bool inCorner(int k) { return (k & 7) < 4 && k < 32; }

// Block and table generators, each aimed at one part of the arithmetic.
enum class Kind { ordinary, anyValues, dequantisationWraps, extremes, cornerOnly };
const Kind kinds[] = {Kind::ordinary, Kind::anyValues, Kind::dequantisationWraps, Kind::extremes,
                      Kind::cornerOnly};
const char* kindName(Kind k)
{
    switch (k) {
    case Kind::ordinary:
        return "ordinary";
    case Kind::anyValues:
        return "any values";
    case Kind::dequantisationWraps:
        return "dequantisation wraps";
    case Kind::extremes:
        return "extremes";
    case Kind::cornerOnly:
        return "corner only";
    }
    return "?";
}

void makeBlock(Kind kind, Random& r, int16_t block[64], int16_t quant[64])
{
    // Extreme values saturate the column pass (several 32767 in one column)
    // and make the row pass's 16-bit sums wrap (saturated workspace values
    // added together).
    static const int16_t extremeValues[] = {-32768, -32767, -16384, -1, 0, 0, 1, 16383, 32767};
    static const int16_t extremeSteps[] = {1, 1, 2, 3, -1, 255, 32767, -32768};
    const int density = r.in(1, 64);
    for (int k = 0; k < 64; ++k) {
        block[k] = 0;
        quant[k] = 1;
        switch (kind) {
        case Kind::ordinary:
            // Image-like: the samples stay near the range of 8-bit data.
            quant[k] = static_cast<int16_t>(r.in(1, 80));
            if (r.in(0, 63) < density || k == 0) {
                const int32_t range = (k == 0 ? 512 : 128) / quant[k] + 1;
                block[k] = static_cast<int16_t>(r.in(-range, range));
            }
            break;
        case Kind::anyValues:
            block[k] = static_cast<int16_t>(r.next());
            quant[k] = static_cast<int16_t>(r.next());
            break;
        case Kind::dequantisationWraps:
            // Products beyond 16 bits, read back as their low 16 bits.
            quant[k] = static_cast<int16_t>(r.in(16, 255));
            if (r.in(0, 63) < density)
                block[k] = static_cast<int16_t>(r.in(-2047, 2047));
            break;
        case Kind::extremes:
            quant[k] = extremeSteps[r.in(0, 7)];
            if (r.in(0, 63) < density)
                block[k] = extremeValues[r.in(0, 8)];
            break;
        case Kind::cornerOnly:
            quant[k] = static_cast<int16_t>(r.next());
            if (inCorner(k))
                block[k] = r.in(0, 1) ? static_cast<int16_t>(r.next()) : extremeValues[r.in(0, 8)];
            break;
        }
    }
}

TEST(IdctFast, PackedFormsMatchThePlainModel)
{
    const std::vector<Form> forms = packedForms();
    if (forms.empty())
        GTEST_SKIP() << "no packed form runs on this processor";
    Random r{12345};
    for (const Form& form : forms) {
        for (Kind kind : kinds) {
            SCOPED_TRACE(std::string(form.name) + ", " + kindName(kind));
            for (int trial = 0; trial < 20000; ++trial) {
                int16_t block[64], quant[64];
                makeBlock(kind, r, block, quant);
                int16_t blockCopy[64], quantCopy[64];
                std::memcpy(blockCopy, block, sizeof block);
                std::memcpy(quantCopy, quant, sizeof quant);

                Canvas model, packed, modelCorner, packedCorner;
                idctFastScalar(block, model.first(), Canvas::stride, quant);
                form.full(block, packed.first(), Canvas::stride, quant);
                // The corner variant on any block: both forms read the same
                // 16 entries.
                idctFast4x4Scalar(block, modelCorner.first(), Canvas::stride, quant);
                form.corner(block, packedCorner.first(), Canvas::stride, quant);

                ASSERT_TRUE(packed.sameSamples(model)) << "full transform, trial " << trial;
                ASSERT_TRUE(packedCorner.sameSamples(modelCorner)) << "corner variant, trial " << trial;
                ASSERT_TRUE(packed.outsideIntact() && packedCorner.outsideIntact()) << trial;
                ASSERT_EQ(std::memcmp(block, blockCopy, sizeof block), 0);
                ASSERT_EQ(std::memcmp(quant, quantCopy, sizeof quant), 0);
            }
        }
    }
}

// The two-block forms: each of two side-by-side blocks (one table), or of two
// blocks anywhere (a table each), gets exactly the plain model's samples, and
// nothing around them is written.
TEST(IdctFast, PairFormMatchesThePlainModelOnEachBlock)
{
#if KV_X86
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "the two-block form needs AVX2";
    constexpr int wideStride = 32;
    struct WideCanvas {
        uint8_t bytes[wideStride * 10];
        uint8_t* rows[8];
        WideCanvas()
        {
            std::memset(bytes, Canvas::fill, sizeof bytes);
            for (int k = 0; k < 8; ++k)
                rows[k] = bytes + wideStride * (k + 1) + 5;
        }
    };
    Random r{4242};
    for (Kind kind : kinds) {
        SCOPED_TRACE(kindName(kind));
        for (int trial = 0; trial < 20000; ++trial) {
            int16_t a[64], b[64], quant[64], otherQuant[64];
            makeBlock(kind, r, a, quant);
            makeBlock(kind, r, b, otherQuant); // b's values; a's table serves both
            WideCanvas pair;
            Canvas modelA, modelB;
            idctFastPairAvx2(a, b, pair.rows[0], wideStride, quant);
            idctFastScalar(a, modelA.first(), Canvas::stride, quant);
            idctFastScalar(b, modelB.first(), Canvas::stride, quant);
            for (int y = 0; y < 8; ++y) {
                ASSERT_EQ(std::memcmp(pair.rows[y], modelA.rows[y], 8), 0)
                    << "block A row " << y << ", trial " << trial;
                ASSERT_EQ(std::memcmp(pair.rows[y] + 8, modelB.rows[y], 8), 0)
                    << "block B row " << y << ", trial " << trial;
            }
            for (int i = 0; i < static_cast<int>(sizeof pair.bytes); ++i) {
                const int row = i / wideStride - 1, column = i % wideStride - 5;
                if (!(row >= 0 && row < 8 && column >= 0 && column < 16)) {
                    ASSERT_EQ(pair.bytes[i], Canvas::fill)
                        << "byte " << i << " outside, trial " << trial;
                }
            }
            // Apart, each block with its own table.
            Canvas apartA, apartB, otherB;
            idctFastPairApartAvx2(a, b, apartA.first(), apartB.first(), Canvas::stride, quant,
                                  otherQuant);
            idctFastScalar(b, otherB.first(), Canvas::stride, otherQuant);
            ASSERT_TRUE(apartA.sameSamples(modelA)) << "apart, block A, trial " << trial;
            ASSERT_TRUE(apartB.sameSamples(otherB)) << "apart, block B, trial " << trial;
            ASSERT_TRUE(apartA.outsideIntact() && apartB.outsideIntact()) << "apart, trial " << trial;
        }
    }
#else
    GTEST_SKIP() << "no packed form on this processor";
#endif
}

// The four-block form: blocks A B over C D of one plane with one table, each
// with exactly the plain model's samples and nothing around them written.
TEST(IdctFast, QuadFormMatchesThePlainModelOnEachBlock)
{
#if KV_X86
    if (highestVectorLevel() < 3)
        GTEST_SKIP() << "the four-block form needs AVX-512";
    constexpr int stride = 40, left = 7, top = 2;
    Random r{5151};
    for (Kind kind : kinds) {
        SCOPED_TRACE(kindName(kind));
        for (int trial = 0; trial < 10000; ++trial) {
            int16_t blocks[4][64], quant[64], otherQuant[64];
            makeBlock(kind, r, blocks[0], quant);
            for (int b = 1; b < 4; ++b)
                makeBlock(kind, r, blocks[b], otherQuant); // their values; quant serves all
            uint8_t bytes[stride * 20];
            std::memset(bytes, Canvas::fill, sizeof bytes);
            uint8_t* rows[16];
            for (int y = 0; y < 16; ++y)
                rows[y] = bytes + stride * (top + y) + left;
            idctFastQuadAvx512(blocks[0], blocks[1], blocks[2], blocks[3], rows[0], stride, quant);
            for (int b = 0; b < 4; ++b) {
                Canvas model;
                idctFastScalar(blocks[b], model.first(), Canvas::stride, quant);
                for (int y = 0; y < 8; ++y)
                    ASSERT_EQ(std::memcmp(rows[8 * (b / 2) + y] + 8 * (b % 2), model.rows[y], 8), 0)
                        << "block " << b << " row " << y << ", trial " << trial;
            }
            for (int i = 0; i < static_cast<int>(sizeof bytes); ++i) {
                const int row = i / stride - top, column = i % stride - left;
                if (!(row >= 0 && row < 16 && column >= 0 && column < 16)) {
                    ASSERT_EQ(bytes[i], Canvas::fill) << "byte " << i << " outside, trial " << trial;
                }
            }
        }
    }
#else
    GTEST_SKIP() << "no packed form on this processor";
#endif
}

// For blocks whose entries outside rows 0-3 and columns 0-3 are zero, the
// corner variant gives the full transform's samples, whatever it finds
// outside the corner of block and table.
TEST(IdctFast, CornerVariantMatchesTheFullTransformOnCornerBlocks)
{
    std::vector<Form> forms = {{"plain", idctFastScalar, idctFast4x4Scalar}};
    for (const Form& f : packedForms())
        forms.push_back(f);
    Random r{777};
    for (const Form& form : forms) {
        for (Kind kind : kinds) {
            SCOPED_TRACE(std::string(form.name) + ", " + kindName(kind));
            for (int trial = 0; trial < 10000; ++trial) {
                int16_t block[64], quant[64];
                makeBlock(kind, r, block, quant);
                int16_t noisy[64], noisyQuant[64];
                for (int k = 0; k < 64; ++k) {
                    if (!inCorner(k))
                        block[k] = 0;
                    noisy[k] = inCorner(k) ? block[k] : static_cast<int16_t>(r.next() | 1);
                    noisyQuant[k] = inCorner(k) ? quant[k] : static_cast<int16_t>(r.next());
                }
                Canvas full, corner;
                idctFastScalar(block, full.first(), Canvas::stride, quant);
                form.corner(noisy, corner.first(), Canvas::stride, noisyQuant);
                ASSERT_TRUE(corner.sameSamples(full)) << "trial " << trial;
                ASSERT_TRUE(corner.outsideIntact());
            }
        }
    }
}

// A DC-only block gives 64 equal samples clamp(((D + 4) >> 3) + 128), D the
// dequantised value wrapped to 16 bits: checked for every D at every level
// through both entry points.
TEST(IdctFast, DcOnlyBlocksForEveryDequantisedValue)
{
    for (int32_t level : entryLevels()) {
        const DecoderKernels kernels = selectDecoderKernels(1, level);
        for (int32_t d = -32768; d <= 32767; ++d) {
            int16_t block[64] = {static_cast<int16_t>(d)};
            int16_t quant[64];
            for (int16_t& q : quant)
                q = 1;
            int want = ((d + 4) >> 3) + 128;
            want = want < 0 ? 0 : want > 255 ? 255 : want;
            Canvas full, corner;
            kernels.fastFull(block, full.first(), Canvas::stride, quant);
            kernels.fastCorner(block, corner.first(), Canvas::stride, quant);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    ASSERT_EQ(full.at(x, y), want) << "level " << level << " D " << d;
                    ASSERT_EQ(corner.at(x, y), want) << "level " << level << " D " << d;
                }
        }
    }
}

// The fill that stands for the transforms of a DC-only block (block_output.h)
// writes what every fast form gives for it, for every DC coefficient and
// every 8-bit quantiser step, at every level: the full and corner forms and,
// where the level has them, both two-block forms. 16-bit steps reach no
// dequantised value that 8-bit ones miss (DcOnlyBlocksForEveryDequantisedValue).
// One test per level, so that the levels run side by side.
class DcOnlyFill : public ::testing::TestWithParam<int32_t> {};

TEST_P(DcOnlyFill, MatchesEveryFormForEveryCoefficientAndStep)
{
    const std::vector<int32_t> levels = entryLevels();
    if (std::find(levels.begin(), levels.end(), GetParam()) == levels.end())
        GTEST_SKIP() << "level " << GetParam() << " does not run on this processor";
    for (int32_t level : {GetParam()}) {
        const DecoderKernels kernels = selectDecoderKernels(1, level);
        // Two 8 x 8 planes of one component each side by side in one 16 x 8
        // plane: the fill goes into the left block.
        uint8_t plane[16 * 8];
        auto d = makeDecoder(1, level, plane);
        d->frame.compWidth[0] = 16;
        d->frame.compHeight[0] = 8;
        d->frame.planeOffset[0] = 0;
        int16_t quant[64];
        int16_t block[64] = {};
        int16_t other[64] = {};
        for (int32_t step = 1; step <= 255; ++step) {
            for (int16_t& q : quant)
                q = static_cast<int16_t>(step);
            for (int32_t dc = -32768; dc <= 32767; ++dc) {
                block[0] = static_cast<int16_t>(dc);
                other[0] = static_cast<int16_t>(-dc - 1);
                std::memset(plane, Canvas::fill, sizeof plane);
                outputBlockFast(*d, block, 0, 0, 0, quant, dcOnlyBlock);
                Canvas full, corner;
                kernels.fastFull(block, full.first(), Canvas::stride, quant);
                // The plain corner form is the plain full form's shortcut,
                // checked against it on every corner block elsewhere.
                if (level > 0)
                    kernels.fastCorner(block, corner.first(), Canvas::stride, quant);
                bool same = true;
                for (int y = 0; y < 8; ++y)
                    same = same && std::memcmp(plane + 16 * y, full.rows[y], 8) == 0 &&
                           (level == 0 || std::memcmp(plane + 16 * y, corner.rows[y], 8) == 0) &&
                           plane[16 * y + 8] == Canvas::fill;
                if (kernels.fastPair != nullptr) {
                    // Block B another DC-only block, filled in turn.
                    uint8_t pairPlane[16 * 8];
                    kernels.fastPair(block, other, pairPlane, 16, quant);
                    outputBlockFast(*d, other, 0, 8, 0, quant, dcOnlyBlock);
                    same = same && std::memcmp(pairPlane, plane, sizeof plane) == 0;
                    Canvas apartA, apartB;
                    kernels.fastApart(other, block, apartA.first(), apartB.first(), Canvas::stride,
                                      quant, quant);
                    for (int y = 0; y < 8; ++y)
                        same = same && std::memcmp(plane + 16 * y, apartB.rows[y], 8) == 0 &&
                               std::memcmp(plane + 16 * y + 8, apartA.rows[y], 8) == 0;
                    if (kernels.fastQuad != nullptr) {
                        // The pair twice, one above the other.
                        uint8_t quadPlane[16 * 16];
                        kernels.fastQuad(block, other, block, other, quadPlane, 16, quant);
                        same = same && std::memcmp(quadPlane, pairPlane, sizeof pairPlane) == 0 &&
                               std::memcmp(quadPlane + sizeof pairPlane, pairPlane, sizeof pairPlane) ==
                                   0;
                    }
                }
                ASSERT_TRUE(same) << "level " << level << ", coefficient " << dc << ", step " << step;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(IdctFast, DcOnlyFill, ::testing::Values(0, 1, 2, 3));

// The documented values, with the product of coefficient and step formed in
// 16 bits.
TEST(IdctFast, DcOnlyDocumentedValues)
{
    struct Case {
        int16_t coefficient, step;
        int sample;
    } cases[] = {
        {0, 16, 128},    {25, 4, 141}, // D = 100
        {127, 8, 255},                 // D = 1016
        {64, 16, 255},                 // D = 1024, clamped from 256
        {-64, 16, 0},                  // D = -1024
        {-255, 4, 1},                  // D = -1020: the last value above 0
        {256, 257, 160},               // 65792 keeps its low 16 bits: D = 256
        {-1, -32768, 0},               // 32768 wraps to -32768
        {2047, 255, 0},                // 521985 wraps to -2047
    };
    for (int32_t level : entryLevels()) {
        const DecoderKernels kernels = selectDecoderKernels(1, level);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.coefficient) + " x " + std::to_string(c.step) + ", level " +
                         std::to_string(level));
            int16_t block[64] = {c.coefficient};
            int16_t quant[64];
            for (int16_t& q : quant)
                q = c.step;
            Canvas canvas;
            kernels.fastFull(block, canvas.first(), Canvas::stride, quant);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    ASSERT_EQ(canvas.at(x, y), c.sample) << x << "," << y;
            EXPECT_TRUE(canvas.outsideIntact());
        }
    }
}

// A block whose quantisation table does not exist writes nothing, on either
// path, at every level, through the corner and the full transform.
TEST(IdctFast, NullTableWritesNothing)
{
    for (int32_t level : entryLevels()) {
        for (int fast : {0, 1}) {
            uint8_t plane[64];
            std::memset(plane, Canvas::fill, sizeof plane);
            auto d = makeDecoder(fast, level, plane);
            d->frame.compWidth[0] = 8;
            d->frame.compHeight[0] = 8;
            const int16_t fastBlock[64] = {50, 1};
            const int32_t referenceBlock[64] = {50, 1};
            if (fast) {
                outputBlockFast(*d, fastBlock, 0, 0, 0, nullptr, 0);
                outputBlockFast(*d, fastBlock, 0, 0, 0, nullptr, 1);
            } else {
                outputBlockReference(*d, referenceBlock, 0, 0, 0, nullptr);
            }
            for (uint8_t b : plane)
                ASSERT_EQ(b, Canvas::fill) << "level " << level << " path " << fast;
        }
    }
}

// The wrapping arithmetic the fast transform was first defined by, value by
// value in wide integers: every 16-bit sum wraps, and `wrapped` tells whether
// any sum of the row pass left 16 bits. Where none did, the transform must
// give these samples exactly.
struct WrappingModel {
    uint8_t samples[64];
    bool wrapped = false;
};
WrappingModel wrappingModel(const int16_t block[64], const int16_t quant[64])
{
    using namespace kv::jpeg::idct;
    WrappingModel m;
    auto w16 = [](int64_t v) { return int32_t(int16_t(uint16_t(uint64_t(v)))); };
    auto sum = [&](int64_t v) {
        m.wrapped = m.wrapped || v < -32768 || v > 32767;
        return w16(v);
    };
    auto h = [](int32_t a, int32_t c) { return (a * c) >> 16; };
    int32_t d[64], ws[8][8];
    for (int k = 0; k < 64; ++k)
        d[k] = w16(block[k] * quant[k]);
    for (int u = 0; u < 8; ++u) {
        int64_t x[8];
        for (int v = 0; v < 8; ++v)
            x[v] = d[8 * v + u];
        const int64_t e0 = (x[0] + x[4]) * one, e1 = (x[0] - x[4]) * one;
        const int64_t e2 = x[2] * c0541 + x[6] * even6For2, e3 = x[2] * even2For3 + x[6] * c0541;
        const int64_t z = (x[1] + x[3] + x[5] + x[7]) * c1175;
        const int64_t b07 = z + x[1] * odd1For07 - x[5] * c0390 - x[7] * c0899;
        const int64_t b16 = z + x[3] * odd3For16 - x[5] * c2562 - x[7] * c1961;
        const int64_t b25 = z - x[1] * c0390 - x[3] * c2562 + x[5] * odd5For25;
        const int64_t b34 = z - x[1] * c0899 - x[3] * c1961 + x[7] * odd7For34;
        const int64_t out[8] = {e0 + e3 + b07, e1 + e2 + b16, e1 - e2 + b25, e0 - e3 + b34,
                                e0 - e3 - b34, e1 - e2 - b25, e1 + e2 - b16, e0 + e3 - b07};
        for (int y = 0; y < 8; ++y) {
            // Products of 16-bit values summed modulo 2^32, then saturated.
            const int64_t v = int64_t(int32_t(uint32_t(uint64_t(out[y]) + 256))) >> 9;
            ws[y][u] = int32_t(std::clamp<int64_t>(v, -32768, 32767));
        }
    }
    for (int y = 0; y < 8; ++y) {
        const int32_t* u = ws[y];
        const int32_t z = h(sum(int64_t(u[1]) + u[3] + u[5] + u[7]), c1175);
        const int32_t b07 = sum(int64_t(h(u[1], odd1For07)) + h(u[5], -c0390) + h(u[7], -c0899) + z);
        const int32_t b16 = sum(int64_t(h(u[3], odd3For16)) + h(u[5], -c2562) + h(u[7], -c1961) + z);
        const int32_t b25 = sum(int64_t(h(u[1], -c0390)) + h(u[3], -c2562) + h(u[5], odd5For25) + z);
        const int32_t b34 = sum(int64_t(h(u[1], -c0899)) + h(u[3], -c1961) + h(u[7], odd7For34) + z);
        const int32_t e0 = sum(int64_t(u[0]) + u[4]) >> 3, e1 = sum(int64_t(u[0]) - u[4]) >> 3;
        const int32_t e3 = sum(int64_t(h(u[2], even2For3)) + h(u[6], c0541));
        const int32_t e2 = sum(int64_t(h(u[2], c0541)) + h(u[6], even6For2));
        const int32_t a[4] = {sum(e0 + e3), sum(e1 + e2), sum(e1 - e2), sum(e0 - e3)};
        const int32_t b[4] = {b07, b16, b25, b34};
        for (int i = 0; i < 4; ++i) {
            m.samples[8 * y + i] = uint8_t(std::clamp(sum(sum(a[i] + b[i]) + 2056) >> 4, 0, 255));
            m.samples[8 * y + 7 - i] = uint8_t(std::clamp(sum(sum(a[i] - b[i]) + 2056) >> 4, 0, 255));
        }
    }
    return m;
}

// Wherever no sum of the row pass leaves 16 bits, the transform gives the
// wrapping definition's samples; where one does, ordinary blocks still come
// out near the reference transform.
TEST(IdctFast, SamplesOfTheWrappingDefinitionWhereNoSumWraps)
{
    Random r{2027};
    int unwrapped = 0, wrapped = 0;
    for (Kind kind : kinds) {
        SCOPED_TRACE(kindName(kind));
        for (int trial = 0; trial < 20000; ++trial) {
            int16_t block[64], quant[64];
            makeBlock(kind, r, block, quant);
            const WrappingModel model = wrappingModel(block, quant);
            Canvas canvas;
            idctFastScalar(block, canvas.first(), Canvas::stride, quant);
            if (model.wrapped) {
                ++wrapped;
                continue;
            }
            ++unwrapped;
            for (int k = 0; k < 64; ++k)
                ASSERT_EQ(canvas.at(k % 8, k / 8), model.samples[k])
                    << "trial " << trial << " sample " << k;
        }
    }
    // Both kinds of block were met.
    EXPECT_GT(unwrapped, 20000);
    EXPECT_GT(wrapped, 1000);
}

// Blocks of cjpeg frames of binary noise (quality 12, 2 with -baseline, 24;
// the quantiser steps as cjpeg wrote them): the row pass's odd sum u1 + u3 +
// u5 + u7 leaves 16 bits on them, though their values are what 8-bit
// pictures give. Every form stays within 32 of the reference transform.
struct DetailedBlock {
    const char* name;
    int16_t block[64];
    int16_t quant[64];
};
const DetailedBlock detailedBlocks[] = {
    {"quality 12",
     {2, 1, 0, 3, 0,  1, 0, -1, -1, 1, -2, -2, 1, 0, 0,  1, -2, -3, 0,  3,  2, 1,
      0, 1, 2, 2, -1, 1, 1, 0,  0,  0, 0,  0,  0, 0, -1, 0, 0,  0,  0,  -1, 0, -1,
      0, 0, 0, 0, -1, 1, 0, 0,  -1, 0, -1, 0,  0, 0, 0,  0, -1, 1,  -1, 1},
     {67,  46,  42,  67,  100, 166, 212, 254, 50,  50,  58,  79,  108, 241, 250, 229,
      58,  54,  67,  100, 166, 237, 255, 233, 58,  71,  92,  121, 212, 255, 255, 255,
      75,  92,  154, 233, 255, 255, 255, 255, 100, 146, 229, 255, 255, 255, 255, 255,
      204, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
    {"quality 2",
     {-1, 0, -1, 0,  -1, -1, -1, 0,  1, -1, -1, 0, 0, 0, 0, -1, 1, 0, -1, 0, 0, 0,
      0,  0, 0,  -1, 1,  0,  0,  -1, 0, -1, 0,  0, 1, 0, 1, -1, 1, 0, -1, 0, 0, 0,
      0,  0, -1, 0,  1,  0,  0,  0,  0, -1, -1, 1, 1, 0, 0, 0,  0, 0, 0,  -1},
     {255, 255, 250, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
      255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
      255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
      255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
    {"quality 24",
     {-1, -12, -2, -1, 3, -2, 1,  -2, 5,  5,  -3, 2, 3, 1, -1, 1, 4, 2, -7, -2, 2, -1,
      1,  1,   1,  4,  3, -4, 1,  0,  -1, -1, -1, 2, 3, 0, 0,  0, 1, 2, -1, 0,  0, 1,
      1,  1,   1,  0,  1, 0,  -1, 0,  0,  0,  0,  1, 0, 0, 0,  0, 0, 1, -1, 1},
     {33,  23,  21,  33,  50,  83,  106, 127, 25,  25,  29,  40,  54,  121, 125, 114,
      29,  27,  33,  50,  83,  119, 144, 116, 29,  35,  46,  60,  106, 181, 166, 129,
      37,  46,  77,  116, 141, 227, 214, 160, 50,  73,  114, 133, 168, 216, 235, 191,
      102, 133, 162, 181, 214, 252, 250, 210, 150, 191, 198, 204, 233, 208, 214, 206}},
};

int farthestFromReference(const DetailedBlock& b, uint8_t* const* rows)
{
    int32_t block[64], quant[64];
    for (int k = 0; k < 64; ++k) {
        block[k] = b.block[k];
        quant[k] = b.quant[k];
    }
    Canvas reference;
    idctReferenceScalar(block, reference.first(), Canvas::stride, quant);
    int farthest = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            farthest = std::max(farthest, std::abs(rows[y][x] - reference.at(x, y)));
    return farthest;
}

TEST(IdctFast, DetailedBlocksStayNearTheReferenceInEveryForm)
{
    std::vector<Form> forms = {{"plain", idctFastScalar, idctFast4x4Scalar}};
    for (const Form& f : packedForms())
        forms.push_back(f);
    for (const DetailedBlock& b : detailedBlocks) {
        ASSERT_TRUE(wrappingModel(b.block, b.quant).wrapped)
            << b.name << ": the fixture no longer wraps";
        for (const Form& form : forms) {
            Canvas canvas;
            form.full(b.block, canvas.first(), Canvas::stride, b.quant);
            EXPECT_LE(farthestFromReference(b, canvas.rows), 32) << b.name << ", " << form.name;
        }
#if KV_X86
        if (__builtin_cpu_supports("avx2")) {
            // The two-block forms, the detailed block in either lane.
            const int16_t flat[64] = {4};
            Canvas a, b2;
            idctFastPairApartAvx2(flat, b.block, a.first(), b2.first(), Canvas::stride, b.quant,
                                  b.quant);
            EXPECT_LE(farthestFromReference(b, b2.rows), 32) << b.name << ", avx2 apart";
            uint8_t pair[16 * 8];
            uint8_t* rows[8];
            uint8_t* right[8];
            for (int y = 0; y < 8; ++y) {
                rows[y] = pair + 16 * y;
                right[y] = pair + 16 * y + 8;
            }
            idctFastPairAvx2(b.block, flat, pair, 16, b.quant);
            EXPECT_LE(farthestFromReference(b, rows), 32) << b.name << ", avx2 pair";
            idctFastPairAvx2(flat, b.block, pair, 16, b.quant);
            EXPECT_LE(farthestFromReference(b, right), 32) << b.name << ", avx2 pair, block B";
        }
#endif
    }
}

Bytes readFrame(const char* name) { return readWholeFile(std::string(KV_JPEG_DATA_DIR) + "/" + name); }

// Whole frames of such blocks (16 x 16 crops by jpegtran of cjpeg frames
// of binary noise, with cjpeg's tables or -optimize's), through the decoder
// at every level: within 32 of the reference path everywhere.
TEST(IdctFast, DetailedFramesStayNearTheReferencePathAtEveryLevel)
{
    for (const char* name :
         {"noise16x16_q12.jpg", "noise16x16_q2_optimized.jpg", "noise16x16_q24_optimized.jpg"}) {
        SCOPED_TRACE(name);
        const Bytes jpeg = readFrame(name);
        ASSERT_FALSE(jpeg.empty());
        std::vector<uint8_t> reference(kv::jpeg::frameBufferSize), fast(kv::jpeg::frameBufferSize);
        auto r = makeDecoder(0, 0);
        int32_t size = 0;
        ASSERT_EQ(decodeInto(*r, jpeg, reference.data(), &size), DecodeOutcome::decoded);
        ASSERT_EQ(size, 16 * 16 * 3 / 2);
        for (int32_t level : entryLevels()) {
            auto f = makeDecoder(1, level);
            int32_t fastSize = 0;
            ASSERT_EQ(decodeInto(*f, jpeg, fast.data(), &fastSize), DecodeOutcome::decoded);
            ASSERT_EQ(fastSize, size);
            int farthest = 0;
            for (int k = 0; k < size; ++k)
                farthest = std::max(farthest, std::abs(fast[k] - reference[k]));
            EXPECT_LE(farthest, 32) << "level " << level;
        }
    }
}

// Within one level of the exact transform for ordinary blocks.
TEST(IdctFast, ModelCloseToTheExactTransform)
{
    Random r{99};
    int beyondHalf = 0, samples = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        int16_t block[64], quant[64];
        makeBlock(Kind::ordinary, r, block, quant);
        Canvas canvas;
        idctFastScalar(block, canvas.first(), Canvas::stride, quant);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const double exact = exactIdctSample(block, quant, x, y);
                const double error = std::fabs(canvas.at(x, y) - exact);
                ASSERT_LE(error, 1.0) << "trial " << trial << " sample " << x << "," << y;
                beyondHalf += error > 0.5;
                ++samples;
            }
        }
    }
    // Rounded results are mostly the nearest level.
    EXPECT_LT(beyondHalf, samples / 5);
}

} // namespace
