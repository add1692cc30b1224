/*
 * Trial-decodes the frames untimed, then times a loop cycling through them, with one decompressor
 * handle and one output bitmap shared by both phases.
 */
#include "turbo_frames.h"

#include <turbojpeg.h>

#include "rates.h"

void decodeFramesWithTurbo(benchmark::State& state, const Bytes& jpeg, FrameSize size, uint8_t* bitmap,
                           int pixelFormat, int flags)
{
    decodeFrameCycleWithTurbo(state, {jpeg}, size, bitmap, pixelFormat, flags);
}

void decodeFrameCycleWithTurbo(benchmark::State& state, const std::vector<Bytes>& frames, FrameSize size,
                               uint8_t* bitmap, int pixelFormat, int flags)
{
    tjhandle handle = tjInitDecompress();
    auto decode = [&](const Bytes& jpeg) {
        // Pitch 0 means rows packed without padding, so `bitmap` must hold width x height pixels
        // of the chosen format.
        return tjDecompress2(handle, jpeg.data(), (unsigned long)jpeg.size(), bitmap, size.width, 0,
                             size.height, pixelFormat, flags | TJFLAG_BOTTOMUP) == 0;
    };
    // An empty list has to fail here, because the timed loop indexes `frames` without checking.
    bool decodes = handle && !frames.empty();
    for (const Bytes& jpeg : frames)
        decodes = decodes && decode(jpeg);
    if (!decodes) {
        state.SkipWithError("TurboJPEG did not decode the frame");
    } else {
        const CycleCounter cycles;
        size_t next = 0;
        for (auto _ : state) {
            bool ok = decode(frames[next]);
            // With three frames `next` runs 0, 1, 2, 0; with one it stays 0.
            next = next + 1 == frames.size() ? 0 : next + 1;
            benchmark::DoNotOptimize(ok);
            benchmark::ClobberMemory();
        }
        reportFrameRates(state, size, cycles);
    }
    if (handle)
        tjDestroy(handle);
}
