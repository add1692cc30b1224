// Whole frames through the codec's entry point, as the compression manager
// drives it during playback without a begin message: open, then one
// ICM_DECOMPRESS per frame (each begins implicitly). JPEG frames of two sizes
// and two qualities, and packed YUY2 frames, into 24-, 32- and 16-bit RGB
// and YUY2, on the reference and on the fast path (chosen at open from the
// processor check, as the host library lets the caller report it). Next to
// them: TurboJPEG's one-call decode with the accurate IDCT into BGR and BGRX
// on the same JPEG frames, and libyuv's YUY2ToARGB on the YUY2 frame.
#include <libyuv.h>
#include <turbojpeg.h>

#include <vector>

#include "bench_frames.h"
#include "codec_paths.h"
#include "driver/codec_instance.h"
#include "platform/host/test_hooks.h"
#include "rates.h"
#include "registration.h"
#include "tests/common/codec_fixture.h"
#include "turbo_frames.h"

using namespace kv;
using namespace kv::convert;
using namespace kv::driver;

namespace {
alignas(64) uint8_t bitmap[bitmapCapacity];

const DWORD yuy2Tag = mmioFOURCC('Y', 'U', 'Y', '2');

// The library loaded and one decompressor open on the given path, for the
// length of a benchmark; YUY2 output switched on when asked for and off again.
struct OpenDecompressor {
    DWORD_PTR id = 0;
    bool yuy2Output;
    OpenDecompressor(int32_t fast, bool yuy2Output) : yuy2Output(yuy2Output)
    {
        if (send(0, DRV_LOAD) != 1)
            return;
        send(0, DRV_ENABLE);
        ICOPEN open = videoOpen();
        hostReportMmx(fast);
        id = DWORD_PTR(send(0, DRV_OPEN, 0, LPARAM(&open)));
        hostReportMmx(-1);
        // The open must have taken the path asked for.
        if (id && reinterpret_cast<CodecInstance*>(id)->conversions.planar[0] !=
                      selectConversionKernels(fast != 0, platformVectorLevel()).planar[0]) {
            send(id, DRV_CLOSE);
            id = 0;
        }
        if (id && yuy2Output)
            send(id, ICM_SET, LPARAM(yuy2Tag));
    }
    ~OpenDecompressor()
    {
        if (id) {
            if (yuy2Output)
                send(id, ICM_SET, 0);
            send(id, DRV_CLOSE);
        }
        send(0, DRV_DISABLE);
        send(0, DRV_FREE);
    }
};

DWORD framesDecoded(DWORD_PTR id)
{
    DWORD count = 0;
    send(id, ICM_GET, LPARAM(&count));
    return count;
}

struct Output {
    const char* name;
    int32_t bitCount;
    bool yuy2;
    int turboFormat; // -1: no TurboJPEG counterpart
};

const Output outputs[] = {
    {"rgb24", 24, false, TJPF_BGR},
    {"rgb32", 32, false, TJPF_BGRX},
    {"rgb16", 16, false, -1},
    {"yuy2", 16, true, -1},
};

// One input frame: a JPEG frame of a size and quality, or the YUY2 frame.
struct FrameCase {
    std::string group; // without the output
    FrameSize size;
    bool jpeg;
    Bytes data;
};

BITMAPINFOHEADER destinationHeader(const FrameCase& c, const Output& o)
{
    return o.yuy2 ? yuy2BitmapHeader(c.size) : rgbHeader(c.size, o.bitCount);
}

void frameWithCodec(benchmark::State& state, const FrameCase* c, const Output* o, int32_t fast)
{
    OpenDecompressor codec(fast, o->yuy2);
    if (!codec.id) {
        state.SkipWithError("the codec did not open on the path asked for");
        return;
    }
    BITMAPINFOHEADER in = c->jpeg ? jpegSourceHeader(c->size, uint32_t(c->data.size()))
                                  : yuy2SourceHeader(c->size);
    BITMAPINFOHEADER out = destinationHeader(*c, *o);
    ICDECOMPRESS record{0, &in, const_cast<uint8_t*>(c->data.data()), &out, bitmap, 0};
    DWORD before = framesDecoded(codec.id);
    if (send(codec.id, ICM_DECOMPRESS, LPARAM(&record), sizeof record) != ICERR_OK ||
        (c->jpeg && framesDecoded(codec.id) != before + 1)) {
        state.SkipWithError("the codec did not convert the frame");
        return;
    }
    const CycleCounter cycles;
    for (auto _ : state) {
        LRESULT result = send(codec.id, ICM_DECOMPRESS, LPARAM(&record), sizeof record);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    reportFrameRates(state, c->size, cycles);
}

void frameWithTurbo(benchmark::State& state, const FrameCase* c, const Output* o)
{
    decodeFramesWithTurbo(state, c->data, c->size, bitmap, o->turboFormat, TJFLAG_ACCURATEDCT);
}

// Bottom-up like the codec's RGB bitmaps: a negative height flips.
void frameWithLibyuv(benchmark::State& state, const FrameCase* c)
{
    const int w = c->size.width, h = c->size.height;
    auto convert = [&] { return libyuv::YUY2ToARGB(c->data.data(), 2 * w, bitmap, 4 * w, w, -h) == 0; };
    if (!convert()) {
        state.SkipWithError("libyuv did not convert the frame");
        return;
    }
    const CycleCounter cycles;
    for (auto _ : state) {
        bool ok = convert();
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    reportFrameRates(state, c->size, cycles);
}
} // namespace

void registerFrameBenchmarks()
{
    // Made once and kept for the whole run: the benchmarks refer to them.
    static std::vector<FrameCase> cases;
    if (cases.empty()) {
        for (FrameSize size : {FrameSize{640, 480}, FrameSize{352, 288}})
            for (int quality : {75, 90})
                cases.push_back({"frame-jpeg-q" + std::to_string(quality), size, true,
                                 encodeJpeg420(size, quality)});
        cases.push_back(
            {"frame-yuy2", conversionSize, false,
             yuy2FromPlanes(decodePlanesAccurate(encodeJpeg420(conversionSize), conversionSize),
                            conversionSize)});
    }
    for (const FrameCase& c : cases)
        for (const Output& o : outputs) {
            std::string group = c.group + "-to-" + o.name, size = sizeName(c.size);
            for (const CodecPath& path : codecPaths(false))
                registerBenchmark(group + "/" + path.name + "/" + size, frameWithCodec, &c, &o,
                                  path.fast);
            if (c.jpeg && o.turboFormat >= 0)
                registerBenchmark(group + "/tjDecompress2/" + size, frameWithTurbo, &c, &o);
            if (!c.jpeg && o.bitCount == 32 && !o.yuy2)
                registerBenchmark(group + "/libyuv-YUY2ToARGB/" + size, frameWithLibyuv, &c);
        }
}
