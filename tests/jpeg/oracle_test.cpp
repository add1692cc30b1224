// The reference path's planes against libjpeg-turbo's accurate integer IDCT,
// byte for byte, over varied content, qualities, sizes, restart intervals,
// with and without DHT segments, interleaved and in three scans; and the
// fast path's planes close to them over the same streams.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "jpeg/decoder.h"
#include "jpeg_test_support.h"

using namespace kv::convert;
using namespace kv::jpeg;

namespace {

class OracleTest : public DecoderTest, public ::testing::WithParamInterface<OracleCase> {};

TEST_P(OracleTest, PlanesMatchLibjpegTurboAccurateIdct)
{
    const OracleCase& c = GetParam();
    const Image image = oracleImage(c);
    const Bytes jpeg = encodeJpeg(image, c.settings);

    Planes expected;
    ASSERT_TRUE(referencePlanes(jpeg, expected));

    GuardedOutput out;
    int32_t decodedSize = -1;
    PlanarImage planes{};
    ASSERT_EQ(decodeInto(d, jpeg, out.data(), &decodedSize, &planes), DecodeOutcome::decoded);
    EXPECT_TRUE(out.guardsIntact());

    const int cw = (c.width + 1) / 2, ch = (c.height + 1) / 2;
    EXPECT_EQ(decodedSize, c.width * c.height + 2 * cw * ch);
    // The planes as the conversions get them.
    EXPECT_EQ(planes.width, c.width);
    EXPECT_EQ(planes.height, c.height);
    EXPECT_EQ(planes.luma, out.data());
    EXPECT_EQ(planes.cb, out.data() + c.width * c.height);
    EXPECT_EQ(planes.cr, out.data() + c.width * c.height + cw * ch);
    EXPECT_EQ(planes.lumaStride, c.width);
    EXPECT_EQ(planes.chromaStride, cw);
    const FrameHeader* f = &d.frame;
    EXPECT_EQ(f->width, c.width);
    EXPECT_EQ(f->height, c.height);
    EXPECT_EQ(f->planeOffset[1], 0);
    EXPECT_EQ(f->planeOffset[2], c.width * c.height);
    EXPECT_EQ(f->planeOffset[3], c.width * c.height + cw * ch);
    EXPECT_EQ(f->compWidth[1], c.width);
    EXPECT_EQ(f->compWidth[2], cw);

    const Planes actual = planesFromOutput(out.data(), c.width, c.height);
    EXPECT_TRUE(actual.y == expected.y) << "Y differs";
    EXPECT_TRUE(actual.cb == expected.cb) << "Cb differs";
    EXPECT_TRUE(actual.cr == expected.cr) << "Cr differs";
}

// Every sample of every plane of a frame, side by side.
struct Comparison {
    double squaredError = 0;
    size_t samples = 0;
    size_t differing = 0;
    int largest = 0;
    void add(const Bytes& a, const Bytes& b)
    {
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            const int d = std::abs(int(a[i]) - int(b[i]));
            squaredError += double(d) * d;
            differing += d != 0;
            largest = d > largest ? d : largest;
        }
        samples += a.size();
    }
    void add(const Planes& a, const Planes& b)
    {
        add(a.y, b.y);
        add(a.cb, b.cb);
        add(a.cr, b.cr);
    }
    double psnr() const
    {
        return squaredError == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * samples / squaredError);
    }
};

// The fast path rounds differently from the accurate IDCT: about one sample
// in ten a step away on ordinary blocks. Over the whole corpus, with each
// stream's planes also the same at every instruction level.
TEST_F(DecoderTest, FastPathPlanesStayCloseToLibjpegTurboAccurateIdct)
{
    Comparison total;
    double worstPsnr = 99;
    std::string worstCase;
    for (const OracleCase& c : oracleCases()) {
        SCOPED_TRACE(caseName(c));
        const Image image = oracleImage(c);
        const Bytes jpeg = encodeJpeg(image, c.settings);
        Planes expected;
        ASSERT_TRUE(referencePlanes(jpeg, expected));

        // Plain, SSE2 and, where the processor has it, AVX2 transforms.
        Planes levels[3];
        const int32_t topLevel = __builtin_cpu_supports("avx2") ? 2 : 1;
        for (int32_t level = 0; level <= topLevel; ++level) {
            useKernels(d, 1, level);
            GuardedOutput out;
            int32_t decodedSize = -1;
            ASSERT_EQ(decodeInto(d, jpeg, out.data(), &decodedSize), DecodeOutcome::decoded);
            EXPECT_TRUE(out.guardsIntact());
            levels[level] = planesFromOutput(out.data(), c.width, c.height);
        }
        useKernels(d, 0, 0);
        for (int32_t level = 1; level <= topLevel; ++level)
            EXPECT_TRUE(levels[0].y == levels[level].y && levels[0].cb == levels[level].cb &&
                        levels[0].cr == levels[level].cr)
                << "instruction level " << level << " disagrees with the plain form";

        Comparison one;
        one.add(levels[0], expected);
        total.add(levels[0], expected);
        if (one.psnr() < worstPsnr) {
            worstPsnr = one.psnr();
            worstCase = caseName(c);
        }
        EXPECT_LE(one.largest, 2);
        EXPECT_GE(one.psnr(), 50.0);
    }
    std::printf("fast path against libjpeg-turbo accurate IDCT over %zu samples: PSNR %.2f dB, largest "
                "difference %d, %.2f%% of samples differ; worst stream %s at %.2f dB\n",
                total.samples, total.psnr(), total.largest,
                100.0 * double(total.differing) / double(total.samples), worstCase.c_str(), worstPsnr);
    EXPECT_GE(total.psnr(), 55.0);
    EXPECT_LT(double(total.differing), 0.15 * double(total.samples));
}

INSTANTIATE_TEST_SUITE_P(Streams, OracleTest, ::testing::ValuesIn(oracleCases()),
                         [](const ::testing::TestParamInfo<OracleCase>& info) {
                             return caseName(info.param);
                         });

} // namespace
