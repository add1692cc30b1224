// The tools' client (tools/client/) against the built codec library: one
// load shared by instances on many threads and freed after the last, each
// instance on its own arithmetic path, the bitmap geometry the codec's own,
// a frame's size read from its header, and a refused frame's words and
// whether they last, from the decoder's own outcome.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <atomic>
#include <thread>
#include <vector>

#include "client/codec.h"
#include "client/frame_header.h"
#include "client/frame_reason.h"
#include "convert/destination.h"
#include "cpu.h"
#include "tests/jpeg/jpeg_test_support.h"

using namespace kv;
using namespace kv::convert;
using namespace kv::tools;

namespace {

constexpr int W = 64, H = 48;

// A W x H frame coded by libjpeg-turbo (TJSAMP_*, TJFLAG_*).
Bytes turboFrame(int width, int height, int sampling, int flags = 0)
{
    const Image image = makeImage(Pattern::photo, width, height);
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    Bytes frame;
    if (tj && tjCompress2(tj, image.rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, sampling, 80,
                          flags) == 0)
        frame.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    if (tj)
        tjDestroy(tj);
    return frame;
}

Bytes baselineFrame() { return encodeJpeg(makeImage(Pattern::photo, W, H), EncodeSettings{}); }

// One reference to the load and one instance, begun on `format`.
struct Instance {
    CodecLibrary library;
    Codec codec;
    std::string error;
    Instance(ArithmeticPath path, OutputFormat format, DWORD tag = jpegTag)
    {
        if (loadCodec(library, KV_LIBRARY, path, error) && openCodec(codec, library, error))
            beginDecompression(codec, streamFormat(W, H, 16, tag), format, error);
    }
    ~Instance()
    {
        closeCodec(codec);
        unloadCodec(library);
    }
    // The bitmap, or nothing when the frame did not decode.
    Bytes decode(const Bytes& frame)
    {
        if (!codec.begun || !decompressFrame(codec, frame.data(), frame.size(), false).decoded)
            return {};
        return codec.bits;
    }
};

Bytes decodeAlone(ArithmeticPath path, OutputFormat format, const Bytes& frame)
{
    Instance instance(path, format);
    EXPECT_TRUE(instance.codec.begun) << instance.error;
    return instance.decode(frame);
}

// Instances open, negotiate again and again (RGB on some threads, YUY2 on
// the others, which sets and resets the process's YUY2 switch), decode and
// close on eight threads, round after round, so that the load goes from
// none to many references and back: every negotiation succeeds and every
// frame decodes to the picture one instance alone gives.
TEST(ClientLoad, InstancesOnThreadsShareOneLoadFreedAfterTheLast)
{
    const Bytes frame = baselineFrame();
    const OutputFormat formats[] = {OutputFormat::rgb24, OutputFormat::yuy2};
    const Bytes expected[] = {decodeAlone(ArithmeticPath::automatic, formats[0], frame),
                              decodeAlone(ArithmeticPath::automatic, formats[1], frame)};
    ASSERT_FALSE(expected[0].empty());
    ASSERT_FALSE(expected[1].empty());
    std::atomic<int> refused{0}, wrong{0};
    for (int round = 0; round < 4; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                Instance instance(ArithmeticPath::automatic, formats[t % 2]);
                if (!instance.codec.begun) {
                    ++refused;
                    return;
                }
                for (int i = 0; i < 200; ++i) {
                    endDecompression(instance.codec);
                    std::string error;
                    if (!beginDecompression(instance.codec, streamFormat(W, H, 16, jpegTag),
                                            formats[t % 2], error)) {
                        ++refused;
                        return;
                    }
                    if (i % 20 == 0)
                        wrong += instance.decode(frame) != expected[t % 2];
                }
            });
        for (std::thread& thread : threads)
            thread.join();
    }
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
}

// The load is counted: the library stays while any reference does and is
// freed with the last one (the process holds it no more).
TEST(ClientLoad, TheLastReferenceFreesTheLibrary)
{
    auto loadedNow = [] {
        void* handle = dlopen(KV_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
        if (handle)
            dlclose(handle);
        return handle != nullptr;
    };
    ASSERT_FALSE(loadedNow()) << "an earlier test left the library loaded";
    for (int references = 1; references <= 3; ++references) {
        SCOPED_TRACE(testing::Message() << references << " references");
        auto libraries = std::vector<CodecLibrary>(size_t(references));
        std::string error;
        for (CodecLibrary& library : libraries)
            ASSERT_TRUE(loadCodec(library, KV_LIBRARY, ArithmeticPath::automatic, error)) << error;
        for (CodecLibrary& library : libraries) {
            EXPECT_TRUE(loadedNow());
            unloadCodec(library);
        }
        EXPECT_FALSE(loadedNow());
    }
}

// The path hook is the process's and read at open: instances on different
// paths open side by side keep theirs, and one opened automatically after
// them takes the processor check's (on x86 the fast path), not the last
// one asked for.
TEST(ClientLoad, EachInstanceKeepsTheArithmeticPathItOpenedOn)
{
    const Bytes frame = baselineFrame();
    const Bytes reference = decodeAlone(ArithmeticPath::reference, OutputFormat::rgb24, frame);
    const Bytes fast = decodeAlone(ArithmeticPath::fast, OutputFormat::rgb24, frame);
    ASSERT_FALSE(reference.empty());
    ASSERT_NE(reference, fast) << "the two paths give slightly different pixels";
    Instance onFast(ArithmeticPath::fast, OutputFormat::rgb24);
    Instance onReference(ArithmeticPath::reference, OutputFormat::rgb24);
    Instance automatic(ArithmeticPath::automatic, OutputFormat::rgb24);
    EXPECT_EQ(onReference.decode(frame), reference);
    EXPECT_EQ(onFast.decode(frame), fast);
    EXPECT_EQ(automatic.decode(frame), platformCpuHasMmx() ? fast : reference);
}

// The tools read the codec's bitmaps with the codec's own geometry: its
// row stride and where its rows lie, bottom-up or top-down, for every
// output format at odd and even widths.
TEST(ClientGeometry, RowsAreWhereTheCodecWritesThem)
{
    uint8_t bits[1];
    for (int width = 1; width <= 40; ++width)
        for (int height : {1, 3, -3})
            for (WORD bitCount : {WORD(16), WORD(24), WORD(32), WORD(0)}) {
                const bool yuy2 = bitCount == 0;
                BITMAPINFOHEADER h =
                    streamFormat(width, height, yuy2 ? 16 : bitCount, yuy2 ? yuy2Tag : BI_RGB);
                SCOPED_TRACE(testing::Message()
                             << width << "x" << height << (yuy2 ? " YUY2" : " RGB") << h.biBitCount);
                const int64_t stride = destinationStride(&h);
                EXPECT_EQ(int64_t(bitmapRowBytes(h)), stride);
                const BitmapRows rows = bitmapRows(h, bits);
                const int rowsHigh = std::abs(height);
                EXPECT_EQ(rows.height, rowsHigh);
                EXPECT_EQ(rows.pixelBytes, size_t(width) * h.biBitCount / 8);
                // The codec's start is the image's bottom row and its step
                // goes up the image (YUY2: the top row, stepping down).
                const OutputRows codec = yuy2 ? yuy2DestinationStart(&h, bits, 0, 0)
                                              : destinationStart(&h, bits, 0, 0);
                const uint8_t* top = yuy2 ? codec.outputStart
                                          : codec.outputStart + codec.outputStep * (rowsHigh - 1);
                EXPECT_EQ(rows.top, top);
                EXPECT_EQ(rows.step, yuy2 ? codec.outputStep : -codec.outputStep);
            }
}

// A frame's size from its header: after other segments and fill bytes, for
// any coding process; none before the first scan, from a cut header, or a
// height left to DNL.
TEST(ClientFrameSize, ReadFromTheFrameHeaderBeforeTheScan)
{
    const Bytes baseline = baselineFrame();
    const size_t sof = segmentOffset(baseline, 0xC0);
    const size_t sos = segmentOffset(baseline, 0xDA);
    ASSERT_GT(sof, 2u);
    Bytes filled(baseline.begin(), baseline.begin() + long(sof));
    filled.insert(filled.end(), {0xFF, 0xFF});
    filled.insert(filled.end(), baseline.begin() + long(sof), baseline.end());
    Bytes zeroHeight = baseline;
    zeroHeight[sof + 5] = 0;
    zeroHeight[sof + 6] = 0;
    Bytes withDnl(zeroHeight.begin(), zeroHeight.end() - 2);
    withDnl.insert(withDnl.end(), {0xFF, 0xDC, 0x00, 0x04, 0x00, uint8_t(H), 0xFF, 0xD9});
    Bytes scanFirst(baseline.begin(), baseline.begin() + long(sof));
    scanFirst.insert(scanFirst.end(), baseline.begin() + long(sos), baseline.end());
    struct Case {
        const char* name;
        Bytes frame;
        bool found;
        int32_t width, height;
    } cases[] = {
        {"baseline", baseline, true, W, H},
        {"fill bytes before the frame header", filled, true, W, H},
        {"progressive", turboFrame(40, 24, TJSAMP_422, TJFLAG_PROGRESSIVE), true, 40, 24},
        {"grayscale, odd size", turboFrame(33, 17, TJSAMP_GRAY), true, 33, 17},
        {"cut inside the frame header", Bytes(baseline.begin(), baseline.begin() + long(sof) + 6), false,
         0, 0},
        {"height left to a DNL segment that never comes", zeroHeight, false, 0, 0},
        {"height in the DNL segment after the scan", withDnl, true, W, H},
        {"a DNL segment cut short", Bytes(withDnl.begin(), withDnl.end() - 4), false, 0, 0},
        {"a scan before any frame header", scanFirst, false, 0, 0},
        {"no start of image", Bytes(baseline.begin() + 2, baseline.end()), false, 0, 0},
        {"empty", Bytes{}, false, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t width = 0, height = 0;
        EXPECT_EQ(jpegFrameSize(c.frame.data(), c.frame.size(), width, height), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(width, c.width) << c.name;
            EXPECT_EQ(height, c.height) << c.name;
        }
    }
}

// Every front end offers a stream the codec one way: a JPEG stream of any
// bit count as 16 bits (said when the container gave another count), every
// other tag as the container gives it, for the codec's own answer.
TEST(ClientStreamOffer, JpegStreamsAreOfferedSixteenBits)
{
    struct Case {
        DWORD tag;
        WORD bitCount;
        WORD offered;
        bool noted;
    } cases[] = {
        {jpegTag, 16, 16, false}, {xjpegTag, 12, 12, false},   {jpegTag, 24, 16, true},
        {xjpegTag, 24, 16, true}, {jpegTag, 0, 16, false},     {yuy2Tag, 24, 24, false},
        {yuy2Tag, 16, 16, false}, {0x47504A4D, 24, 24, false}, // 'MJPG'
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << tagText(c.tag) << " " << c.bitCount << " bits");
        StreamOffer offer = offerStream(c.tag, 352, 288, c.bitCount);
        EXPECT_EQ(offer.format.biSize, 40u);
        EXPECT_EQ(offer.format.biCompression, c.tag);
        EXPECT_EQ(offer.format.biWidth, 352);
        EXPECT_EQ(offer.format.biHeight, 288);
        EXPECT_EQ(offer.format.biBitCount, c.offered);
        EXPECT_EQ(!offer.note.empty(), c.noted) << offer.note;
    }
    // The offer is one the codec takes.
    Instance instance(ArithmeticPath::automatic, OutputFormat::rgb24);
    std::string error;
    endDecompression(instance.codec);
    EXPECT_TRUE(beginDecompression(instance.codec, offerStream(jpegTag, W, H, 24).format,
                                   OutputFormat::rgb24, error))
        << error;
}

// Frames sent in turn to one instance of a 64 x 48 stream: the words for
// each refused one and whether its encoder would refuse every frame so, and
// for a decoded one what it kept of the frames before, come with that
// frame's answer, never from the one before it.
TEST(ClientFrameReason, EachRefusedFrameSaysWhyInTurn)
{
    const Bytes baseline = baselineFrame();
    const size_t sos = segmentOffset(baseline, 0xDA);
    Bytes cutScan(baseline.begin(), baseline.begin() + long(sos) + 40);
    // A restart after every MCU, the first marker lost: that interval is given up.
    EncodeSettings restarts;
    restarts.restartMcus = 1;
    Bytes lostRestart = encodeJpeg(makeImage(Pattern::photo, W, H), restarts);
    for (size_t i = segmentOffset(lostRestart, 0xDA); i + 1 < lostRestart.size(); ++i)
        if (lostRestart[i] == 0xFF && lostRestart[i + 1] == 0xD0) {
            lostRestart[i] = lostRestart[i + 1] = 0;
            break;
        }
    struct Case {
        const char* name;
        Bytes frame;
        bool decodes;
        std::string reason;
        bool lasts;
        std::string partial;
    } cases[] = {
        {"baseline 4:2:0", baseline, true, "", false, ""},
        {"a restart marker lost", lostRestart, true, "", false,
         "damaged entropy-coded data: 1 MCU of its restart intervals given up"},
        {"4:2:2", turboFrame(W, H, TJSAMP_422), false,
         "sampled 4:2:2; the codec decodes 4:2:0 frames only", true, ""},
        {"progressive", turboFrame(W, H, TJSAMP_420, TJFLAG_PROGRESSIVE), false,
         "a progressive JPEG frame; the codec decodes baseline frames only", true, ""},
        {"empty, after a progressive frame", Bytes{}, false, "is empty", false, ""},
        {"grayscale", turboFrame(W, H, TJSAMP_GRAY), false,
         "grayscale (one component); the codec decodes three components (Y, Cb, Cr) only", true, ""},
        {"another size", turboFrame(32, 24, TJSAMP_420), false, "sized 32x24, not the stream's 64x48",
         false, ""},
        {"cut in its scan", cutScan, false, "cut short (no end-of-image marker)", false, ""},
        {"baseline again", baseline, true, "", false, ""},
    };
    Instance instance(ArithmeticPath::automatic, OutputFormat::rgb24);
    ASSERT_TRUE(instance.codec.begun) << instance.error;
    for (const Case& c : cases) {
        const FrameResult frame = decompressFrame(instance.codec, c.frame.data(), c.frame.size(), false);
        EXPECT_EQ(frame.decoded, c.decodes) << c.name;
        EXPECT_EQ(frame.reason, c.reason) << c.name;
        EXPECT_EQ(frame.lasts, c.lasts) << c.name;
        EXPECT_EQ(frame.partial, c.partial) << c.name;
    }
}

} // namespace
