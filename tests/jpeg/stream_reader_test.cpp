// The data source and bit reader: end-of-data substitution and bounds,
// words, marker peeking, stuffing, bit and multi-bit reads, push-back.

#include "jpeg/entropy_decoder.h"
#include "jpeg/stream_reader.h"
#include "jpeg_test_support.h"

using namespace kv::jpeg;

namespace {

class StreamReaderTest : public DecoderTest {
protected:
    Bytes source;
    void start(Bytes bytes)
    {
        source = std::move(bytes);
        setSource(d.reader, source.data(), static_cast<int32_t>(source.size()));
        resetDecodeState(d.state);
    }
};

TEST_F(StreamReaderTest, BytesPastTheEndReadAsEoiThenZero)
{
    start({0x12, 0x34, 0x56});
    const int32_t expected[] = {0x12, 0x34, 0x56, 0xFF, 0xD9, 0, 0, 0};
    for (int32_t e : expected)
        EXPECT_EQ(nextByte(d.reader), e);
    EXPECT_EQ(d.reader.position, 8);
}

TEST_F(StreamReaderTest, WordsReachingPastTheEndReadAsZero)
{
    struct Case {
        Bytes bytes;
        int32_t start;
        int32_t word;
        int32_t peek;
    };
    // clang-format off
    const Case cases[] = {
        {{0xFF, 0xDC}, 0, 0xFFDC, 0xDC},
        {{0xFF, 0x00}, 0, 0xFF00, 0},
        {{0xFF, 0xBF}, 0, 0xFFBF, 0},
        {{0xFF, 0xC0}, 0, 0xFFC0, 0xC0},
        {{0x12, 0xFF}, 1, 0, 0}, // the second byte would be past the end
        {{0x12, 0x34}, 2, 0, 0}, // at the end: not the substituted EOI
        {{0xFF, 0xD9}, 5, 0, 0}, // far past the end
    };
    // clang-format on
    for (const Case& c : cases) {
        start(c.bytes);
        d.reader.position = c.start;
        EXPECT_EQ(peekMarkerCode(d.reader), c.peek);
        EXPECT_EQ(d.reader.position, c.start);
        EXPECT_EQ(nextWord(d.reader), c.word);
        EXPECT_EQ(d.reader.position, c.start + 2);
    }
}

TEST_F(StreamReaderTest, StuffedZeroIsDropped)
{
    start({0xFF, 0x00, 0x80});
    const int bits[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    for (int b : bits)
        EXPECT_EQ(readBit(d), b);
    EXPECT_EQ(d.reader.position, 3);
}

TEST_F(StreamReaderTest, ReceiveSpansBytes)
{
    start({0xAB, 0xCD});
    EXPECT_EQ(receive(d, 4), 0xA);
    EXPECT_EQ(receive(d, 12), 0xBCD);
    EXPECT_EQ(d.reader.bitIndex, -1);

    start({0xA0});
    EXPECT_EQ(readBit(d), 1);
    EXPECT_EQ(readBit(d), 0);
    EXPECT_EQ(readBit(d), 1);
    EXPECT_EQ(d.reader.bitIndex, 4);

    // 16 bits starting in the middle of a byte take three bytes.
    start({0x0F, 0xF0, 0x0F, 0x55});
    EXPECT_EQ(receive(d, 4), 0x0);
    EXPECT_EQ(receive(d, 16), 0xFF00);
    EXPECT_EQ(receive(d, 4), 0xF);
    EXPECT_EQ(receive(d, 8), 0x55);
}

TEST_F(StreamReaderTest, PushedBackByteIsReadFirst)
{
    start({0x11});
    pushBackByte(d.reader, 0x5C);
    EXPECT_EQ(receive(d, 8), 0x5C);
    EXPECT_EQ(d.reader.position, 0);
    EXPECT_EQ(receive(d, 8), 0x11);
}

TEST_F(StreamReaderTest, SkippingReadsNothing)
{
    start({0xFF, 0xFF});
    d.reader.skipBlocks = 1;
    EXPECT_EQ(readBit(d), 0);
    EXPECT_EQ(receive(d, 9), 0);
    EXPECT_EQ(d.reader.position, 0);
}

TEST_F(StreamReaderTest, MarkerInsideDataWithRestartsIsADataByte)
{
    start({0xFF, 0xD3, 0x44});
    d.reader.restartsActive = 1;
    EXPECT_EQ(nextEntropyByte(d.reader), 0xD3);
    EXPECT_EQ(d.reader.position, 2);
    EXPECT_EQ(d.reader.markerMet, 0);
    EXPECT_EQ(d.state.imageClosed, 1);
}

TEST_F(StreamReaderTest, MarkerInsideDataWithoutRestartsIsReported)
{
    // The reader only records the marker; nothing is acted on.
    start({0xFF, 0xD8, 0x44});
    EXPECT_EQ(nextEntropyByte(d.reader), 0xD8);
    EXPECT_EQ(d.reader.markerMet, 0xD8);
    EXPECT_EQ(d.reader.position, 2);
    EXPECT_EQ(d.state.imageClosed, 1);
}

TEST_F(StreamReaderTest, MarkerInsideDataWithoutRestartsIsActedOnBeforeItsByte)
{
    // SOI then the next data byte: the decoder dispatches the marker (the
    // byte after it is read and pushed back), then the marker's code byte
    // takes the bit reader's place.
    start({0xFF, 0xD8, 0x44});
    EXPECT_EQ(readBit(d), 1);
    EXPECT_EQ(d.state.imageClosed, 0);
    EXPECT_EQ(d.reader.markerMet, 0);
    EXPECT_EQ(d.reader.position, 3);
    EXPECT_EQ(d.reader.bitIndex, 6);
    EXPECT_EQ(d.reader.bitBuffer, 0xD8u);

    // In a multi-byte read the bytes after the code byte come from after the
    // marker: 0xD8, then 0x55 (0x44 went to the push-back slot and is
    // shifted out).
    start({0xFF, 0xD8, 0x44, 0x55});
    EXPECT_EQ(receive(d, 12), 0xD85);
    EXPECT_EQ(d.state.imageClosed, 0);
    EXPECT_EQ(d.reader.position, 4);
    EXPECT_EQ(d.reader.bitIndex, 3);
}

} // namespace
