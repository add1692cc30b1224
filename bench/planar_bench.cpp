// Planar 4:2:0 to 24-, 32- and 16-bit RGB: the codec's reference conversions
// next to libyuv's I420 conversions (the same BT.601 studio-range rule), into
// bottom-up bitmaps on both sides.
#include <libyuv.h>

#include <vector>

#include "bench_frames.h"
#include "convert/colour_tables.h"
#include "convert/conversion_path.h"
#include "convert/planar_layout.h"
#include "convert/planar_reference.h"
#include "rates.h"
#include "registration.h"

namespace {
alignas(64) uint8_t bitmap[bitmapCapacity];

using CodecConversion = int (*)(const CodecInstance*, const BITMAPINFOHEADER*, const uint8_t*,
                                const BITMAPINFOHEADER*, uint8_t*, int32_t, int32_t);
using LibyuvConversion = int (*)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int,
                                 uint8_t*, int, int, int);

struct PlanarCase {
    const char* group;
    int32_t bitCount;
    CodecConversion codec;
    LibyuvConversion libyuv;
};

const PlanarCase planarCases[] = {
    {"planar-to-rgb24", 24, convertPlanarTo24, libyuv::I420ToRGB24},
    {"planar-to-rgb32", 32, convertPlanarTo32, libyuv::I420ToARGB},
    {"planar-to-rgb16", 16, convertPlanarTo16, libyuv::I420ToARGB1555},
};

// The 640 x 480 test frame as the decoder leaves it.
const Bytes& sourcePlanes()
{
    static const Bytes planes = decodePlanesAccurate(encodeJpeg420(conversionSize), conversionSize);
    return planes;
}

size_t bitmapBytes(const PlanarCase& c)
{
    return rgbHeader(conversionSize, c.bitCount).biSizeImage;
}

bool convertWithCodec(const PlanarCase& c, uint8_t* out)
{
    conversionUseFastPath = 0; // the reference path: the only one built so far
    buildColourTables();
    BITMAPINFOHEADER source = jpegSourceHeader(conversionSize, 0);
    BITMAPINFOHEADER destination = rgbHeader(conversionSize, c.bitCount);
    return !sourcePlanes().empty() &&
           c.codec(nullptr, &source, sourcePlanes().data(), &destination, out, 0, 0) == ICERR_OK;
}

// libyuv writes the rows bottom-up when given a negative height, as the codec
// writes a positive-height bitmap.
bool convertWithLibyuv(const PlanarCase& c, uint8_t* out)
{
    const Bytes& planes = sourcePlanes();
    if (planes.empty())
        return false;
    PlanarLayout layout = planarLayout420(conversionSize.width, conversionSize.height);
    int stride = conversionSize.width * c.bitCount / 8;
    return c.libyuv(planes.data() + layout.luma.offset, layout.luma.stride,
                    planes.data() + layout.cb.offset, layout.cb.stride,
                    planes.data() + layout.cr.offset, layout.cr.stride, out, stride,
                    conversionSize.width, -conversionSize.height) == 0;
}

void planarWithCodec(benchmark::State& state, const PlanarCase* c)
{
    if (!convertWithCodec(*c, bitmap)) {
        state.SkipWithError("the codec refused the conversion");
        return;
    }
    BITMAPINFOHEADER source = jpegSourceHeader(conversionSize, 0);
    BITMAPINFOHEADER destination = rgbHeader(conversionSize, c->bitCount);
    const uint8_t* planes = sourcePlanes().data();
    for (auto _ : state) {
        int result = c->codec(nullptr, &source, planes, &destination, bitmap, 0, 0);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    reportFrameRates(state, conversionSize);
}

void planarWithLibyuv(benchmark::State& state, const PlanarCase* c)
{
    std::vector<uint8_t> codecBitmap(bitmapBytes(*c));
    if (!convertWithCodec(*c, codecBitmap.data()) || !convertWithLibyuv(*c, bitmap)) {
        state.SkipWithError("a conversion failed");
        return;
    }
    reportDifference(state, channelDifference(bitmap, codecBitmap.data(),
                                              size_t(conversionSize.width) * size_t(conversionSize.height),
                                              c->bitCount));
    for (auto _ : state) {
        bool ok = convertWithLibyuv(*c, bitmap);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    reportFrameRates(state, conversionSize);
}
} // namespace

void registerPlanarBenchmarks()
{
    std::string size = sizeName(conversionSize);
    for (const PlanarCase& c : planarCases) {
        registerBenchmark(std::string(c.group) + "/codec/" + size,
                                     planarWithCodec, &c);
        registerBenchmark(std::string(c.group) + "/libyuv/" + size,
                                     planarWithLibyuv, &c);
    }
}
