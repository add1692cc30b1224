// The MCU-run decoder of interleaved 4:2:0 scans against the block path it
// stands in for: frames cut at every byte of their scan data, with a byte
// changed at every position, and with markers put into the data, decoded
// with and without it on both arithmetic paths at every instruction level: the same
// outcome, decoded size and output bytes, and then the same again for the
// intact frame on the same decoder (whatever the damaged frame left behind).

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "block_fixtures.h"
#include "jpeg/decode_state.h"
#include "jpeg/decoder_testing.h"
#include "jpeg/markers.h"
#include "jpeg/mcu_run.h"
#include "jpeg/stream_reader.h"
#include "jpeg_test_support.h"
#include "tests/common/read_file.h"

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
    // 15 columns past its last whole MCU: the last MCU column's right Y
    // blocks stand partly outside the plane while its chroma blocks fit.
    {"edges_q75_79x40", Pattern::edges, 79, 40, 75, 0, false},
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

Bytes readFrame(const std::string& name)
{
    return readWholeFile(std::string(KV_JPEG_DATA_DIR) + "/" + name);
}

// Which decoder wrote the transformed blocks of a frame: the kernels of the
// decoder under test wrapped so that each block is counted by where its
// coefficients lie (the MCU-run decoder's blocks are d.mcuBlocks, the block
// path's are elsewhere in the record). Blocks filled from their DC value
// alone go through no kernel and are not counted.
struct Route {
    static inline DecoderKernels real{};
    static inline const JpegDecoder* decoder = nullptr;
    static inline int32_t runBlocks = 0, otherBlocks = 0;

    static void note(const int16_t* block)
    {
        const auto* begin = &decoder->mcuBlocks[0][0];
        ++(block >= begin && block < begin + 6 * 64 ? runBlocks : otherBlocks);
    }
    static void fast(const int16_t* b, uint8_t* out, std::ptrdiff_t st, const int16_t* q,
                     FastTransform t)
    {
        note(b);
        t(b, out, st, q);
    }
    static void fastFull(const int16_t* b, uint8_t* out, std::ptrdiff_t st, const int16_t* q)
    {
        fast(b, out, st, q, real.fastFull);
    }
    static void fastCorner(const int16_t* b, uint8_t* out, std::ptrdiff_t st, const int16_t* q)
    {
        fast(b, out, st, q, real.fastCorner);
    }
    static void fastPair(const int16_t* a, const int16_t* b, uint8_t* out, std::ptrdiff_t st,
                         const int16_t* q)
    {
        note(a);
        note(b);
        real.fastPair(a, b, out, st, q);
    }
    static void fastApart(const int16_t* a, const int16_t* b, uint8_t* ra, uint8_t* rb,
                          std::ptrdiff_t st, const int16_t* qa, const int16_t* qb)
    {
        note(a);
        note(b);
        real.fastApart(a, b, ra, rb, st, qa, qb);
    }
    static void reference(const int32_t* b, uint8_t* out, std::ptrdiff_t st, const ReferenceQuant* q)
    {
        ++otherBlocks; // 32-bit blocks are the block path's only
        real.reference(b, out, st, q);
    }
    static void referenceShort(const int16_t* b, uint8_t* out, std::ptrdiff_t st,
                               const ReferenceQuant* q)
    {
        note(b);
        real.referenceShort(b, out, st, q);
    }
    static void referencePair(const int16_t* a, const int16_t* b, uint8_t* out, std::ptrdiff_t st,
                              const ReferenceQuant* q)
    {
        note(a);
        note(b);
        real.referencePair(a, b, out, st, q);
    }
    static void referenceApart(const int16_t* a, const int16_t* b, uint8_t* ra, uint8_t* rb,
                               std::ptrdiff_t st, const ReferenceQuant* qa, const ReferenceQuant* qb)
    {
        note(a);
        note(b);
        real.referenceApart(a, b, ra, rb, st, qa, qb);
    }

    static void referenceQuad(const int16_t* a, const int16_t* b, const int16_t* c, const int16_t* e,
                              uint8_t* out, std::ptrdiff_t st, const ReferenceQuant* q)
    {
        for (const int16_t* block : {a, b, c, e})
            note(block);
        real.referenceQuad(a, b, c, e, out, st, q);
    }

    // d's kernels, counted from now on.
    static void watch(JpegDecoder& d)
    {
        real = d.kernels;
        decoder = &d;
        runBlocks = otherBlocks = 0;
        DecoderKernels& k = d.kernels;
        k.fastFull = fastFull;
        k.fastCorner = fastCorner;
        k.fastPair = real.fastPair != nullptr ? fastPair : nullptr;
        k.fastApart = real.fastApart != nullptr ? fastApart : nullptr;
        k.reference = reference;
        k.referenceShort = referenceShort;
        k.referencePair = real.referencePair != nullptr ? referencePair : nullptr;
        k.referenceApart = real.referenceApart != nullptr ? referenceApart : nullptr;
        k.referenceQuad = real.referenceQuad != nullptr ? referenceQuad : nullptr;
    }
};

// The damaged frame's outcome, size, output bytes and MCUs given up.
struct Decoded {
    DecodeOutcome outcome{};
    int32_t size = -1;
    int32_t skipped = -1;
    GuardedOutput out;
};

void decodeOne(JpegDecoder& d, const Bytes& frame, int32_t fast, int32_t level, bool runs, bool serial,
               Decoded& result, bool watched = false)
{
    initDecoder(d, selectDecoderKernels(fast, level), nullptr);
    useMcuRuns(d, runs);
    useBitSerialEntropy(d, serial);
    if (watched)
        Route::watch(d);
    std::fill(result.out.bytes.begin(), result.out.bytes.end(), GuardedOutput::fill);
    result.size = -1;
    result.outcome = decodeInto(d, frame, result.out.data(), &result.size);
    result.skipped = d.state.skippedMcus;
    EXPECT_TRUE(result.out.guardsIntact());
}

void expectAlike(const Decoded& a, const Decoded& b, const std::string& where)
{
    EXPECT_EQ(a.outcome, b.outcome) << where;
    EXPECT_EQ(a.size, b.size) << where;
    EXPECT_EQ(a.skipped, b.skipped) << where << ": MCUs given up";
    expectSameOutput(a.out.bytes, b.out.bytes, where);
}

// Frames with restart intervals take the MCU-run decoder: every transformed
// block of an intact frame is its work. Intact and damaged (bytes changed,
// cut short, markers put in), such frames give the same outcome, planes and
// MCUs given up through the MCU runs, block by block and bit-serially, on
// both paths at every level: intervals of 1 MCU, of one MCU row, of odd
// counts, with a new interval brought by a DRI segment at a restart, and
// the libjpeg frames of 64 x 48 with a byte changed where an interval is
// given up (found by decode_compare; one brings a new interval so).
TEST(McuRuns, RestartFramesTakeTheRunsAndDecodeAsBitSerially)
{
    const int32_t topLevel = __builtin_cpu_supports("avx2") ? 2 : 1;
    struct RestartSource {
        const char* name;
        Pattern pattern;
        int width, height, quality, restartMcus;
    };
    const RestartSource restartSources[] = {
        {"photo_q75_rst1", Pattern::photo, 64, 48, 75, 1},
        {"photo_q90_row", Pattern::photo, 80, 48, 90, 5}, // 5 MCUs a row
        {"noise_q75_rst3", Pattern::noise, 48, 32, 75, 3},
        {"edges_q50_odd_rst7", Pattern::edges, 72, 40, 50, 7}, // 5 x 3 MCUs, the last interval short
        {"photo_q97_rst2", Pattern::photo, 48, 48, 97, 2},
    };
    auto d = makeDecoder();
    Decoded runs, blocks, serial;
    const auto compare = [&](const Bytes& frame, int32_t fast, int32_t level, const std::string& where) {
        decodeOne(*d, frame, fast, level, true, false, runs);
        decodeOne(*d, frame, fast, level, false, false, blocks);
        decodeOne(*d, frame, fast, level, false, true, serial);
        expectAlike(runs, serial, where + " MCU runs");
        expectAlike(blocks, serial, where + " block path");
    };
    Random random{0x52535452u};
    for (const RestartSource& source : restartSources) {
        EncodeSettings settings;
        settings.quality = source.quality;
        settings.restartMcus = source.restartMcus;
        const Bytes jpeg =
            encodeJpeg(makeImage(source.pattern, source.width, source.height, 7), settings);
        ASSERT_FALSE(jpeg.empty()) << source.name;
        for (int32_t fast : {1, 0})
            for (int32_t level = 0; level <= topLevel; ++level) {
                const std::string where = std::string(source.name) + " fast " + std::to_string(fast) +
                                          " level " + std::to_string(level);
                decodeOne(*d, jpeg, fast, level, true, false, runs, true);
                ASSERT_EQ(runs.outcome, DecodeOutcome::decoded) << where;
                EXPECT_GT(Route::runBlocks, 0) << where;
                EXPECT_EQ(Route::otherBlocks, 0)
                    << where << ": blocks the MCU runs left to the block path";
                compare(jpeg, fast, level, where);
            }
        const size_t sos = segmentOffset(jpeg, 0xDA);
        const size_t data = sos + 2 + ((jpeg[sos + 2] << 8) | jpeg[sos + 3]);
        // A DRI segment after the first restart marker: the intervals from
        // there on have the new length (1 and 4 MCUs).
        for (uint8_t interval : {1, 4}) {
            Bytes changed = jpeg;
            size_t at = data;
            while (at + 1 < changed.size() && !(changed[at] == 0xFF && (changed[at + 1] & 0xF8) == 0xD0))
                ++at;
            ASSERT_LT(at + 1, changed.size()) << source.name;
            const Bytes dri = {0xFF, 0xDD, 0x00, 0x04, 0x00, interval};
            changed.insert(changed.begin() + long(at + 2), dri.begin(), dri.end());
            for (int32_t fast : {1, 0})
                for (int32_t level = 0; level <= topLevel; ++level)
                    compare(changed, fast, level,
                            std::string(source.name) + " DRI " + std::to_string(interval) + " fast " +
                                std::to_string(fast) + " level " + std::to_string(level));
        }
        for (Damage how : {Damage::cut, Damage::changed, Damage::marker}) {
            // Every byte of the scan data (every third for markers), each at
            // one level and path in turn.
            const size_t stride = how == Damage::marker ? 3 : 1;
            for (size_t at = data; at < jpeg.size(); at += stride) {
                const Bytes damaged = damage(jpeg, how, at, random);
                const int32_t level = int32_t((at / 2) % size_t(topLevel + 1));
                const int32_t fast = int32_t(at & 1);
                compare(damaged, fast, level,
                        std::string(source.name) + " " + damageName(how) + " " + std::to_string(at) +
                            " level " + std::to_string(level) + " fast " + std::to_string(fast));
            }
        }
    }
    for (const char* name : {"damaged_interval_64x48_rst1_a.jpg", "damaged_interval_64x48_rst1_b.jpg",
                             "damaged_interval_64x48_rst2.jpg"}) {
        const Bytes frame = readFrame(name);
        ASSERT_FALSE(frame.empty()) << name;
        for (int32_t fast : {1, 0})
            for (int32_t level = 0; level <= topLevel; ++level)
                compare(frame, fast, level,
                        std::string(name) + " fast " + std::to_string(fast) + " level " +
                            std::to_string(level));
    }
}

// A 4:2:0 frame 16 lines high and `width` wide with the built-in Huffman
// tables and every quantiser step `step`, its one interleaved scan holding
// `data`; with EOI when `closed`.
Bytes craftedFrame(int step, const Bytes& data, bool closed, int width = 16)
{
    Bytes f = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x84, 0x00};
    f.insert(f.end(), 64, uint8_t(step));
    f.push_back(0x01);
    f.insert(f.end(), 64, uint8_t(step));
    f.insert(f.end(), {0xFF, 0xC0, 0x00, 0x11, 8, 0, 16, 0, uint8_t(width), 3, 1, 0x22, 0, 2, 0x11, 1, 3,
                       0x11, 1});
    f.insert(f.end(), {0xFF, 0xDA, 0x00, 0x0C, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});
    f.insert(f.end(), data.begin(), data.end());
    if (closed)
        f.insert(f.end(), {0xFF, 0xD9});
    return f;
}

// The built-in tables' codes (T.81 Annex C), by class, slot and symbol.
struct Codes {
    uint32_t bits[2][2][256];
    int32_t length[2][2][256];
    Codes()
    {
        auto d = makeDecoder();
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t slot = 0; slot < 2; ++slot) {
                const HuffmanSpec& table = c == 0 ? *d->tables.dcTables[slot].definition
                                                  : *d->tables.acTables[slot].definition;
                uint32_t code = 0;
                int32_t k = 0;
                for (int32_t l = 1; l <= 16; ++l) {
                    for (int32_t i = 0; i < table.bits[l]; ++i, ++k, ++code) {
                        bits[c][slot][table.huffVal[k]] = code;
                        length[c][slot][table.huffVal[k]] = l;
                    }
                    code <<= 1;
                }
            }
    }
};

// Entropy-coded bits with the built-in tables; `count` counts the bits put.
struct Coder {
    Codes codes;
    BitWriter out;
    int32_t count = 0;
    void put(uint32_t value, int32_t length)
    {
        out.put(value, length);
        count += length;
    }
    void symbol(int32_t tableClass, int32_t slot, int32_t value)
    {
        put(codes.bits[tableClass][slot][value], codes.length[tableClass][slot][value]);
    }
    // A DC difference of category `size`, as its code and magnitude bits.
    void dc(int32_t slot, int32_t value, int32_t size)
    {
        symbol(0, slot, size);
        put(uint32_t(value < 0 ? value + (1 << size) - 1 : value), size);
    }
    void ac(int32_t slot, int32_t run, int32_t value, int32_t size)
    {
        symbol(1, slot, (run << 4) | size);
        put(uint32_t(value < 0 ? value + (1 << size) - 1 : value), size);
    }
    void endOfBlock(int32_t slot) { symbol(1, slot, 0x00); }
};

// DC-only blocks whose dequantised DC value leaves 16 bits: on the
// reference path the MCU-run decoder fills them with the reference
// transform's sample, as the block path does; the fast form's formula,
// which wraps, would give the opposite clamp.
TEST(McuRuns, ReferenceDcFillOfValuesBeyond16Bits)
{
    Coder c;
    // Every Y block 1000 x 64 = 64000, Cb -900 x 64, Cr 700 x 64; a second
    // MCU the same, so that the first is not near the end of the data
    // (where the MCU-run decoder leaves it to the block path).
    for (int mcu = 0; mcu < 2; ++mcu) {
        c.dc(0, mcu == 0 ? 1000 : 0, mcu == 0 ? 10 : 0);
        c.endOfBlock(0);
        for (int i = 0; i < 3; ++i) {
            c.dc(0, 0, 0);
            c.endOfBlock(0);
        }
        c.dc(1, mcu == 0 ? -900 : 0, mcu == 0 ? 10 : 0);
        c.endOfBlock(1);
        c.dc(1, mcu == 0 ? 700 : 0, mcu == 0 ? 10 : 0);
        c.endOfBlock(1);
    }
    const Bytes frame = craftedFrame(64, c.out.finish(), true, 32);
    Side runs, blocks;
    runs.decode(frame, frame, true, 0, 0);
    blocks.decode(frame, frame, false, 0, 0);
    ASSERT_EQ(runs.intactOutcome, DecodeOutcome::decoded);
    expectSame(runs, blocks, "reference path");
    const uint8_t* planes = runs.intactOut.data();
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(planes[i], 255) << "Y sample " << i;
    for (int i = 0; i < 128; ++i) {
        ASSERT_EQ(planes[512 + i], 0) << "Cb sample " << i;
        ASSERT_EQ(planes[640 + i], 255) << "Cr sample " << i;
    }
}

// Data that ends inside an MCU's last block, just where that block's codes
// would go on: the MCU-run decoder, which takes five common steps only
// while the buffer holds bits for five, stops before that MCU and leaves
// it to the block path, reading no bit past the data (past its end a zero
// run would read as the chroma end-of-block code and end the block).
TEST(McuRuns, ARunStopsBeforeAnMcuWhoseDataEndsInsideIt)
{
    Coder c;
    for (int i = 0; i < 4; ++i) {
        c.dc(0, i < 3 ? 1 : 0, i < 3 ? 1 : 0);
        c.endOfBlock(0);
    }
    c.dc(1, 0, 0);
    c.endOfBlock(1);
    c.dc(1, 0, 0);
    // Four coefficients of 10 bits each (code and magnitude), then four of
    // 11, where the data ends.
    for (int i = 0; i < 4; ++i)
        c.ac(1, 0, 17, 5);
    for (int i = 0; i < 4; ++i)
        c.ac(1, 1, 5, 3);
    ASSERT_EQ(c.count % 8, 0) << "the data ends at a byte";
    const Bytes data = c.out.finish();
    ASSERT_EQ(data.size(), size_t(c.count / 8));
    const Bytes frame = craftedFrame(1, data, false);
    for (int32_t fast : {1, 0}) {
        SCOPED_TRACE(fast ? "fast path" : "reference path");
        GuardedOutput out;
        auto d = makeDecoder(fast, 0, out.data());
        setSource(d->reader, frame.data(), int32_t(frame.size()));
        resetDecodeState(d->state);
        ASSERT_EQ(readMarkers(*d), DecodeOutcome::decoded);
        ASSERT_EQ(d->state.mcuTotal, 1);
        EXPECT_EQ(decodeMcuRun420(*d, 1), 0);
        EXPECT_TRUE(out.untouched());
        // The frame decodes as block by block.
        Side runs, blocks;
        runs.decode(frame, frame, true, 0, fast);
        blocks.decode(frame, frame, false, 0, fast);
        expectSame(runs, blocks, "cut frame");
    }
}

// Stuffed 0xFF bytes put in at every position of the scan data, alone, two
// in a row, and just before a marker, so that the buffered decoder meets them at
// every place of its 8-byte refills, also as the last byte before a marker:
// the MCU-run decoder and the block path both decode as the bit-serial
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
