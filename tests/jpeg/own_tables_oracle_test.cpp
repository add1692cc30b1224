// Frames coded with tables of their own (cjpeg -optimize, FFmpeg's MJPEG
// encoder): the reference path's planes against libjpeg-turbo's accurate
// integer IDCT, byte for byte; the fast path's planes, at every instruction
// level, against its plain form and against the fast path's planes of the
// same coefficients coded with the standard tables, byte for byte.

#include <cstdio>
#include <string>

#include "jpeg/decoder.h"
#include "jpeg_test_support.h"

using namespace kv::jpeg;

namespace {

struct Decoded {
    DecodeOutcome result = DecodeOutcome::notTaken;
    int32_t decodedSize = -1;
    Planes planes;
};

Decoded decodeOn(JpegDecoder& d, const NamedFrame& frame, const Bytes& jpeg, int32_t fastPath,
                 int32_t level)
{
    useKernels(d, fastPath, level);
    GuardedOutput out;
    Decoded decoded;
    decoded.result = decodeInto(d, jpeg, out.data(), &decoded.decodedSize);
    EXPECT_TRUE(out.guardsIntact());
    decoded.planes = planesFromOutput(out.data(), frame.width, frame.height);
    useKernels(d, 0, 0);
    return decoded;
}

// The bytes of a stream's DHT segments, one after the other.
Bytes tableBytes(const Bytes& jpeg)
{
    Bytes tables;
    for (const Segment& s : listSegments(jpeg))
        if (s.code == 0xC4)
            tables.insert(tables.end(), jpeg.begin() + static_cast<long>(s.offset),
                          jpeg.begin() + static_cast<long>(s.offset + 2 + s.length));
    return tables;
}

bool samePlanes(const Planes& a, const Planes& b) { return a.y == b.y && a.cb == b.cb && a.cr == b.cr; }

class OwnTablesOracle : public DecoderTest {};

TEST_F(OwnTablesOracle, FramesDecodeExactlyOnBothPathsAtEveryLevel)
{
    const int32_t topLevel = __builtin_cpu_supports("avx2") ? 2 : 1;
    int decoded = 0;
    for (const NamedFrame& frame : ownTableFrames()) {
        SCOPED_TRACE(frame.name);
        ASSERT_FALSE(frame.jpeg.empty()) << "the encoder did not run";
        const Bytes standard = transcodeTables(frame.jpeg, false);
        ASSERT_FALSE(standard.empty());
        // The frame's tables are its own, not the standard ones.
        ASSERT_FALSE(tableBytes(frame.jpeg).empty());
        ASSERT_NE(tableBytes(standard), tableBytes(frame.jpeg));
        Planes expected;
        ASSERT_TRUE(referencePlanes(frame.jpeg, expected));

        const Decoded reference = decodeOn(d, frame, frame.jpeg, 0, 0);
        ASSERT_EQ(reference.result, DecodeOutcome::decoded);
        const int cw = (frame.width + 1) / 2, ch = (frame.height + 1) / 2;
        EXPECT_EQ(reference.decodedSize, frame.width * frame.height + 2 * cw * ch);
        EXPECT_TRUE(samePlanes(reference.planes, expected))
            << "reference path differs from libjpeg-turbo";
        // The plain form of the fast path is its model; every level gives
        // what it gives.
        bool fastSame = true;
        Planes plain;
        for (int32_t level = 0; level <= topLevel; ++level) {
            const Decoded fast = decodeOn(d, frame, frame.jpeg, 1, level);
            const Decoded model = decodeOn(d, frame, standard, 1, level);
            ASSERT_EQ(fast.result, DecodeOutcome::decoded) << "level " << level;
            ASSERT_EQ(model.result, DecodeOutcome::decoded) << "level " << level;
            if (level == 0)
                plain = fast.planes;
            EXPECT_TRUE(samePlanes(fast.planes, model.planes)) << "fast path at level " << level;
            EXPECT_TRUE(samePlanes(fast.planes, plain))
                << "level " << level << " against the plain form";
            fastSame = fastSame && samePlanes(fast.planes, model.planes) &&
                       samePlanes(fast.planes, plain);
        }
        decoded += reference.result == DecodeOutcome::decoded &&
                   samePlanes(reference.planes, expected) && fastSame;
    }
    std::printf("frames with their own tables decoded exactly: %d of %zu\n", decoded,
                ownTableFrames().size());
}

// Small frames whose own tables differ from the built-in ones, where the
// built-in tables may happen to decode the whole frame into wrong pixels:
// the frame's own tables are the ones it was coded with.
TEST_F(OwnTablesOracle, SmallFramesDecodeWithTheirOwnTables)
{
    const int32_t topLevel = __builtin_cpu_supports("avx2") ? 2 : 1;
    const EncodeSettings fine{.quality = 95}, coarse{.quality = 50};
    const NamedFrame frames[] = {
        {"FFmpeg 8x8 photo", 8, 8, ffmpegMjpeg(makeImage(Pattern::photo, 8, 8))},
        {"FFmpeg 8x8 noise", 8, 8, ffmpegMjpeg(makeImage(Pattern::noise, 8, 8))},
        {"6x7 photo, tables made for it", 6, 7,
         transcodeTables(encodeJpeg(makeImage(Pattern::photo, 6, 7, 2), fine), true)},
        // Found by searching generated frames: the built-in tables decode
        // it whole, wrongly.
        {"3x4 edges, tables made for it", 3, 4,
         transcodeTables(encodeJpeg(makeImage(Pattern::edges, 3, 4), coarse), true)},
    };
    for (const NamedFrame& frame : frames) {
        SCOPED_TRACE(frame.name);
        ASSERT_FALSE(frame.jpeg.empty()) << "the encoder did not run";
        const Bytes standard = transcodeTables(frame.jpeg, false);
        ASSERT_FALSE(standard.empty());
        ASSERT_NE(tableBytes(standard), tableBytes(frame.jpeg));
        Planes expected;
        ASSERT_TRUE(referencePlanes(frame.jpeg, expected));
        const Decoded reference = decodeOn(d, frame, frame.jpeg, 0, 0);
        ASSERT_EQ(reference.result, DecodeOutcome::decoded);
        EXPECT_TRUE(samePlanes(reference.planes, expected))
            << "reference path differs from libjpeg-turbo";
        for (int32_t level = 0; level <= topLevel; ++level) {
            const Decoded fast = decodeOn(d, frame, frame.jpeg, 1, level);
            const Decoded model = decodeOn(d, frame, standard, 1, level);
            ASSERT_EQ(fast.result, DecodeOutcome::decoded) << "level " << level;
            EXPECT_TRUE(samePlanes(fast.planes, model.planes)) << "fast path at level " << level;
        }
    }
}

} // namespace
