/*
 * Times whole-frame TurboJPEG decoding with one decompressor handle reused across the loop, so
 * that its creation stays out of the measurement.
 */
#include "turbo_frames.h"

#include <turbojpeg.h>

#include "rates.h"

void decodeFramesWithTurbo(benchmark::State& state, const Bytes& jpeg, FrameSize size, uint8_t* bitmap,
                           int pixelFormat, int flags)
{
    tjhandle handle = tjInitDecompress();
    auto decode = [&] {
        // A pitch of 0 means rows packed without padding.
        return tjDecompress2(handle, jpeg.data(), (unsigned long)jpeg.size(), bitmap, size.width, 0,
                             size.height, pixelFormat, flags | TJFLAG_BOTTOMUP) == 0;
    };
    // One untimed decode proves the frame is readable; the handle is tested first, so a null one
    // is not used.
    if (!handle || !decode()) {
        state.SkipWithError("TurboJPEG did not decode the frame");
    } else {
        const CycleCounter cycles;
        for (auto _ : state) {
            bool ok = decode();
            benchmark::DoNotOptimize(ok);
            benchmark::ClobberMemory();
        }
        reportFrameRates(state, size, cycles);
    }
    if (handle)
        tjDestroy(handle);
}
