// The packed reference IDCT gives the plain form's samples at each
// instruction level the processor has (128-bit lanes, and 256-bit lanes where
// AVX2 is there): blocks with few
// and with many terms, coefficients and steps over their whole range (where
// the 32-bit arithmetic wraps), and columns and rows without AC terms, which
// both forms take a shortcut for.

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
    uint8_t bytes[12 * 10];
    uint8_t* rows[8];
    Area()
    {
        std::memset(bytes, 0xC3, sizeof bytes);
        for (int k = 0; k < 8; ++k)
            rows[k] = bytes + 12 * (k + 1) + 2;
    }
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
        idctReferencePlain(block, plain.rows, quant, 128, 255);
        for (int level = 1; level <= highestLevel(); ++level) {
            Area packed;
            selectDecoderKernels(0, level).reference(block, packed.rows, quant);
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
        idctReferencePlain(block, plain.rows, quant, 128, 255);
        for (int level = 1; level <= highestLevel(); ++level) {
            Area packed;
            selectDecoderKernels(0, level).reference(block, packed.rows, quant);
            ASSERT_EQ(std::memcmp(plain.bytes, packed.bytes, sizeof plain.bytes), 0)
                << "trial " << trial << " rows " << rows << " columns " << columns << " level " << level;
        }
    }
}

// The form on 16-bit coefficients (the whole-MCU decoder's blocks) gives the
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
        idctReferencePlain(wide, plain.rows, quant, 128, 255);
        for (int level = 0; level <= highestLevel(); ++level) {
            Area packed;
            selectDecoderKernels(0, level).referenceShort(block, packed.rows, quant);
            ASSERT_EQ(std::memcmp(plain.bytes, packed.bytes, sizeof plain.bytes), 0)
                << "trial " << trial << " level " << level;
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
            idctReferencePlain(block, plain.rows, quant, 128, 255);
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
