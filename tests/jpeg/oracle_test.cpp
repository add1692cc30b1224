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

namespace {

struct OracleCase {
    Pattern pattern;
    int width;
    int height;
    EncodeSettings settings;
};

std::string caseName(const OracleCase& c)
{
    std::string name = std::string(patternName(c.pattern)) + "_" + std::to_string(c.width) + "x" +
                       std::to_string(c.height) + "_q" + std::to_string(c.settings.quality);
    if (c.settings.restartMcus)
        name += "_rst" + std::to_string(c.settings.restartMcus);
    if (c.settings.restartRows)
        name += "_rstrow" + std::to_string(c.settings.restartRows);
    if (!c.settings.huffmanTables)
        name += "_nodht";
    if (c.settings.separateScans)
        name += "_3scans";
    return name;
}

// Every size meets every pattern; quality, restarts, tables and scans cycle
// so that each value meets each size and each pattern several times.
std::vector<OracleCase> oracleCases()
{
    const int sizes[][2] = {{640, 480}, {352, 288}, {320, 240}, {176, 144}, {318, 238}, {100, 50}, {17, 9}};
    const Pattern patterns[] = {Pattern::photo, Pattern::gradient, Pattern::noise, Pattern::edges, Pattern::flat};
    const int qualities[] = {30, 50, 75, 90, 100};
    std::vector<OracleCase> cases;
    int n = 0;
    for (const auto& size : sizes) {
        for (Pattern pattern : patterns) {
            for (int variant = 0; variant < 4; ++variant, ++n) {
                OracleCase c{pattern, size[0], size[1], {}};
                c.settings.quality = qualities[(n + variant) % 5];
                switch ((n + n / 3) % 3) {
                case 1: c.settings.restartMcus = 1; break;
                case 2: c.settings.restartRows = 1; break;
                default: break;
                }
                c.settings.huffmanTables = variant % 2 == 0;
                c.settings.separateScans = variant / 2 == 1;
                cases.push_back(c);
            }
        }
    }
    return cases;
}

class OracleTest : public DecoderTest, public ::testing::WithParamInterface<OracleCase> {};

TEST_P(OracleTest, PlanesMatchLibjpegTurboAccurateIdct)
{
    const OracleCase& c = GetParam();
    const Image image = makeImage(c.pattern, c.width, c.height, static_cast<uint32_t>(c.width * 31 + c.height));
    const Bytes jpeg = encodeJpeg(image, c.settings);

    Planes expected;
    ASSERT_TRUE(referencePlanes(jpeg, expected));

    GuardedOutput out;
    int32_t decodedSize = -1;
    ASSERT_EQ(decodeFrame(jpeg.data(), static_cast<uint32_t>(jpeg.size()), out.data(), &decodedSize), 1);
    EXPECT_TRUE(out.guardsIntact());

    const int cw = (c.width + 1) / 2, ch = (c.height + 1) / 2;
    EXPECT_EQ(decodedSize, c.width * c.height + 2 * cw * ch);
    const FrameHeader* f = currentFrameHeader();
    ASSERT_NE(f, nullptr);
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
    double psnr() const { return squaredError == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * samples / squaredError); }
};

// The fast path rounds differently from the accurate IDCT: about one sample
// in ten a step away on ordinary blocks. Over the whole corpus, with each
// stream's planes also the same at every instruction level.
TEST_F(DecoderTest, FastPathPlanesStayCloseToLibjpegTurboAccurateIdct)
{
    const int32_t savedLevel = decoderVectorLevel;
    Comparison total;
    double worstPsnr = 99;
    std::string worstCase;
    for (const OracleCase& c : oracleCases()) {
        SCOPED_TRACE(caseName(c));
        const Image image = makeImage(c.pattern, c.width, c.height, static_cast<uint32_t>(c.width * 31 + c.height));
        const Bytes jpeg = encodeJpeg(image, c.settings);
        Planes expected;
        ASSERT_TRUE(referencePlanes(jpeg, expected));

        decoderUseFastPath = 1;
        // Plain, SSE2 and, where the processor has it, AVX2 transforms.
        Planes levels[3];
        const int32_t topLevel = __builtin_cpu_supports("avx2") ? 2 : 1;
        for (int32_t level = 0; level <= topLevel; ++level) {
            decoderVectorLevel = level;
            GuardedOutput out;
            int32_t decodedSize = -1;
            ASSERT_EQ(decodeFrame(jpeg.data(), static_cast<uint32_t>(jpeg.size()), out.data(), &decodedSize), 1);
            EXPECT_TRUE(out.guardsIntact());
            levels[level] = planesFromOutput(out.data(), c.width, c.height);
        }
        decoderUseFastPath = 0;
        decoderVectorLevel = savedLevel;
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
                total.samples, total.psnr(), total.largest, 100.0 * double(total.differing) / double(total.samples),
                worstCase.c_str(), worstPsnr);
    EXPECT_GE(total.psnr(), 55.0);
    EXPECT_LT(double(total.differing), 0.15 * double(total.samples));
}

INSTANTIATE_TEST_SUITE_P(Streams, OracleTest, ::testing::ValuesIn(oracleCases()),
                         [](const ::testing::TestParamInfo<OracleCase>& info) { return caseName(info.param); });

}  // namespace
