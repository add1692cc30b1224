#pragma once
// The throughput counters every benchmark reports, and the counters that say
// how far a library's output lies from the codec's.

#include <benchmark/benchmark.h>

#include "bench_frames.h"
#include "pixel_compare.h"

// Pixels per second (items) and frames per second, from CPU time like the
// times beside them.
inline void reportFrameRates(benchmark::State& state, FrameSize size)
{
    state.SetItemsProcessed(state.iterations() * int64_t(size.width) * size.height);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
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
