// One 640 x 480 JPEG frame into a 24-bit bottom-up bitmap, the whole way: the
// codec driven through its entry point as the compression manager drives it
// during playback (open, begin once, a decompress message per frame), next to
// TurboJPEG's one-call decode to BGR with the accurate IDCT.
#include <turbojpeg.h>

#include "bench_frames.h"
#include "driver/codec_instance.h"
#include "rates.h"
#include "registration.h"

namespace {
alignas(64) uint8_t bitmap[bitmapCapacity];

LRESULT send(DWORD_PTR id, UINT message, LPARAM a = 0, LPARAM b = 0)
{
    return DriverProc(id, nullptr, message, a, b);
}

// The library loaded and one decompressor open, for the length of a benchmark.
struct OpenDecompressor {
    DWORD_PTR id = 0;
    OpenDecompressor()
    {
        if (send(0, DRV_LOAD) != 1)
            return;
        send(0, DRV_ENABLE);
        ICOPEN open{};
        open.dwSize = sizeof open;
        open.fccType = ICTYPE_VIDEO;
        open.fccHandler = codecTag;
        open.dwVersion = ICVERSION;
        open.dwFlags = ICMODE_DECOMPRESS;
        id = DWORD_PTR(send(0, DRV_OPEN, 0, LPARAM(&open)));
    }
    ~OpenDecompressor()
    {
        if (id)
            send(id, DRV_CLOSE);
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

void frameWithCodec(benchmark::State& state, const Bytes* jpeg)
{
    OpenDecompressor codec;
    BITMAPINFOHEADER in = jpegSourceHeader(conversionSize, uint32_t(jpeg->size()));
    BITMAPINFOHEADER out = rgbHeader(conversionSize, 24);
    if (!codec.id || send(codec.id, ICM_DECOMPRESS_BEGIN, LPARAM(&in), LPARAM(&out)) != ICERR_OK) {
        state.SkipWithError("the codec did not open or begin");
        return;
    }
    ICDECOMPRESS record{0, &in, const_cast<uint8_t*>(jpeg->data()), &out, bitmap, 0};
    DWORD before = framesDecoded(codec.id);
    if (send(codec.id, ICM_DECOMPRESS, LPARAM(&record), sizeof record) != ICERR_OK ||
        framesDecoded(codec.id) != before + 1) {
        state.SkipWithError("the codec did not decode the frame");
        send(codec.id, ICM_DECOMPRESS_END);
        return;
    }
    for (auto _ : state) {
        LRESULT result = send(codec.id, ICM_DECOMPRESS, LPARAM(&record), sizeof record);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    send(codec.id, ICM_DECOMPRESS_END);
    reportFrameRates(state, conversionSize);
}

void frameWithTurbo(benchmark::State& state, const Bytes* jpeg)
{
    tjhandle handle = tjInitDecompress();
    auto decode = [&] {
        return tjDecompress2(handle, jpeg->data(), (unsigned long)jpeg->size(), bitmap,
                             conversionSize.width, 0, conversionSize.height, TJPF_BGR,
                             TJFLAG_ACCURATEDCT | TJFLAG_BOTTOMUP) == 0;
    };
    if (!handle || !decode()) {
        state.SkipWithError("TurboJPEG did not decode the frame");
    } else {
        for (auto _ : state) {
            bool ok = decode();
            benchmark::DoNotOptimize(ok);
            benchmark::ClobberMemory();
        }
        reportFrameRates(state, conversionSize);
    }
    if (handle)
        tjDestroy(handle);
}
} // namespace

void registerFrameBenchmarks()
{
    static const Bytes jpeg = encodeJpeg420(conversionSize);
    std::string size = sizeName(conversionSize);
    registerBenchmark("jpeg-to-rgb24/codec/" + size, frameWithCodec, &jpeg);
    registerBenchmark("jpeg-to-rgb24/tjDecompress2/" + size, frameWithTurbo,
                                 &jpeg);
}
