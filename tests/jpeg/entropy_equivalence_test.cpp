// The buffered block decoder against the bit-serial one, which defines what the
// decoder does: whole frames (result, decoded size, every byte of the output
// buffer) over a corpus of encoded images and over damaged copies of them, and
// single blocks (coefficients, DC predictor, reader position and bits, status)
// over random entropy-coded data with stuffing and markers at every distance.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "block_fixtures.h"
#include "jpeg/decode_state.h"
#include "jpeg/decoder.h"
#include "jpeg/decoder_testing.h"
#include "jpeg/entropy_decoder.h"
#include "jpeg/entropy_buffered.h"
#include "jpeg/huffman_tables.h"
#include "jpeg/own_huffman.h"
#include "jpeg/records.h"
#include "jpeg/stream_reader.h"
#include "jpeg_test_support.h"

using namespace kv::jpeg;

namespace {

struct FrameResult {
    DecodeOutcome result = DecodeOutcome::notTaken;
    int32_t decodedSize = -1;
    Bytes output;
};

// Decodes with a decoder made afresh, so that both decoders start from the
// same records whatever an earlier frame left in them; `fastPath` picks the
// arithmetic path and with it the coefficient form, `stretch` the length of
// the buffered decoder's staged stretches.
FrameResult decodeFresh(const Bytes& jpeg, int buffered, int fastPath, int32_t stretch = stagingCapacity)
{
    auto d = makeDecoder(fastPath, 0);
    useBitSerialEntropy(*d, !buffered);
    useStretchBytes(*d, stretch);
    GuardedOutput out;
    FrameResult r;
    r.result = decodeInto(*d, jpeg, out.data(), &r.decodedSize);
    EXPECT_TRUE(out.guardsIntact());
    r.output = out.bytes;
    return r;
}

// Both decoders give the same, on both arithmetic paths; returns the
// reference path's result for the caller's checks.
DecodeOutcome expectSameFrame(const Bytes& jpeg, const std::string& what)
{
    DecodeOutcome result = DecodeOutcome::notTaken;
    for (int fastPath = 1; fastPath >= 0; --fastPath) {
        const std::string where = what + (fastPath ? " (fast path)" : " (reference path)");
        const FrameResult serial = decodeFresh(jpeg, 0, fastPath);
        // Stretches of the whole scan, and short ones that end in every block.
        for (int32_t stretch : {stagingCapacity, 24}) {
            const FrameResult buffered = decodeFresh(jpeg, 1, fastPath, stretch);
            const std::string at = where + ", stretch " + std::to_string(stretch);
            EXPECT_EQ(buffered.result, serial.result) << at;
            EXPECT_EQ(buffered.decodedSize, serial.decodedSize) << at;
            if (buffered.output != serial.output) {
                size_t first = 0;
                while (buffered.output[first] == serial.output[first])
                    ++first;
                ADD_FAILURE() << at << ": output differs from byte " << first - GuardedOutput::guard;
            }
        }
        result = serial.result;
    }
    return result;
}

struct Source {
    std::string name;
    Bytes jpeg;
};

std::string settingsName(const EncodeSettings& s)
{
    std::string name = "q" + std::to_string(s.quality);
    if (s.restartMcus)
        name += "_rst" + std::to_string(s.restartMcus);
    if (s.restartRows)
        name += "_rstrow" + std::to_string(s.restartRows);
    if (!s.huffmanTables)
        name += "_nodht";
    if (s.separateScans)
        name += "_3scans";
    return name;
}

Source makeSource(Pattern pattern, int width, int height, EncodeSettings settings)
{
    const Image image = makeImage(pattern, width, height, static_cast<uint32_t>(width * 7 + height));
    return {std::string(patternName(pattern)) + "_" + std::to_string(width) + "x" +
                std::to_string(height) + "_" + settingsName(settings),
            encodeJpeg(image, settings)};
}

// Small frames for the damage tests, with and without restart intervals.
std::vector<Source> damageSources()
{
    std::vector<Source> sources;
    EncodeSettings plain;
    EncodeSettings rst1;
    rst1.restartMcus = 1;
    EncodeSettings rst3;
    rst3.restartMcus = 3;
    rst3.quality = 95;
    EncodeSettings rows;
    rows.restartRows = 1;
    rows.separateScans = true;
    sources.push_back(makeSource(Pattern::photo, 64, 48, plain));
    sources.push_back(makeSource(Pattern::noise, 48, 32, rst1));
    sources.push_back(makeSource(Pattern::edges, 80, 48, rst3));
    sources.push_back(makeSource(Pattern::gradient, 48, 40, rows));
    return sources;
}

class EntropyEquivalenceTest : public DecoderTest {};

// Every size meets every pattern, with qualities, restart intervals, tables
// and scans in turn.
std::vector<Source> corpusSources()
{
    const int sizes[][2] = {{640, 480}, {352, 288}, {176, 144}, {318, 238}, {17, 9}};
    const Pattern patterns[] = {Pattern::photo, Pattern::gradient, Pattern::noise, Pattern::edges,
                                Pattern::flat};
    const int qualities[] = {30, 75, 90, 100};
    std::vector<Source> sources;
    int n = 0;
    for (const auto& size : sizes) {
        for (Pattern pattern : patterns) {
            EncodeSettings s;
            s.quality = qualities[n % 4];
            s.restartMcus = n % 3 == 1 ? 1 + n % 5 : 0;
            s.restartRows = n % 3 == 2 ? 1 : 0;
            s.huffmanTables = n % 2 == 0;
            s.separateScans = n % 4 == 3;
            ++n;
            sources.push_back(makeSource(pattern, size[0], size[1], s));
        }
    }
    return sources;
}

TEST_F(EntropyEquivalenceTest, CorpusFramesDecodeAlike)
{
    for (const Source& source : corpusSources())
        EXPECT_EQ(expectSameFrame(source.jpeg, source.name), DecodeOutcome::decoded) << source.name;
}

// The same corpus coded with tables made for each frame, and frames from
// cjpeg -optimize and FFmpeg's MJPEG encoder: decoded with their own tables.
TEST_F(EntropyEquivalenceTest, FramesWithTheirOwnTablesDecodeAlike)
{
    for (const Source& source : corpusSources())
        EXPECT_EQ(expectSameFrame(transcodeTables(source.jpeg, true), source.name + "_own"),
                  DecodeOutcome::decoded)
            << source.name;
    for (const NamedFrame& frame : ownTableFrames())
        EXPECT_EQ(expectSameFrame(frame.jpeg, frame.name), DecodeOutcome::decoded) << frame.name;
}

// Damaged frames with their own tables: both decoders give the same, whether
// the second attempt runs, fails or succeeds.
TEST_F(EntropyEquivalenceTest, DamagedFramesWithTheirOwnTablesDecodeAlike)
{
    Random random{0x5EED0u};
    for (const Source& plain : damageSources()) {
        const Source source{plain.name + "_own", transcodeTables(plain.jpeg, true)};
        const size_t sos = segmentOffset(source.jpeg, 0xDA);
        // Cuts through the tables, then through the data at a stride and
        // at every byte of its end.
        for (size_t keep = segmentOffset(source.jpeg, 0xC4); keep <= source.jpeg.size();
             keep += keep < sos || keep + 64 >= source.jpeg.size() ? 1 : 5)
            expectSameFrame(Bytes(source.jpeg.begin(), source.jpeg.begin() + static_cast<long>(keep)),
                            source.name + " cut to " + std::to_string(keep));
        for (int trial = 0; trial < 150; ++trial) {
            Bytes damaged = source.jpeg;
            const size_t from = trial % 5 == 0 ? segmentOffset(source.jpeg, 0xC4) : sos;
            const size_t at = from + random.below(static_cast<uint32_t>(damaged.size() - from));
            damaged[at] ^= static_cast<uint8_t>(1 + random.below(255));
            expectSameFrame(damaged, source.name + " flipped at " + std::to_string(at));
        }
    }
}

TEST_F(EntropyEquivalenceTest, TruncatedFramesDecodeAlike)
{
    for (const Source& source : damageSources()) {
        const size_t sos = segmentOffset(source.jpeg, 0xDA);
        for (size_t keep = sos; keep <= source.jpeg.size(); ++keep)
            expectSameFrame(Bytes(source.jpeg.begin(), source.jpeg.begin() + static_cast<long>(keep)),
                            source.name + " cut to " + std::to_string(keep));
    }
}

TEST_F(EntropyEquivalenceTest, FlippedBytesDecodeAlike)
{
    Random random{0x1234567u};
    for (const Source& source : damageSources()) {
        const size_t sos = segmentOffset(source.jpeg, 0xDA);
        for (int trial = 0; trial < 300; ++trial) {
            Bytes damaged = source.jpeg;
            const int flips = 1 + trial % 3;
            std::string what = source.name + " flipped at";
            for (int f = 0; f < flips; ++f) {
                const size_t at = sos + random.below(static_cast<uint32_t>(damaged.size() - sos));
                damaged[at] ^= static_cast<uint8_t>(1 + random.below(255));
                what += " " + std::to_string(at);
            }
            expectSameFrame(damaged, what);
        }
    }
}

TEST_F(EntropyEquivalenceTest, InsertedAndRemovedMarkersDecodeAlike)
{
    // Markers a damaged stream may carry into its entropy-coded data: restart
    // markers, EOI, SOI, a DHT segment, a stray stuffed pair, fill bytes, a
    // code below 0xC0, a DNL segment, and a fill byte before a stuffed pair
    // (not a marker: no restart is searched for).
    const Bytes inserts[] = {
        {0xFF, 0xD0},
        {0xFF, 0xD5},
        {0xFF, 0xD9},
        {0xFF, 0xD8},
        {0xFF, 0xC4, 0x00, 0x02},
        {0xFF, 0x00},
        {0xFF, 0xFF, 0xD1},
        {0xFF, 0x12},
        {0xFF, 0xDC, 0x00, 0x04, 0x00, 0x10},
        {0xFF, 0xFF, 0x00},
    };
    Random random{0xBADC0DEu};
    for (const Source& source : damageSources()) {
        const size_t sos = segmentOffset(source.jpeg, 0xDA);
        const size_t dataStart = sos + 2 + ((source.jpeg[sos + 2] << 8) | source.jpeg[sos + 3]);
        for (int trial = 0; trial < 120; ++trial) {
            const Bytes& insert = inserts[trial % (sizeof inserts / sizeof inserts[0])];
            Bytes damaged = source.jpeg;
            const size_t at =
                dataStart + random.below(static_cast<uint32_t>(damaged.size() - 2 - dataStart));
            damaged.insert(damaged.begin() + static_cast<long>(at), insert.begin(), insert.end());
            expectSameFrame(damaged, source.name + " marker inserted at " + std::to_string(at));
        }
        // Every marker in the entropy-coded data removed in turn, and every
        // restart marker lost (overwritten by zeros), one at a time.
        const Bytes& j = source.jpeg;
        // The last restart marker of a scan: the next marker is not one.
        auto lastOfScan = [&j](size_t i) {
            for (size_t k = i + 2; k + 1 < j.size(); ++k)
                if (j[k] == 0xFF && j[k + 1] != 0x00)
                    return (j[k + 1] & 0xF8) != 0xD0;
            return true;
        };
        for (size_t i = dataStart; i + 1 < source.jpeg.size(); ++i) {
            if (source.jpeg[i] != 0xFF || source.jpeg[i + 1] == 0x00)
                continue;
            Bytes removed = source.jpeg;
            removed.erase(removed.begin() + static_cast<long>(i),
                          removed.begin() + static_cast<long>(i) + 2);
            expectSameFrame(removed, source.name + " marker removed at " + std::to_string(i));
            if ((source.jpeg[i + 1] & 0xF8) == 0xD0) {
                Bytes lost = source.jpeg;
                lost[i] = 0;
                lost[i + 1] = 0;
                // The frame resumes at the next restart marker; without one
                // it runs into the end of the data and fails.
                const DecodeOutcome outcome =
                    expectSameFrame(lost, source.name + " restart marker lost at " + std::to_string(i));
                EXPECT_EQ(outcome == DecodeOutcome::decoded, !lastOfScan(i)) << source.name << " " << i;
            }
        }
    }
}

// ------------------------------------------------------------ single blocks

struct BlockStep {
    int32_t result;
    int32_t dc;
    int32_t position;
    int32_t bitIndex;
    uint32_t unreadBits;
    int32_t status;
    int32_t skip;
    int32_t outside;
    std::vector<int32_t> coefficients;
    bool operator==(const BlockStep&) const = default;
};

std::string describe(const BlockStep& s)
{
    return "result " + std::to_string(s.result) + " dc " + std::to_string(s.dc) + " position " +
           std::to_string(s.position) + " bitIndex " + std::to_string(s.bitIndex) + " bits " +
           std::to_string(s.unreadBits) + " status " + std::to_string(s.status) + " skip " +
           std::to_string(s.skip) + " outside " + std::to_string(s.outside);
}

// Random entropy-coded data: random bytes, each 0xFF stuffed, and now and
// then a marker (a restart marker, EOI, or a code below 0xC0) or a run of
// 1-bits that no code matches.
Bytes randomEntropyData(Random& random, size_t length)
{
    Bytes data;
    while (data.size() < length) {
        const uint32_t pick = random.below(1000);
        if (pick < 4) {
            const uint8_t codes[] = {0xD0, 0xD3, 0xD7, 0xD9, 0x42};
            data.push_back(0xFF);
            data.push_back(codes[random.below(5)]);
        } else if (pick < 8) {
            data.push_back(0xFF);
            data.push_back(0x00);
            data.push_back(0xFF);
            data.push_back(0x00);
        } else {
            // Mostly small values: EOBs and short codes, as in real blocks.
            const uint8_t b = static_cast<uint8_t>(pick < 600 ? random.below(256)
                                                              : random.below(256) & random.below(256));
            data.push_back(b);
            if (b == 0xFF)
                data.push_back(0x00);
        }
    }
    return data;
}

// Tables for slots 0 and 1 in place of the built-in ones.
struct SlotTables {
    DcHuffmanTable dc[2];
    AcHuffmanTable ac[2];
};

template <class Store>
std::vector<BlockStep> decodeBlocks(const Bytes& data, int buffered, int restarts, int table,
                                    int pushedBack, const SlotTables* slots = nullptr,
                                    int32_t stretch = stagingCapacity)
{
    uint8_t output[64];
    std::vector<BlockStep> steps;
    auto decoder = makeDecoder(0, 0, output);
    JpegDecoder& d = *decoder;
    if (slots != nullptr)
        for (int32_t id = 0; id < 2; ++id) {
            d.tables.dcTables[id] = slots->dc[id];
            d.tables.acTables[id] = slots->ac[id];
        }
    setSource(d.reader, data.data(), static_cast<int32_t>(data.size()));
    resetDecodeState(d.state);
    resetBufferedEntropy(d);
    d.reader.restartsActive = restarts;
    if (pushedBack >= 0) {
        d.reader.position = 1;
        pushBackByte(d.reader, pushedBack);
    }
    d.dcPredictor = 0;
    useBitSerialEntropy(d, !buffered);
    useStretchBytes(d, stretch);
    for (int blockIndex = 0; blockIndex < 200; ++blockIndex) {
        int32_t reference[64];
        int16_t packed[64];
        for (int i = 0; i < 64; ++i) {
            reference[i] = 0x7777;
            packed[i] = 0x777;
        }
        BlockStep step{};
        if constexpr (sizeof(Store) == sizeof(Coefficients32)) {
            Coefficients32 store{reference};
            step.result =
                int32_t(decodeBlock(d, store, d.tables.dcTables[table], d.tables.acTables[table]));
            step.coefficients.assign(reference, reference + 64);
        } else {
            Coefficients16 store{packed, -1};
            step.result =
                int32_t(decodeBlock(d, store, d.tables.dcTables[table], d.tables.acTables[table]));
            step.coefficients.assign(packed, packed + 64);
            step.outside = store.outsideCount;
        }
        syncBufferedEntropy(d);
        step.dc = d.dcPredictor;
        step.position = d.reader.position;
        step.bitIndex = d.reader.bitIndex;
        step.unreadBits = step.bitIndex < 0 ? 0 : d.reader.bitBuffer & ((2u << step.bitIndex) - 1);
        step.status = d.state.decodeStatus;
        step.skip = d.reader.skipBlocks;
        steps.push_back(step);
        if (step.result != int32_t(DecodeOutcome::decoded))
            break;
    }
    return steps;
}

template <class Store>
void expectSameBlocks(uint32_t seed, const SlotTables* slots = nullptr)
{
    Random random{seed};
    for (int trial = 0; trial < 400; ++trial) {
        const Bytes data = randomEntropyData(random, 16 + random.below(600));
        const int restarts = trial % 2;
        const int table = (trial / 2) % 2;
        // A byte pushed back by the marker reader, as after a scan header:
        // none, an ordinary byte, or the 0xFF of a stuffed pair.
        const int pushed = trial % 3 == 0 ? -1 : trial % 3 == 1 ? data[0] : 0xFF;
        std::vector<BlockStep> steps[2];
        for (int buffered = 0; buffered < 2; ++buffered) {
            steps[buffered] = decodeBlocks<Store>(data, buffered, restarts, table, pushed, slots);
        }
        ASSERT_EQ(steps[1].size(), steps[0].size()) << "trial " << trial;
        for (size_t i = 0; i < steps[0].size(); ++i)
            ASSERT_TRUE(steps[1][i] == steps[0][i])
                << "trial " << trial << " block " << i << "\n buffered: " << describe(steps[1][i])
                << "\n serial:   " << describe(steps[0][i]);
    }
}

// Blocks that fill the last position (63) and so end without an EOB, and
// blocks that end in an EOB, in the last bits before a marker or the end of
// the data: the buffered decoder meets the end of its buffer with the block
// complete, or just short of it, at every bit alignment and with short,
// long and run codes.
struct HuffmanCode {
    int32_t length;
    uint32_t bits;
};

// The codes of a table by symbol (T.81 Annex C); length 0 where a symbol
// has none.
std::vector<HuffmanCode> codesOf(const HuffmanSpec& definition)
{
    std::vector<HuffmanCode> codes(256, HuffmanCode{0, 0});
    uint32_t code = 0;
    int32_t k = 0;
    for (int32_t l = 1; l <= 16; ++l) {
        for (int32_t i = 0; i < definition.bits[l]; ++i, ++k, ++code)
            codes[definition.huffVal[k]] = HuffmanCode{l, code};
        code <<= 1;
    }
    return codes;
}

struct BitWriter {
    Bytes bytes;
    uint32_t pending = 0;
    int32_t count = 0;
    void put(uint32_t value, int32_t length)
    {
        for (int32_t i = length - 1; i >= 0; --i) {
            pending = (pending << 1) | ((value >> i) & 1);
            if (++count == 8) {
                bytes.push_back(static_cast<uint8_t>(pending));
                if (pending == 0xFF)
                    bytes.push_back(0x00);
                pending = 0;
                count = 0;
            }
        }
    }
    void put(const HuffmanCode& code) { put(code.bits, code.length); }
    // A value of category `size` as its magnitude bits.
    void putValue(int32_t value, int32_t size)
    {
        put(static_cast<uint32_t>(value < 0 ? value + (1 << size) - 1 : value), size);
    }
    void padWithOnes()
    {
        while (count != 0)
            put(1, 1);
    }
};

int32_t categoryOf(int32_t value)
{
    int32_t size = 0;
    for (int32_t v = value < 0 ? -value : value; v != 0; v >>= 1)
        ++size;
    return size;
}

struct AcStep {
    int32_t run;   // zeros before the value; 16 with value 0 for a ZRL
    int32_t value; // 0 only for a ZRL or the EOB (run 0)
};

struct BlockTail {
    std::string name;
    std::vector<AcStep> steps;
};

std::vector<BlockTail> blockTails()
{
    std::vector<BlockTail> tails;
    // 63 short codes up to position 63.
    tails.push_back({"ones", std::vector<AcStep>(63, AcStep{0, 1})});
    // Long codes with large magnitudes: beyond any lookahead entry.
    tails.push_back({"large", std::vector<AcStep>(63, AcStep{0, -1000})});
    // Runs: every other position, then the last one.
    BlockTail runs{"runs", std::vector<AcStep>(31, AcStep{1, -1})};
    runs.steps.push_back(AcStep{0, 3});
    tails.push_back(runs);
    // ZRLs to position 49, then values to 63.
    BlockTail zrl{"zrl", {{16, 0}, {16, 0}, {16, 0}}};
    for (int32_t i = 0; i < 15; ++i)
        zrl.steps.push_back(AcStep{0, i % 2 != 0 ? 2 : -5});
    tails.push_back(zrl);
    // The longest run straight to the last position.
    BlockTail last{"last", {{15, 7}, {15, -7}, {15, 1}, {14, 1}}};
    tails.push_back(last);
    // A few values, then an EOB right before the end.
    tails.push_back({"eob", {{0, 1}, {2, -2}, {0, 0}}});
    return tails;
}

// The zigzag position of a tail's last value, and the value.
int32_t lastPosition(const BlockTail& tail)
{
    int32_t k = 1;
    int32_t last = 0;
    for (const AcStep& step : tail.steps) {
        if (step.value == 0) {
            k += step.run; // a ZRL's 16 zeros; an EOB ends the tail
            continue;
        }
        k += step.run;
        last = k++;
    }
    return last;
}
int32_t lastValue(const BlockTail& tail)
{
    for (auto step = tail.steps.rbegin(); step != tail.steps.rend(); ++step)
        if (step->value != 0)
            return step->value;
    return 0;
}

// `lead` blocks of a zero DC difference and an EOB, then one of DC category
// `dcSize` with `tail`'s coefficients, padded with 1-bits, then `after`.
Bytes blockBeforeEnd(int32_t table, int32_t lead, int32_t dcSize, const BlockTail& tail,
                     const Bytes& after, const SlotTables* slots)
{
    const auto d = makeDecoder();
    const std::vector<HuffmanCode> dc =
        codesOf(*(slots != nullptr ? slots->dc[table] : d->tables.dcTables[table]).definition);
    const std::vector<HuffmanCode> ac =
        codesOf(*(slots != nullptr ? slots->ac[table] : d->tables.acTables[table]).definition);
    BitWriter w;
    for (int32_t i = 0; i < lead; ++i) {
        w.put(dc[0]);
        w.put(ac[0x00]);
    }
    w.put(dc[dcSize]);
    w.putValue((1 << dcSize) - 1, dcSize);
    for (const AcStep& step : tail.steps) {
        if (step.value == 0) {
            w.put(ac[step.run == 16 ? 0xF0 : 0x00]);
            continue;
        }
        const int32_t size = categoryOf(step.value);
        w.put(ac[(step.run << 4) | size]);
        w.putValue(step.value, size);
    }
    w.padWithOnes();
    Bytes data = w.bytes;
    data.insert(data.end(), after.begin(), after.end());
    return data;
}

template <class Store>
void expectSameBlocksBeforeEnds(const SlotTables* slots = nullptr)
{
    const Bytes ends[] = {{0xFF, 0xD0, 0x12, 0x34, 0x56}, {0xFF, 0xD9}, {}};
    for (const BlockTail& tail : blockTails())
        for (int32_t table = 0; table < 2; ++table)
            for (int32_t lead = 0; lead < 12; ++lead)
                for (int32_t dcSize = 0; dcSize < 4; ++dcSize)
                    for (size_t end = 0; end < std::size(ends); ++end) {
                        const Bytes data = blockBeforeEnd(table, lead, dcSize, tail, ends[end], slots);
                        std::vector<BlockStep> steps[2];
                        for (int buffered = 0; buffered < 2; ++buffered) {
                            steps[buffered] = decodeBlocks<Store>(data, buffered, 1, table, -1, slots);
                        }
                        const std::string where = tail.name + " table " + std::to_string(table) +
                                                  " lead " + std::to_string(lead) + " dc " +
                                                  std::to_string(dcSize) + " end " + std::to_string(end);
                        ASSERT_GE(steps[0].size(), static_cast<size_t>(lead + 1)) << where;
                        ASSERT_EQ(steps[1].size(), steps[0].size()) << where;
                        for (size_t i = 0; i < steps[0].size(); ++i)
                            ASSERT_TRUE(steps[1][i] == steps[0][i])
                                << where << " block " << i << "\n buffered: " << describe(steps[1][i])
                                << "\n serial:   " << describe(steps[0][i]);
                        // The block itself decodes, with its last value
                        // where it was put.
                        ASSERT_EQ(steps[0][lead].result, int32_t(DecodeOutcome::decoded)) << where;
                        EXPECT_EQ(steps[0][lead].coefficients[naturalOrder[lastPosition(tail)]],
                                  lastValue(tail))
                            << where;
                    }
}

TEST_F(EntropyEquivalenceTest, BlocksEndingBeforeAMarkerOrTheEndDecodeAlike)
{
    expectSameBlocksBeforeEnds<Coefficients16>();
    expectSameBlocksBeforeEnds<Coefficients32>();
}

// Blocks whose codes meet the two-symbol lookups at their limits (tables
// K.5 and K.6; the 11 bits of the lookahead): two coefficients or a
// coefficient and EOB in exactly 11 bits and in one bit more, codes longer
// than the lookahead, ZRLs, coefficients outside the 4 x 4 corner, and
// blocks that end at position 63 with the next block's DC code reading as
// an EOB, or whose second coefficient would pass 63. Each block is followed
// by a block of the given DC category (its difference the smallest of the
// category: a 0 first magnitude bit) and an EOB.
struct PairCase {
    const char* name;
    std::vector<AcStep> steps; // {0, 0}: EOB, {16, 0}: ZRL
    int32_t nextDcSize;
};

std::vector<PairCase> pairCases()
{
    std::vector<PairCase> cases = {
        // K.5: 0/4 (4 + 4 bits) and 0/1 (2 + 1): 11 bits; and EOB after 1/2
        // (5 + 2) in 11, after 0/4 in 12.
        {"two in 11 bits", {{0, 9}, {0, 1}, {0, 0}}, 0},
        {"coefficient and EOB in 11 bits", {{1, 2}, {0, 0}}, 0},
        {"coefficient and EOB in 12 bits", {{0, 9}, {0, 0}}, 0},
        {"code beyond the lookahead", {{0, 40}, {0, -1}, {2, 700}, {0, 0}}, 0},
        {"ZRL", {{0, 1}, {16, 0}, {0, -1}, {0, 0}}, 0},
        {"ZRL then EOB", {{0, 1}, {16, 0}, {0, 0}}, 0},
        {"DC only", {{0, 0}}, 0},
        {"outside the corner", std::vector<AcStep>(12, AcStep{0, 1}), 0},
    };
    cases[7].steps.push_back(AcStep{0, 0});
    // Position 63 by short codes: after it the next block's DC code. With
    // K.3, category 4 (101) and a 0 bit read as K.5's EOB (1010); with K.4,
    // category 0 (00) reads as K.6's EOB (00).
    for (int32_t dc : {4, 0})
        cases.push_back({"ends at 63", std::vector<AcStep>(63, AcStep{0, 1}), dc});
    // A last pair at 62 and 63, then the block's end.
    PairCase pairAt63{"pair at 62 and 63", std::vector<AcStep>(61, AcStep{0, -1}), 4};
    pairAt63.steps.push_back(AcStep{0, 1});
    pairAt63.steps.push_back(AcStep{0, 1});
    cases.push_back(pairAt63);
    // 1/1 after a coefficient at 62: the second would land at 64 (the block fails).
    PairCase past{"second past 63", std::vector<AcStep>(62, AcStep{0, 1}), 0};
    past.steps.push_back(AcStep{1, 1});
    cases.push_back(past);
    return cases;
}

void putBlock(BitWriter& w, const std::vector<HuffmanCode>& dc, const std::vector<HuffmanCode>& ac,
              int32_t dcSize, const std::vector<AcStep>& steps)
{
    w.put(dc[dcSize]);
    if (dcSize > 0)
        w.put(0, dcSize); // the smallest difference: -(2^size - 1)
    for (const AcStep& step : steps) {
        if (step.value == 0) {
            w.put(ac[step.run == 16 ? 0xF0 : 0x00]);
            continue;
        }
        const int32_t size = categoryOf(step.value);
        w.put(ac[(step.run << 4) | size]);
        w.putValue(step.value, size);
    }
}

TEST_F(EntropyEquivalenceTest, BlocksAtTheLimitsOfPairLookupsDecodeAlike)
{
    const auto tables = makeDecoder();
    for (const PairCase& c : pairCases())
        for (int32_t table = 0; table < 2; ++table) {
            const std::vector<HuffmanCode> dc = codesOf(*tables->tables.dcTables[table].definition);
            const std::vector<HuffmanCode> ac = codesOf(*tables->tables.acTables[table].definition);
            for (int32_t lead = 0; lead < 8; ++lead) {
                // `lead` DC-only blocks shift the case block's bits.
                BitWriter w;
                for (int32_t i = 0; i < lead; ++i)
                    putBlock(w, dc, ac, 0, {{0, 0}});
                putBlock(w, dc, ac, 2, c.steps);
                putBlock(w, dc, ac, c.nextDcSize, {{0, 0}});
                for (int32_t i = 0; i < 40; ++i)
                    putBlock(w, dc, ac, 1, {{0, 1}, {0, 0}});
                w.padWithOnes();
                const std::string where = std::string(c.name) + " table " + std::to_string(table) +
                                          " lead " + std::to_string(lead);
                std::vector<BlockStep> steps[2][2]; // by form (16, 32 bits), then buffered
                for (int buffered = 0; buffered < 2; ++buffered) {
                    steps[0][buffered] = decodeBlocks<Coefficients16>(w.bytes, buffered, 0, table, -1);
                    steps[1][buffered] = decodeBlocks<Coefficients32>(w.bytes, buffered, 0, table, -1);
                }
                for (const auto& form : steps) {
                    ASSERT_GE(form[0].size(), size_t(lead + 1)) << where;
                    ASSERT_EQ(form[1].size(), form[0].size()) << where;
                    for (size_t i = 0; i < form[0].size(); ++i)
                        ASSERT_TRUE(form[1][i] == form[0][i])
                            << where << " block " << i << "\n buffered: " << describe(form[1][i])
                            << "\n serial:   " << describe(form[0][i]);
                }
                // What the bit-serial decoder makes of the case block.
                const bool fails = std::string(c.name) == "second past 63";
                EXPECT_EQ(steps[0][0][lead].result == int32_t(DecodeOutcome::decoded), !fails) << where;
                if (fails)
                    EXPECT_EQ(steps[0][0].size(), size_t(lead + 1)) << where;
                else // the next block and the 40 after it too (and the padding's 1-bits)
                    EXPECT_GE(steps[0][0].size(), size_t(lead + 42)) << where;
            }
        }
}

// The same blocks in a 4:2:0 frame (in the second MCU's first luma block, or
// its Cb block, the next one after it) through the MCU-run decoder, the
// block path and the bit-serial decoder, on both paths: the same outcome
// and every output byte.
TEST_F(EntropyEquivalenceTest, FramesAtTheLimitsOfPairLookupsDecodeAlikeThreeWays)
{
    EncodeSettings settings;
    const Bytes model = encodeJpeg(makeImage(Pattern::flat, 128, 16), settings);
    const size_t sos = segmentOffset(model, 0xDA);
    const size_t scanStart = sos + 2 + ((size_t(model[sos + 2]) << 8) | model[sos + 3]);
    const auto tables = makeDecoder();
    std::vector<HuffmanCode> dc[2], ac[2];
    for (int32_t t = 0; t < 2; ++t) {
        dc[t] = codesOf(*tables->tables.dcTables[t].definition);
        ac[t] = codesOf(*tables->tables.acTables[t].definition);
    }
    for (const PairCase& c : pairCases())
        for (int32_t at : {0, 4}) {
            BitWriter w;
            for (int32_t mcu = 0; mcu < 8; ++mcu)
                for (int32_t block = 0; block < 6; ++block) {
                    const int32_t t = block < 4 ? 0 : 1;
                    if (mcu == 1 && block == at)
                        putBlock(w, dc[t], ac[t], 2, c.steps);
                    else if (mcu == 1 && block == at + 1)
                        putBlock(w, dc[t], ac[t], c.nextDcSize, {{0, 0}});
                    else
                        putBlock(w, dc[t], ac[t], 1, {{0, 1}, {0, 0}});
                }
            w.padWithOnes();
            Bytes frame(model.begin(), model.begin() + long(scanStart));
            frame.insert(frame.end(), w.bytes.begin(), w.bytes.end());
            frame.push_back(0xFF);
            frame.push_back(0xD9);
            for (int fast = 0; fast < 2; ++fast) {
                const std::string where = std::string(c.name) + " block " + std::to_string(at) +
                                          (fast ? " fast" : " reference");
                FrameResult results[3]; // MCU runs, block by block, bit-serial
                for (int way = 0; way < 3; ++way) {
                    auto d = makeDecoder(fast, highestVectorLevel());
                    useMcuRuns(*d, way == 0);
                    useBitSerialEntropy(*d, way == 2);
                    results[way].output.assign(frameBufferSize, 0x5A);
                    results[way].result =
                        decodeInto(*d, frame, results[way].output.data(), &results[way].decodedSize);
                }
                const bool fails = std::string(c.name) == "second past 63";
                EXPECT_EQ(results[2].result == DecodeOutcome::decoded, !fails) << where;
                for (int way = 0; way < 2; ++way) {
                    EXPECT_EQ(results[way].result, results[2].result) << where << " way " << way;
                    EXPECT_EQ(results[way].decodedSize, results[2].decodedSize)
                        << where << " way " << way;
                    EXPECT_TRUE(results[way].output == results[2].output) << where << " way " << way;
                }
            }
        }
}

// Tables of other shapes than the built-in ones, as a frame's DHT segments
// may bring them: the built-in codes with their symbols shuffled (an EOB or
// a ZRL with a long code, long codes for common values), every symbol with
// an 8-bit code (AC) and a full 4-bit code (DC), and one code of every
// length from 1 to 16 bits.
std::vector<HuffmanSpec> ownTableShapes(bool dc, Random& random)
{
    std::vector<HuffmanSpec> shapes;
    const auto d = makeDecoder();
    HuffmanSpec shuffled = dc ? *d->tables.dcTables[0].definition : *d->tables.acTables[0].definition;
    for (int32_t i = shuffled.valueCount - 1; i > 0; --i)
        std::swap(shuffled.huffVal[i], shuffled.huffVal[random.below(static_cast<uint32_t>(i + 1))]);
    shapes.push_back(shuffled);
    HuffmanSpec flat{};
    if (dc) {
        flat.bits[4] = 16;
        flat.valueCount = 16;
    } else {
        flat.bits[8] = 255;
        flat.bits[9] = 1;
        flat.valueCount = 256;
    }
    for (int32_t i = 0; i < flat.valueCount; ++i)
        flat.huffVal[i] = static_cast<uint8_t>(dc ? i : (i * 37 + 11) & 255);
    shapes.push_back(flat);
    HuffmanSpec lengths{};
    const uint8_t acSymbols[16] = {0x01, 0x00, 0x02, 0x11, 0x03, 0xF0, 0x21, 0x04,
                                   0x0A, 0x31, 0xF1, 0x05, 0xA2, 0x12, 0x0F, 0xE3};
    for (int32_t l = 1; l <= 16; ++l) {
        lengths.bits[l] = 1;
        lengths.huffVal[l - 1] = dc ? static_cast<uint8_t>(l - 1) : acSymbols[l - 1];
    }
    lengths.valueCount = 16;
    shapes.push_back(lengths);
    return shapes;
}

// Random data, and whole blocks before a marker or the end, with own tables
// in both slots (the last shape lacks most symbols, so it only decodes
// random data).
TEST_F(EntropyEquivalenceTest, BlocksWithOwnTablesDecodeAlike)
{
    Random random{0x0DDBA11u};
    const std::vector<HuffmanSpec> dcShapes = ownTableShapes(true, random);
    const std::vector<HuffmanSpec> acShapes = ownTableShapes(false, random);
    static OwnDcTable dcTables[2]; // by slot
    static OwnAcTable acTables[2];
    const size_t slotShapes[][2] = {{0, 1}, {1, 0}, {2, 2}};
    for (const auto& shapes : slotShapes) {
        SCOPED_TRACE("shapes " + std::to_string(shapes[0]) + " and " + std::to_string(shapes[1]));
        SlotTables slots;
        for (int32_t slot = 0; slot < 2; ++slot) {
            buildOwnTable(dcTables[slot], dcShapes[shapes[slot]]);
            buildOwnTable(acTables[slot], acShapes[shapes[slot]]);
            slots.dc[slot] = {{&dcTables[slot].definition, &dcTables[slot].decode},
                              &dcTables[slot].lookahead};
            slots.ac[slot] = {{&acTables[slot].definition, &acTables[slot].decode},
                              &acTables[slot].lookahead};
        }
        expectSameBlocks<Coefficients32>(static_cast<uint32_t>(90 + shapes[0]), &slots);
        expectSameBlocks<Coefficients16>(static_cast<uint32_t>(95 + shapes[0]), &slots);
        if (shapes[0] != 2) {
            expectSameBlocksBeforeEnds<Coefficients16>(&slots);
            expectSameBlocksBeforeEnds<Coefficients32>(&slots);
        }
    }
}

TEST_F(EntropyEquivalenceTest, ReferenceBlocksOverRandomDataDecodeAlike)
{
    expectSameBlocks<Coefficients32>(77);
}

TEST_F(EntropyEquivalenceTest, SixteenBitBlocksOverRandomDataDecodeAlike)
{
    expectSameBlocks<Coefficients16>(78);
}

// Entropy-coded bytes around the ends of staged stretches (of 16 bytes here,
// and of every length from 1 byte): a stuffed 0xFF across a stretch's end,
// at its start and at its end; a marker right after a stuffed 0xFF; 0xFF
// fill bytes before a marker; a restart marker inside the data; data that
// ends in a lone 0xFF; data cut short. The buffered decoder gives what the
// bit-serial one gives, block by block.
struct StagingCase {
    const char* name;
    Bytes data;
    int32_t restarts;
};

std::vector<StagingCase> stagingCases()
{
    Random random{2027};
    // Bytes without an 0xFF, so that the case's own bytes are the only ones.
    const auto plain = [&random](size_t n) {
        Bytes bytes;
        for (size_t i = 0; i < n; ++i)
            bytes.push_back(static_cast<uint8_t>(random.below(255)));
        return bytes;
    };
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const Bytes stuffed = {0xFF, 0x00};
    return {
        {"stuffed 0xFF across a stretch's end", join({plain(15), stuffed, plain(60)}), 0},
        {"stuffed 0xFF as a stretch's last pair", join({plain(14), stuffed, plain(60)}), 0},
        {"stuffed 0xFF at a stretch's start", join({plain(16), stuffed, stuffed, plain(60)}), 0},
        {"stuffed 0xFF in every stretch",
         join({plain(3), stuffed, plain(13), stuffed, plain(11), stuffed, stuffed, stuffed, plain(40)}),
         0},
        {"EOI right after a stuffed 0xFF", join({plain(15), stuffed, {0xFF, 0xD9}, plain(40)}), 0},
        {"RST2 right after a stuffed 0xFF", join({plain(31), stuffed, {0xFF, 0xD2}, plain(40)}), 1},
        {"fill bytes before RST0", join({plain(15), {0xFF, 0xFF, 0xFF, 0xD0}, plain(40)}), 1},
        {"fill bytes before EOI", join({plain(40), stuffed, {0xFF, 0xFF, 0xD9}, plain(20)}), 0},
        {"RST5 inside the data", join({plain(30), {0xFF, 0xD5}, plain(60)}), 1},
        {"a lone 0xFF at the end of the data", join({plain(40), stuffed, plain(5), {0xFF}}), 0},
        {"a lone 0xFF at the end, restarts", join({plain(47), {0xFF}}), 1},
        {"cut right after a stuffed 0xFF", join({plain(45), stuffed}), 0},
        {"cut in a block", join({stuffed, plain(70)}), 1},
    };
}

template <class Store>
void expectSameStagedBlocks()
{
    const int32_t stretches[] = {16, 1, 2, 3, 7, 8, 9, 15, 17, 31, 64, stagingCapacity};
    for (const StagingCase& c : stagingCases())
        for (int32_t stretch : stretches)
            for (int32_t table = 0; table < 2; ++table)
                for (int pushed : {-1, 0xFF}) {
                    const std::vector<BlockStep> serial =
                        decodeBlocks<Store>(c.data, 0, c.restarts, table, pushed);
                    const std::vector<BlockStep> buffered =
                        decodeBlocks<Store>(c.data, 1, c.restarts, table, pushed, nullptr, stretch);
                    const std::string where =
                        std::string(c.name) + ", stretch " + std::to_string(stretch) + ", table " +
                        std::to_string(table) + (pushed < 0 ? "" : ", 0xFF pushed back");
                    ASSERT_EQ(buffered.size(), serial.size()) << where;
                    for (size_t i = 0; i < serial.size(); ++i)
                        ASSERT_TRUE(buffered[i] == serial[i])
                            << where << ", block " << i << "\n buffered: " << describe(buffered[i])
                            << "\n serial:   " << describe(serial[i]);
                }
}

TEST_F(EntropyEquivalenceTest, BlocksAtTheEndsOfStagedStretchesDecodeAlike)
{
    expectSameStagedBlocks<Coefficients16>();
    expectSameStagedBlocks<Coefficients32>();
}

} // namespace
