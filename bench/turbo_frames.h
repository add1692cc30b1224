#pragma once
// libjpeg-turbo's whole-frame decode into a bottom-up bitmap, like the
// codec's RGB bitmaps, as a benchmark loop.

#include <benchmark/benchmark.h>

#include <vector>

#include "bench_frames.h"

// tjDecompress2 of `jpeg` into `bitmap` with the pixel format and flags given
// (TJFLAG_BOTTOMUP added), once per iteration; skips with an error when the
// frame does not decode.
void decodeFramesWithTurbo(benchmark::State& state, const Bytes& jpeg, FrameSize size, uint8_t* bitmap,
                           int pixelFormat, int flags);

// The same for a cycle of frames of one size: each iteration decodes the
// next, so that no frame is seen again before the others.
void decodeFrameCycleWithTurbo(benchmark::State& state, const std::vector<Bytes>& frames, FrameSize size,
                               uint8_t* bitmap, int pixelFormat, int flags);
