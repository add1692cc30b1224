// The planar 4:2:0 conversions alone, into 24-, 32- and 16-bit RGB and YUY2:
// the codec's reference path and its fast path (at the chosen vector level
// and at each lower one) next to libyuv's I420 conversions (the same BT.601
// studio-range rule), on the planes of the 640 x 480 test frame.
#include <libyuv.h>

#include <cstring>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "bench_frames.h"
#include "codec_paths.h"
#include "convert/colour_tables.h"
#include "convert/conversion_testing.h"
#include "convert/planar_layout.h"
#include "rates.h"
#include "registration.h"

using namespace kv::convert;

namespace {
alignas(64) uint8_t bitmap[bitmapCapacity];

using CodecConversion = ConversionRoute;
using LibyuvConversion = int (*)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int, uint8_t*,
                                 int, int, int);

struct PlanarCase {
    const char* group;
    int32_t bitCount; // 16 with yuy2Output: a YUY2 bitmap
    bool yuy2Output;
    CodecConversion codec;
    const char* library;
    LibyuvConversion libyuv;
};

const PlanarCase planarCases[] = {
    {"planar-to-rgb24", 24, false, convertPlanarTo24, "libyuv-I420ToRGB24", libyuv::I420ToRGB24},
    {"planar-to-rgb32", 32, false, convertPlanarTo32, "libyuv-I420ToARGB", libyuv::I420ToARGB},
    {"planar-to-rgb16", 16, false, convertPlanarTo16, "libyuv-I420ToARGB1555", libyuv::I420ToARGB1555},
    {"planar-to-yuy2", 16, true, convertPlanarToYuy2, "libyuv-I420ToYUY2", libyuv::I420ToYUY2},
};

// The 640 x 480 test frame as the decoder leaves it.
const Bytes& sourcePlanes()
{
    static const Bytes planes = decodePlanesAccurate(encodeJpeg420(conversionSize), conversionSize);
    return planes;
}

BITMAPINFOHEADER destinationHeader(const PlanarCase& c)
{
    return c.yuy2Output ? yuy2BitmapHeader(conversionSize) : rgbHeader(conversionSize, c.bitCount);
}

// The path's conversions as the driver chooses them at open.
ConversionKernels kernelsFor(const CodecPath& path)
{
    return selectConversionKernels(path.fast != 0, path.vectorLevel);
}

bool convertWithCodec(const PlanarCase& c, const CodecPath& path, uint8_t* out)
{
    buildColourTables();
    BITMAPINFOHEADER source = jpegSourceHeader(conversionSize, 0);
    BITMAPINFOHEADER destination = destinationHeader(c);
    return !sourcePlanes().empty() && c.codec(kernelsFor(path), &source, sourcePlanes().data(),
                                              &destination, out, 0, 0) == ICERR_OK;
}

// libyuv writes RGB rows bottom-up when given a negative height, as the
// codec writes a positive-height bitmap; the codec's fast YUY2 output is top
// row first, as libyuv's with a positive height.
bool convertWithLibyuv(const PlanarCase& c, uint8_t* out)
{
    const Bytes& planes = sourcePlanes();
    if (planes.empty())
        return false;
    PlanarLayout layout = planarLayout420(conversionSize.width, conversionSize.height);
    int stride = conversionSize.width * c.bitCount / 8;
    int height = c.yuy2Output ? conversionSize.height : -conversionSize.height;
    return c.libyuv(planes.data() + layout.luma.offset, layout.luma.stride,
                    planes.data() + layout.cb.offset, layout.cb.stride, planes.data() + layout.cr.offset,
                    layout.cr.stride, out, stride, conversionSize.width, height) == 0;
}

void planarWithCodec(benchmark::State& state, const PlanarCase* c, CodecPath path)
{
    if (!convertWithCodec(*c, path, bitmap)) {
        state.SkipWithError("the codec refused the conversion");
        return;
    }
    BITMAPINFOHEADER source = jpegSourceHeader(conversionSize, 0);
    BITMAPINFOHEADER destination = destinationHeader(*c);
    const uint8_t* planes = sourcePlanes().data();
    const ConversionKernels kernels = kernelsFor(path);
    const CycleCounter cycles;
    for (auto _ : state) {
        int result = c->codec(kernels, &source, planes, &destination, bitmap, 0, 0);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    reportFrameRates(state, conversionSize, cycles);
}

// The library's output is compared with the codec's fast path.
void planarWithLibyuv(benchmark::State& state, const PlanarCase* c)
{
    std::vector<uint8_t> codecBitmap(destinationHeader(*c).biSizeImage);
    if (!convertWithCodec(*c, chosenFastPath(), codecBitmap.data()) || !convertWithLibyuv(*c, bitmap)) {
        state.SkipWithError("a conversion failed");
        return;
    }
    const size_t pixels = size_t(conversionSize.width) * size_t(conversionSize.height);
    reportDifference(state, c->yuy2Output
                                ? byteDifference(bitmap, codecBitmap.data(), codecBitmap.size())
                                : channelDifference(bitmap, codecBitmap.data(), pixels, c->bitCount));
    const CycleCounter cycles;
    for (auto _ : state) {
        bool ok = convertWithLibyuv(*c, bitmap);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    reportFrameRates(state, conversionSize, cycles);
}
// The packing to YUY2 reads the planes and writes 2 bytes per pixel and
// nothing else, so rows on the same buffers show how near it runs to the
// memory system's own speed: the planes' bytes copied into the bitmap, plus
// a repeat of their first bytes up to the bitmap's size, by memcpy and by a
// loop of 32-byte AVX2 loads and stores (the packed copy's own kind of
// store), and memset of the bitmap alone. glibc's memcpy and memset of these
// sizes use the string instructions, whose stores need not read the lines
// they fill; packed stores do.
enum class Floor { memcpySameBytes, packedCopySameBytes, memsetOutput };

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void packedCopy(uint8_t* to, const uint8_t* from, size_t bytes)
{
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i)));
    std::memcpy(to + i, from + i, bytes - i);
}

bool packedCopyRuns() { return __builtin_cpu_supports("avx2"); }
#else
void packedCopy(uint8_t*, const uint8_t*, size_t) {}
bool packedCopyRuns() { return false; }
#endif

void yuy2CopyFloor(benchmark::State& state, Floor floor)
{
    const Bytes& planes = sourcePlanes();
    const size_t output = size_t(yuy2BitmapHeader(conversionSize).biSizeImage);
    if (planes.empty() || output < planes.size() || output - planes.size() > planes.size()) {
        state.SkipWithError("no planes");
        return;
    }
    if (floor == Floor::packedCopySameBytes && !packedCopyRuns()) {
        state.SkipWithError("the processor has no AVX2");
        return;
    }
    const CycleCounter cycles;
    for (auto _ : state) {
        if (floor == Floor::memcpySameBytes) {
            std::memcpy(bitmap, planes.data(), planes.size());
            std::memcpy(bitmap + planes.size(), planes.data(), output - planes.size());
        } else if (floor == Floor::packedCopySameBytes) {
            packedCopy(bitmap, planes.data(), planes.size());
            packedCopy(bitmap + planes.size(), planes.data(), output - planes.size());
        } else {
            std::memset(bitmap, 0x80, output);
        }
        benchmark::ClobberMemory();
    }
    reportFrameRates(state, conversionSize, cycles);
}
} // namespace

void registerPlanarBenchmarks()
{
    std::string size = sizeName(conversionSize);
    for (const PlanarCase& c : planarCases) {
        for (const CodecPath& path : codecPaths(true))
            registerBenchmark(std::string(c.group) + "/" + path.name + "/" + size, planarWithCodec, &c,
                              path);
        registerBenchmark(std::string(c.group) + "/" + c.library + "/" + size, planarWithLibyuv, &c);
        // Each fast conversion at least 4 times its reference twin in plain
        // scalar code (the packed reference forms give the same bytes sooner).
        registerGoal(c.group, size, "reference-scalar", 4.0);
    }
    registerBenchmark("planar-to-yuy2/memcpy-same-bytes/" + size, yuy2CopyFloor, Floor::memcpySameBytes);
    registerBenchmark("planar-to-yuy2/avx2-copy-same-bytes/" + size, yuy2CopyFloor,
                      Floor::packedCopySameBytes);
    registerBenchmark("planar-to-yuy2/memset-output/" + size, yuy2CopyFloor, Floor::memsetOutput);
    // And at least as quick as libyuv's nearest counterpart, the packing to
    // YUY2 (a copy with no arithmetic) clearly quicker.
    registerGoal("planar-to-rgb24", size, "libyuv-I420ToRGB24", 1.0);
    registerGoal("planar-to-yuy2", size, "libyuv-I420ToYUY2", 1.2);
}
