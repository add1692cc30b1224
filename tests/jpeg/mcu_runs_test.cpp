// The whole-MCU decoder of interleaved 4:2:0 scans against the block path it
// stands in for: frames cut at every byte of their scan data, with a byte
// changed at every position, and with markers put into the data, decoded
// with and without it on both arithmetic paths at every instruction level: the same
// outcome, decoded size and output bytes, and then the same again for the
// intact frame on the same decoder (whatever the damaged frame left behind).

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "block_fixtures.h"
#include "jpeg/decoder_testing.h"
#include "jpeg_test_support.h"

using namespace kv::jpeg;

namespace {

// One way of decoding: a decoder record and two guarded outputs, set up
// afresh for every damaged frame (kept from trial to trial, so that only
// their contents are new).
struct Side {
    std::unique_ptr<JpegDecoder> decoder = makeDecoder(1, 0);
    GuardedOutput damagedOut, intactOut;
    DecodeOutcome damagedOutcome{}, intactOutcome{};
    int32_t damagedSize = -1, intactSize = -1;

    // The damaged frame, then the intact one, on the decoder as initDecoder
    // leaves it.
    void decode(const Bytes& damaged, const Bytes& intact, bool runs, int32_t level, int32_t fast = 1,
                bool serial = false)
    {
        JpegDecoder& d = *decoder;
        initDecoder(d, selectDecoderKernels(fast, level), nullptr);
        useMcuRuns(d, runs);
        useBitSerialEntropy(d, serial);
        for (GuardedOutput* out : {&damagedOut, &intactOut})
            std::fill(out->bytes.begin(), out->bytes.end(), GuardedOutput::fill);
        damagedSize = intactSize = -1;
        damagedOutcome = decodeInto(d, damaged, damagedOut.data(), &damagedSize);
        intactOutcome = decodeInto(d, intact, intactOut.data(), &intactSize);
        EXPECT_TRUE(damagedOut.guardsIntact());
        EXPECT_TRUE(intactOut.guardsIntact());
    }
};

void expectSameOutput(const Bytes& runs, const Bytes& blocks, const std::string& where)
{
    if (runs != blocks) {
        size_t first = 0;
        while (runs[first] == blocks[first])
            ++first;
        ADD_FAILURE() << where << ": output differs from byte " << first - GuardedOutput::guard;
    }
}

void expectSame(const Side& runs, const Side& blocks, const std::string& where)
{
    EXPECT_EQ(runs.damagedOutcome, blocks.damagedOutcome) << where;
    EXPECT_EQ(runs.damagedSize, blocks.damagedSize) << where;
    expectSameOutput(runs.damagedOut.bytes, blocks.damagedOut.bytes, where);
    EXPECT_EQ(runs.intactOutcome, blocks.intactOutcome) << where << ", then intact";
    EXPECT_EQ(runs.intactSize, blocks.intactSize) << where << ", then intact";
    expectSameOutput(runs.intactOut.bytes, blocks.intactOut.bytes, where + ", then intact");
}

struct Source {
    const char* name;
    Pattern pattern;
    int width;
    int height;
    int quality;
    int restartMcus;
    bool ownTables;
};

// Mostly DC-only blocks, ordinary and fine quantisation (long codes and
// magnitudes beyond the lookahead), a size not a multiple of the MCU,
// restart intervals, and tables made for the frame.
const Source sources[] = {
    {"photo_q75", Pattern::photo, 96, 64, 75, 0, false},
    {"gradient_q8", Pattern::gradient, 128, 64, 8, 0, false},
    {"noise_q97", Pattern::noise, 48, 32, 97, 0, false},
    {"edges_q75_odd_rst2", Pattern::edges, 72, 40, 75, 2, false},
    {"photo_q50_own", Pattern::photo, 80, 48, 50, 0, true},
    {"flat_q90_own_rst3", Pattern::flat, 64, 48, 90, 3, true},
};

Bytes encodeSource(const Source& s)
{
    EncodeSettings settings;
    settings.quality = s.quality;
    settings.restartMcus = s.restartMcus;
    const Bytes plain = encodeJpeg(makeImage(s.pattern, s.width, s.height, 29), settings);
    return s.ownTables ? transcodeTables(plain, true) : plain;
}

enum class Damage { cut, changed, marker };

// The damaged copy of `jpeg` for position `at` of its scan data.
Bytes damage(const Bytes& jpeg, Damage how, size_t at, Random& random)
{
    Bytes out = jpeg;
    switch (how) {
    case Damage::cut:
        out.resize(at);
        break;
    case Damage::changed:
        out[at] ^= uint8_t(1 + random.below(255));
        break;
    case Damage::marker: {
        static const Bytes markers[] = {
            {0xFF, 0xD0}, {0xFF, 0xD9}, {0xFF, 0xC4, 0x00, 0x02}, {0xFF, 0x12}};
        const Bytes& m = markers[random.below(4)];
        out.insert(out.begin() + long(at), m.begin(), m.end());
        break;
    }
    }
    return out;
}

const char* damageName(Damage how)
{
    return how == Damage::cut ? "cut to" : how == Damage::changed ? "changed at" : "marker at";
}

TEST(McuRuns, DamagedFramesDecodeAsBlockByBlock)
{
    const int32_t topLevel = highestVectorLevel();
    Random random{0x4D435552u};
    Side runs, blocks;
    for (const Source& source : sources) {
        const Bytes jpeg = encodeSource(source);
        ASSERT_FALSE(jpeg.empty()) << source.name;
        const size_t sos = segmentOffset(jpeg, 0xDA);
        const size_t data = sos + 2 + ((jpeg[sos + 2] << 8) | jpeg[sos + 3]);
        // The intact frame decodes, the same both ways.
        for (int32_t fast : {1, 0}) {
            for (int32_t level = 0; level <= topLevel; ++level) {
                runs.decode(jpeg, jpeg, true, level, fast);
                blocks.decode(jpeg, jpeg, false, level, fast);
                EXPECT_EQ(runs.damagedOutcome, DecodeOutcome::decoded) << source.name;
                expectSame(runs, blocks,
                           std::string(source.name) + " intact, fast " + std::to_string(fast));
            }
        }
        for (Damage how : {Damage::cut, Damage::changed, Damage::marker}) {
            // Every byte of the scan data (every third for markers), each at
            // one of the levels in turn.
            const size_t stride = how == Damage::marker ? 3 : 1;
            for (size_t at = data; at < jpeg.size(); at += stride) {
                const Bytes damaged = damage(jpeg, how, at, random);
                const int32_t level = int32_t(at % size_t(topLevel + 1));
                for (int32_t fast : {1, 0}) {
                    runs.decode(damaged, jpeg, true, level, fast);
                    blocks.decode(damaged, jpeg, false, level, fast);
                    expectSame(runs, blocks,
                               std::string(source.name) + " " + damageName(how) + " " +
                                   std::to_string(at) + " level " + std::to_string(level) + " fast " +
                                   std::to_string(fast));
                }
            }
        }
    }
}

// Stuffed 0xFF bytes put in at every position of the scan data, alone, two
// in a row, and just before a marker, so that the fast decoder meets them at
// every place of its 8-byte refills, also as the last byte before a marker:
// the whole-MCU decoder and the block path both decode as the bit-serial
// decoder does, which takes one byte at a time.
TEST(McuRuns, StuffedBytesAndMarkersAfterThemDecodeAsBitSerially)
{
    const int32_t topLevel = highestVectorLevel();
    static const Bytes insertions[] = {{0xFF, 0x00},
                                       {0xFF, 0x00, 0xFF, 0x00},
                                       {0xFF, 0x00, 0xFF, 0xD0},
                                       {0xFF, 0x00, 0xFF, 0xD9},
                                       {0xFF, 0x00, 0xFF, 0x12}};
    Side runs, blocks, serial;
    for (const Source& source : {sources[0], sources[2], sources[3]}) {
        const Bytes jpeg = encodeSource(source);
        ASSERT_FALSE(jpeg.empty()) << source.name;
        const size_t sos = segmentOffset(jpeg, 0xDA);
        const size_t data = sos + 2 + ((jpeg[sos + 2] << 8) | jpeg[sos + 3]);
        // One insertion at each position, the five in turn.
        for (size_t at = data; at < jpeg.size(); ++at) {
            const size_t i = at % std::size(insertions);
            const Bytes& insertion = insertions[i];
            Bytes damaged = jpeg;
            damaged.insert(damaged.begin() + long(at), insertion.begin(), insertion.end());
            const int32_t level = int32_t((at / std::size(insertions)) % size_t(topLevel + 1));
            runs.decode(damaged, jpeg, true, level);
            blocks.decode(damaged, jpeg, false, level);
            serial.decode(damaged, jpeg, false, level, 1, true);
            const std::string where = std::string(source.name) + " insertion " + std::to_string(i) +
                                      " at " + std::to_string(at);
            expectSame(runs, serial, where + " whole-MCU");
            expectSame(blocks, serial, where + " block path");
        }
    }
}

} // namespace
