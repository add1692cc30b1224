#pragma once
// The throughput counters every benchmark reports, and the counters that say
// how far a library's output lies from the codec's.

#include <benchmark/benchmark.h>

#include "bench_frames.h"
#include "cycle_counter.h"
#include "pixel_compare.h"

constexpr const char* cyclesPerPixelCounter = "cyclesPerPixel";

// Pixels per second (items) and frames per second, from CPU time like the
// times beside them, and the processor cycles per pixel over the loop when
// `cycles` (started just before it) has a counter.
inline void reportFrameRates(benchmark::State& state, FrameSize size, const CycleCounter& cycles)
{
    const int64_t pixels = state.iterations() * int64_t(size.width) * size.height;
    state.SetItemsProcessed(pixels);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    const int64_t counted = cycles.cycles();
    if (counted >= 0 && pixels > 0)
        state.counters[cyclesPerPixelCounter] = double(counted) / double(pixels);
}

// The largest and the mean sample difference between a library's output and
// the codec's for the same input (in 5-bit steps for 16-bit RGB).
constexpr const char* maxDiffCounter = "maxDiff";
constexpr const char* meanDiffCounter = "meanDiff";

inline void reportDifference(benchmark::State& state, Difference difference)
{
    state.counters[maxDiffCounter] = difference.largest;
    state.counters[meanDiffCounter] = difference.mean;
}
