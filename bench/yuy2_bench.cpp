// Packed YUY2 to 32-, 24- and 16-bit RGB, the conversions alone: the codec's
// reference path and its fast path (at the chosen vector level and at each
// lower one) next to libyuv. libyuv converts YUY2 straight to ARGB only, so
// the 24- and 16-bit comparisons take two passes through a frame of ARGB, as
// a user of libyuv would.
#include <libyuv.h>

#include <vector>

#include "bench_frames.h"
#include "codec_paths.h"
#include "convert/colour_tables.h"
#include "convert/conversion_testing.h"
#include "rates.h"
#include "registration.h"

using namespace kv::convert;

namespace {
alignas(64) uint8_t bitmap[bitmapCapacity];
alignas(64) uint8_t argbFrame[bitmapCapacity];

using CodecConversion = ConversionRoute;
// The second libyuv pass, from ARGB to the final depth; null for 32 bits.
using ArgbPass = int (*)(const uint8_t*, int, uint8_t*, int, int, int);

struct Yuy2Case {
    const char* group;
    const char* library;
    int32_t bitCount;
    CodecConversion codec;
    ArgbPass fromArgb;
};

const Yuy2Case yuy2Cases[] = {
    {"yuy2-to-rgb32", "libyuv-YUY2ToARGB", 32, convertYuy2To32, nullptr},
    {"yuy2-to-rgb24", "libyuv-via-ARGB", 24, convertYuy2To24, libyuv::ARGBToRGB24},
    {"yuy2-to-rgb16", "libyuv-via-ARGB", 16, convertYuy2To16, libyuv::ARGBToARGB1555},
};

const Bytes& sourceFrame()
{
    static const Bytes yuy2 = yuy2FromPlanes(
        decodePlanesAccurate(encodeJpeg420(conversionSize), conversionSize), conversionSize);
    return yuy2;
}

bool convertWithCodec(const Yuy2Case& c, const CodecPath& path, uint8_t* out)
{
    buildColourTables();
    BITMAPINFOHEADER source = yuy2SourceHeader(conversionSize);
    BITMAPINFOHEADER destination = rgbHeader(conversionSize, c.bitCount);
    return c.codec(selectConversionKernels(path.fast != 0, path.vectorLevel), &source,
                   sourceFrame().data(), &destination, out, 0, 0) == ICERR_OK;
}

// Bottom-up output like the codec's: the first pass flips (negative height).
bool convertWithLibyuv(const Yuy2Case& c, uint8_t* out)
{
    const int w = conversionSize.width, h = conversionSize.height;
    uint8_t* argb = c.fromArgb ? argbFrame : out;
    if (libyuv::YUY2ToARGB(sourceFrame().data(), 2 * w, argb, 4 * w, w, -h) != 0)
        return false;
    return !c.fromArgb || c.fromArgb(argbFrame, 4 * w, out, w * c.bitCount / 8, w, h) == 0;
}

void yuy2WithCodec(benchmark::State& state, const Yuy2Case* c, CodecPath path)
{
    if (!convertWithCodec(*c, path, bitmap)) {
        state.SkipWithError("the codec refused the conversion");
        return;
    }
    BITMAPINFOHEADER source = yuy2SourceHeader(conversionSize);
    BITMAPINFOHEADER destination = rgbHeader(conversionSize, c->bitCount);
    const uint8_t* frame = sourceFrame().data();
    const ConversionKernels kernels = selectConversionKernels(path.fast != 0, path.vectorLevel);
    const CycleCounter cycles;
    for (auto _ : state) {
        int result = c->codec(kernels, &source, frame, &destination, bitmap, 0, 0);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    reportFrameRates(state, conversionSize, cycles);
}

// The library's output is compared with the codec's fast path.
void yuy2WithLibyuv(benchmark::State& state, const Yuy2Case* c)
{
    std::vector<uint8_t> codecBitmap(rgbHeader(conversionSize, c->bitCount).biSizeImage);
    if (!convertWithCodec(*c, chosenFastPath(), codecBitmap.data()) || !convertWithLibyuv(*c, bitmap)) {
        state.SkipWithError("a conversion failed");
        return;
    }
    const size_t pixels = size_t(conversionSize.width) * size_t(conversionSize.height);
    reportDifference(state, channelDifference(bitmap, codecBitmap.data(), pixels, c->bitCount));
    const CycleCounter cycles;
    for (auto _ : state) {
        bool ok = convertWithLibyuv(*c, bitmap);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    reportFrameRates(state, conversionSize, cycles);
}
} // namespace

void registerYuy2Benchmarks()
{
    std::string size = sizeName(conversionSize);
    for (const Yuy2Case& c : yuy2Cases) {
        for (const CodecPath& path : codecPaths(true))
            registerBenchmark(std::string(c.group) + "/" + path.name + "/" + size, yuy2WithCodec, &c,
                              path);
        registerBenchmark(std::string(c.group) + "/" + c.library + "/" + size, yuy2WithLibyuv, &c);
        // Each fast conversion at least 4 times its reference twin in plain
        // scalar code (the packed reference forms give the same bytes sooner).
        registerGoal(c.group, size, "reference-scalar", 4.0);
    }
    // And clearly quicker than libyuv's nearest counterpart.
    registerGoal("yuy2-to-rgb32", size, "libyuv-YUY2ToARGB", 1.3);
}
