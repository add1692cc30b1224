// The packed reference IDCT gives the plain form's samples at each
// instruction level the processor has (128-bit lanes, and 256-bit lanes where
// AVX2 is there): blocks with few
// and with many terms, coefficients and steps over their whole range (where
// the 32-bit arithmetic wraps), and columns and rows without AC terms, which
// both forms take a shortcut for.

#include <cstdlib>
#include <cstring>

#include "block_fixtures.h"
#include "jpeg/decoder.h"
#include "jpeg/idct_reference.h"
#include "jpeg_test_support.h"

using namespace kv::jpeg;

namespace {

// The instruction levels above the plain code that this processor can run.
int highestLevel() { return highestVectorLevel(); }

struct Area {
    static constexpr int stride = 12;
    uint8_t bytes[stride * 10];
    uint8_t* rows[8];
    Area()
    {
        std::memset(bytes, 0xC3, sizeof bytes);
        for (int k = 0; k < 8; ++k)
            rows[k] = bytes + stride * (k + 1) + 2;
    }
    uint8_t* first() { return rows[0]; }
};

TEST(IdctReferencePacked, SamplesMatchThePlainForm)
{
    Random random{2024};
    for (int trial = 0; trial < 200000; ++trial) {
        int32_t block[64];
        int32_t quant[64];
        const int kind = trial % 5;
        for (int i = 0; i < 64; ++i) {
            const uint32_t r = random.next();
            switch (kind) {
            case 0: // a typical block: few terms, small values, 8-bit steps
                block[i] = (r & 7) == 0 ? static_cast<int32_t>(r >> 8) % 200 - 100 : 0;
                quant[i] = 1 + static_cast<int32_t>(random.next() % 255);
                break;
            case 1:               // DC and a few low terms only: the shortcuts of both passes
                if (trial & 16) { // DC alone, whole 32-bit values
                    block[i] = i == 0 ? static_cast<int32_t>(r) : 0;
                    quant[i] = static_cast<int32_t>(random.next());
                } else {
                    block[i] =
                        (i == 0 || (i < 3 && (r & 1))) ? static_cast<int32_t>(r >> 4) % 4096 - 2048 : 0;
                    quant[i] = 1 + static_cast<int32_t>(random.next() % 255);
                }
                break;
            case 2: // every term, the whole 16-bit range, 16-bit steps
                block[i] = static_cast<int16_t>(r);
                quant[i] = static_cast<int32_t>(random.next() & 0xFFFF);
                break;
            case 3: // whole 32-bit values, only the low 16 bits count
                block[i] = (r & 3) == 0 ? static_cast<int32_t>(random.next()) : 0;
                quant[i] = static_cast<int32_t>(random.next());
                break;
            default: // one column or row of terms
                block[i] = ((trial & 8 ? i % 8 : i / 8) == static_cast<int>(r % 8))
                               ? static_cast<int16_t>(random.next())
                               : 0;
                quant[i] = static_cast<int32_t>(random.next() % 1024);
                break;
            }
        }
        Area plain;
        idctReferencePlain(block, plain.first(), Area::stride, quant, 128, 255);
        for (int level = 1; level <= highestLevel(); ++level) {
            Area packed;
            const ReferenceQuant table = referenceTable(quant);
            selectDecoderKernels(0, level).reference(block, packed.first(), Area::stride, &table);
            ASSERT_EQ(std::memcmp(plain.bytes, packed.bytes, sizeof plain.bytes), 0)
                << "trial " << trial << " level " << level;
        }
    }
}

// Blocks whose terms all lie in the top rows and left columns: the packed
// forms leave out the terms of rows or columns 4 to 7 where they are all
// zero, and must still give the plain form's samples, at every corner size
// and over the whole 32-bit range of coefficients and steps.
TEST(IdctReferencePacked, CornerBlocksMatchThePlainForm)
{
    Random random{77};
    for (int trial = 0; trial < 64 * 400; ++trial) {
        const int rows = 1 + trial % 8;
        const int columns = 1 + (trial / 8) % 8;
        const bool wide = (trial / 64) % 2 != 0;
        int32_t block[64];
        int32_t quant[64];
        for (int i = 0; i < 64; ++i) {
            const uint32_t r = random.next();
            const bool inside = i / 8 < rows && i % 8 < columns && (r & 3) != 0;
            const int32_t value = wide ? static_cast<int32_t>(random.next())
                                       : static_cast<int32_t>(r >> 8) % 1024 - 512;
            block[i] = inside ? value : 0;
            quant[i] = wide ? static_cast<int32_t>(random.next())
                            : 1 + static_cast<int32_t>(random.next() % 255);
        }
        Area plain;
        idctReferencePlain(block, plain.first(), Area::stride, quant, 128, 255);
        for (int level = 1; level <= highestLevel(); ++level) {
            Area packed;
            const ReferenceQuant table = referenceTable(quant);
            selectDecoderKernels(0, level).reference(block, packed.first(), Area::stride, &table);
            ASSERT_EQ(std::memcmp(plain.bytes, packed.bytes, sizeof plain.bytes), 0)
                << "trial " << trial << " rows " << rows << " columns " << columns << " level " << level;
        }
    }
}

// The form on 16-bit coefficients (the MCU-run decoder's blocks) gives the
// plain form's samples on the values sign-extended, at every level: few and
// many terms, corners, the whole 16-bit range, steps of 8, 16 and 32 bits.
TEST(IdctReferencePacked, ShortBlocksMatchThePlainFormOnTheirValues)
{
    Random random{416};
    for (int trial = 0; trial < 60000; ++trial) {
        const int kind = trial % 4;
        const int rows = 1 + random.below(8);
        const int columns = 1 + random.below(8);
        int16_t block[64];
        int32_t wide[64];
        int32_t quant[64];
        for (int i = 0; i < 64; ++i) {
            const uint32_t r = random.next();
            switch (kind) {
            case 0: // a typical block
                block[i] = int16_t((r & 7) == 0 ? static_cast<int32_t>(r >> 8) % 200 - 100 : 0);
                break;
            case 1: // terms in the top-left corner only
                block[i] = int16_t(i / 8 < rows && i % 8 < columns && (r & 1)
                                       ? static_cast<int32_t>(r >> 8) % 2048 - 1024
                                       : 0);
                break;
            default: // the whole 16-bit range, sparse or dense
                block[i] = int16_t(kind == 2 || (r & 3) == 0 ? r >> 16 : 0);
                break;
            }
            wide[i] = block[i];
            const uint32_t step = random.next();
            quant[i] = static_cast<int32_t>(trial % 3 == 0   ? 1 + step % 255
                                            : trial % 3 == 1 ? step & 0xFFFF
                                                             : step);
        }
        Area plain;
        idctReferencePlain(wide, plain.first(), Area::stride, quant, 128, 255);
        for (int level = 0; level <= highestLevel(); ++level) {
            Area packed;
            const ReferenceQuant table = referenceTable(quant);
            selectDecoderKernels(0, level).referenceShort(block, packed.first(), Area::stride, &table);
            ASSERT_EQ(std::memcmp(plain.bytes, packed.bytes, sizeof plain.bytes), 0)
                << "trial " << trial << " level " << level;
        }
    }
}

// A block of 16-bit coefficients and its table, drawn to reach both sides of
// every limit of the 16-bit-operand form (steps up to 32767, workspace
// values in 16 bits, DC terms below 2^18): coefficients of any magnitude up
// to the whole 16-bit range, sparse, in a corner, in one column or dense;
// steps of 8, 15, 16 and 32 bits.
struct ShortBlock {
    int16_t block[64];
    int32_t wide[64];
    int32_t quant[64];

    void draw(Random& random)
    {
        const uint32_t r0 = random.next();
        const int density = static_cast<int>(r0 % 5);
        const int magnitude = static_cast<int>(random.below(17)); // bits of the coefficients
        const int rows = 1 + static_cast<int>(random.below(8));
        const int columns = 1 + static_cast<int>(random.below(8));
        const int column = static_cast<int>(random.below(8));
        const uint32_t stepKind = random.below(6);
        const uint32_t stepLimit = stepKind < 2    ? 255
                                   : stepKind == 2 ? 32767
                                   : stepKind == 3 ? 65535
                                                   : 0;
        const int32_t dcStep =
            static_cast<int32_t>(random.below(stepLimit == 0 ? 1 << 16 : stepLimit + 1));
        for (int i = 0; i < 64; ++i) {
            const uint32_t r = random.next();
            bool present = false;
            switch (density) {
            case 0: // DC and a few terms
                present = i == 0 || (r & 15) == 0;
                break;
            case 1: // a corner of rows and columns
                present = i / 8 < rows && i % 8 < columns && (r & 1);
                break;
            case 2: // the DC row and one column: columns without AC terms beside one with
                present = i < 8 || i % 8 == column;
                break;
            case 3: // DC terms only in the first row
                present = i < 8 && (r & 1);
                break;
            default:
                present = true;
                break;
            }
            const int32_t span = 1 << magnitude; // values in -span..span - 1, clipped to 16 bits
            const int32_t value = static_cast<int32_t>(random.next() % uint32_t(2 * span)) - span;
            block[i] = present ? static_cast<int16_t>(value < -32768  ? -32768
                                                      : value > 32767 ? 32767
                                                                      : value)
                               : int16_t(0);
            wide[i] = block[i];
            const uint32_t step = random.next();
            quant[i] = stepKind == 5 && (r & 0x300) == 0 ? static_cast<int32_t>(step)
                       : stepLimit == 0                  ? static_cast<int32_t>(step & 0xFFFF)
                                                         : static_cast<int32_t>(step % (stepLimit + 1));
        }
        // One first-row term whose dequantised value lies near a multiple
        // of 2^19, beside small ones or alone: a column without AC terms
        // must keep its shortcut's value (beyond 16 bits) where the
        // transform's wraps to a small one. Only the low 19 bits of a
        // workspace value count in the even terms of pass 2, all of them in
        // the shortcut of a row without AC terms: column 0 alone half the
        // time.
        if (density == 3 && (stepKind & 1) == 0) {
            const bool alone = (r0 & 1) != 0;
            const int at = alone ? 0 : column;
            for (int u = 0; u < 8; ++u) {
                block[u] = static_cast<int16_t>(alone ? 0 : random.in(-64, 64));
                quant[u] = 1 + static_cast<int32_t>(random.below(255));
            }
            const int32_t multiple = 1 + static_cast<int32_t>(random.below(64));
            const int32_t step = 16 * multiple + static_cast<int32_t>(random.below(4096));
            const int32_t near = multiple << 19;
            const int32_t value = (near / step + random.in(-1, 1)) * (random.below(2) ? 1 : -1);
            block[at] = static_cast<int16_t>(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
            quant[at] = step;
            for (int u = 0; u < 8; ++u)
                wide[u] = block[u];
        }
        // Some tables with their limit in the DC step too.
        if ((stepKind & 1) != 0)
            quant[0] = stepKind == 3 ? 32767 + static_cast<int32_t>(random.below(2)) : dcStep;
    }
};

// How many blocks the 16-bit-operand test draws; KV_IDCT_BLOCKS sets a longer
// run.
long blocksToDraw()
{
    const char* set = std::getenv("KV_IDCT_BLOCKS");
    return set != nullptr ? std::atol(set) : 600000;
}

// Every reference form gives the plain form's samples on blocks across the
// limits of the 16-bit-operand form, both where it takes a block and where it
// hands one back, at every level: one block of 32-bit and of 16-bit
// coefficients, two side by side with one table, two apart with a table
// each, 2 x 2 with one table. Nothing outside the samples is written.
TEST(IdctReferencePacked, EveryFormMatchesThePlainFormAcrossTheSixteenBitLimits)
{
    Random random{31};
    const long blocks = blocksToDraw();
    ShortBlock pair[2];
    for (long trial = 0; trial < blocks; trial += 2) {
        pair[0].draw(random);
        pair[1].draw(random);
        // Pairs with one table for both, as the luma blocks of an MCU.
        if ((trial & 2) != 0)
            std::memcpy(pair[1].quant, pair[0].quant, sizeof pair[1].quant);
        Canvas plain[2];
        for (int b = 0; b < 2; ++b)
            idctReferencePlain(pair[b].wide, plain[b].first(), Canvas::stride, pair[b].quant, 128, 255);
        const ReferenceQuant tables[2] = {referenceTable(pair[0].quant), referenceTable(pair[1].quant)};
        for (int level = 0; level <= highestLevel(); ++level) {
            const DecoderKernels kernels = selectDecoderKernels(0, level);
            for (int b = 0; b < 2; ++b) {
                Canvas wide;
                Canvas narrow;
                kernels.reference(pair[b].wide, wide.first(), Canvas::stride, &tables[b]);
                kernels.referenceShort(pair[b].block, narrow.first(), Canvas::stride, &tables[b]);
                ASSERT_TRUE(wide.sameSamples(plain[b]) && wide.outsideIntact())
                    << "trial " << trial + b << " level " << level << " 32-bit block";
                ASSERT_TRUE(narrow.sameSamples(plain[b]) && narrow.outsideIntact())
                    << "trial " << trial + b << " level " << level << " 16-bit block";
            }
            if (kernels.referenceApart != nullptr) {
                Canvas a;
                Canvas b;
                kernels.referenceApart(pair[0].block, pair[1].block, a.first(), b.first(),
                                       Canvas::stride, &tables[0], &tables[1]);
                ASSERT_TRUE(a.sameSamples(plain[0]) && a.outsideIntact() && b.sameSamples(plain[1]) &&
                            b.outsideIntact())
                    << "trial " << trial << " level " << level << " apart";
            }
            if (kernels.referencePair != nullptr && (trial & 2) != 0) {
                // 16 samples a row: A's 8 then B's 8, with guard bytes around.
                uint8_t bytes[10][24];
                std::memset(bytes, 0xC3, sizeof bytes);
                kernels.referencePair(pair[0].block, pair[1].block, &bytes[1][3], sizeof bytes[0],
                                      &tables[0]);
                bool same = true;
                for (int y = 0; y < 10; ++y)
                    for (int x = 0; x < 24; ++x) {
                        const int sx = x - 3;
                        const bool inside = y >= 1 && y <= 8 && sx >= 0 && sx < 16;
                        const uint8_t want = inside ? plain[sx / 8].rows[y - 1][sx % 8] : uint8_t(0xC3);
                        same = same && bytes[y][x] == want;
                    }
                ASSERT_TRUE(same) << "trial " << trial << " level " << level << " side by side";
            }
            if (kernels.referenceQuad != nullptr && (trial & 2) != 0) {
                // Blocks A B over B A: 16 rows of 16 samples, guard bytes
                // around.
                uint8_t bytes[18][24];
                std::memset(bytes, 0xC3, sizeof bytes);
                kernels.referenceQuad(pair[0].block, pair[1].block, pair[1].block, pair[0].block,
                                      &bytes[1][3], sizeof bytes[0], &tables[0]);
                bool same = true;
                for (int y = 0; y < 18; ++y)
                    for (int x = 0; x < 24; ++x) {
                        const int sx = x - 3;
                        const int sy = y - 1;
                        const bool inside = sy >= 0 && sy < 16 && sx >= 0 && sx < 16;
                        const int b = ((sx / 8) ^ (sy / 8)) & 1;
                        const uint8_t want = inside ? plain[b].rows[sy % 8][sx % 8] : uint8_t(0xC3);
                        same = same && bytes[y][x] == want;
                    }
                ASSERT_TRUE(same) << "trial " << trial << " level " << level << " 2 x 2";
            }
        }
    }
}

// The sample a block without AC terms is filled with is the plain form's,
// for every 16-bit DC value with steps across their range.
TEST(IdctReferencePacked, DcSampleMatchesThePlainForm)
{
    const int32_t steps[] = {0,
                             1,
                             2,
                             3,
                             7,
                             16,
                             99,
                             255,
                             256,
                             1024,
                             32767,
                             32768,
                             65535,
                             65536,
                             0x7FFFFFFF,
                             -1,
                             static_cast<int32_t>(0x80000000u),
                             0x12345678};
    int32_t block[64] = {};
    int32_t quant[64] = {};
    for (int32_t step : steps) {
        quant[0] = step;
        for (int32_t dc = -32768; dc < 32768; ++dc) {
            block[0] = dc;
            Area plain;
            idctReferencePlain(block, plain.first(), Area::stride, quant, 128, 255);
            ASSERT_EQ(idctReferenceDcSample(dc, step), plain.rows[0][0])
                << "dc " << dc << " step " << step;
        }
    }
}

// Whole frames through the decoder at both instruction levels.
TEST_F(DecoderTest, PackedReferenceIdctDecodesTheSameFrames)
{
    const Pattern patterns[] = {Pattern::photo, Pattern::noise, Pattern::edges};
    for (Pattern pattern : patterns) {
        for (int quality : {50, 95, 100}) {
            EncodeSettings settings;
            settings.quality = quality;
            const Bytes jpeg = encodeJpeg(makeImage(pattern, 176, 144), settings);
            GuardedOutput outputs[4];
            for (int level = 0; level <= highestLevel(); ++level) {
                useKernels(d, 0, level);
                int32_t size = 0;
                EXPECT_EQ(decodeInto(d, jpeg, outputs[level].data(), &size), DecodeOutcome::decoded);
            }
            for (int level = 1; level <= highestLevel(); ++level)
                EXPECT_TRUE(outputs[0].bytes == outputs[level].bytes)
                    << patternName(pattern) << " q" << quality << " level " << level;
        }
    }
}

} // namespace
