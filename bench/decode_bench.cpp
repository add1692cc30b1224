// JPEG frames to planes: the codec's reference decoder next to libjpeg-turbo's
// planar decode, with the accurate integer IDCT (the same arithmetic, and
// TurboJPEG's default when decoding) and with its fast IDCT.
#include <turbojpeg.h>

#include <vector>

#include "bench_frames.h"
#include "cpu.h"
#include "convert/planar_layout.h"
#include "jpeg/decoder.h"
#include "rates.h"
#include "registration.h"

using namespace kv;
using namespace kv::convert;
using namespace kv::jpeg;

namespace {
// The decoder's output, like the codec's own frame buffer: static, 640 x 480 at 4:2:0.
alignas(64) uint8_t planesOut[frameBufferSize];

struct DecodeCase {
    FrameSize size;
    Bytes jpeg;
    size_t planeBytes;
};

// The codec's decoder on the reference path (its planes are libjpeg-turbo's
// accurate ones), at the instruction level the processor check chooses, as an
// instance opens it.
JpegDecoder& benchDecoder()
{
    static JpegDecoder* const decoder = [] {
        auto* d = new JpegDecoder;
        initDecoder(*d, selectDecoderKernels(0, platformVectorLevel()), planesOut);
        return d;
    }();
    return *decoder;
}

// Decodes with the codec into `out`; false when the frame fails.
bool codecDecode(const DecodeCase& c, uint8_t* out)
{
    JpegDecoder& d = benchDecoder();
    d.frameBuffer = out;
    const bool ok = decodeFrame(d, c.jpeg.data(), uint32_t(c.jpeg.size())) == DecodeOutcome::decoded &&
                    size_t(d.state.decodedSize) == c.planeBytes;
    d.frameBuffer = planesOut;
    return ok;
}

struct TurboPlanes {
    tjhandle handle = tjInitDecompress();
    unsigned char* planes[3];
    int strides[3];
    TurboPlanes(FrameSize size, uint8_t* out)
    {
        PlanarLayout layout = planarLayout420(size.width, size.height);
        planes[0] = out + layout.luma.offset;
        planes[1] = out + layout.cb.offset;
        planes[2] = out + layout.cr.offset;
        strides[0] = layout.luma.stride;
        strides[1] = layout.cb.stride;
        strides[2] = layout.cr.stride;
    }
    ~TurboPlanes()
    {
        if (handle)
            tjDestroy(handle);
    }
    bool decode(const DecodeCase& c, int flags)
    {
        return tjDecompressToYUVPlanes(handle, c.jpeg.data(), (unsigned long)c.jpeg.size(), planes,
                                       c.size.width, strides, c.size.height, flags) == 0;
    }
};

void decodeWithCodec(benchmark::State& state, const DecodeCase* c)
{
    if (!codecDecode(*c, planesOut)) {
        state.SkipWithError("the codec did not decode the frame");
        return;
    }
    const CycleCounter cycles;
    for (auto _ : state) {
        DecodeOutcome ok = decodeFrame(benchDecoder(), c->jpeg.data(), uint32_t(c->jpeg.size()));
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    reportFrameRates(state, c->size, cycles);
}

void decodeWithTurbo(benchmark::State& state, const DecodeCase* c, int flags)
{
    TurboPlanes turbo(c->size, planesOut);
    std::vector<uint8_t> codecPlanes(frameBufferSize);
    if (!turbo.handle || !turbo.decode(*c, flags) || !codecDecode(*c, codecPlanes.data())) {
        state.SkipWithError("a decoder failed on the frame");
        return;
    }
    reportDifference(state, byteDifference(planesOut, codecPlanes.data(), c->planeBytes));
    const CycleCounter cycles;
    for (auto _ : state) {
        bool ok = turbo.decode(*c, flags);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    reportFrameRates(state, c->size, cycles);
}
} // namespace

void registerDecodeBenchmarks()
{
    // Made once and kept for the whole run: the benchmarks refer to them.
    static std::vector<DecodeCase> cases;
    for (FrameSize size : decodeSizes)
        cases.push_back(
            {size, encodeJpeg420(size), size_t(planarLayout420(size.width, size.height).totalBytes)});
    for (const DecodeCase& c : cases) {
        std::string size = sizeName(c.size);
        registerBenchmark("decode420/codec/" + size, decodeWithCodec, &c);
        registerBenchmark("decode420/tj-accurate/" + size, decodeWithTurbo, &c, TJFLAG_ACCURATEDCT);
        registerBenchmark("decode420/tj-fast/" + size, decodeWithTurbo, &c, TJFLAG_FASTDCT);
    }
}
