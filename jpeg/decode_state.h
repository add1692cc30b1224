#pragma once
// Per-frame state of one decoder, shared by the marker parser and the frame
// loop (the skipping and restart flags are the stream reader's). decodeFrame
// resets it at the start of every frame.

#include <cstdint>

#include "jpeg/decode_outcome.h"

namespace kv::jpeg {

// The decoder's status word, as callers and tests read it: what the bit-level
// steps leave pending for the step above them to turn into an outcome. A
// marker error replaces a pending mismatch.
enum DecodeStatus : int32_t {
    statusClear = 0,
    statusHuffmanMismatch = 2, // no code matched the bits read; the AC step fails the block
    statusMarkerError = 4,     // a broken marker was met; a run of markers fails with markerError
};

struct DecodeState {
    int32_t decodedSize;    // sum of the plane sizes of the latest frame header
    int32_t mcuCount;       // MCUs of the current scan already handled
    int32_t mcuTotal;       // MCUs in the current scan, -1 while DNL is awaited
    int32_t foundRestart;   // n of the RSTn the last resynchronisation found
    int32_t lastMarkerByte; // the byte the marker reader looked at last
    int32_t endOfData;      // the marker reader found no byte left
    int32_t imageClosed;    // 1 at the start and after EOI, 0 after SOI
    DecodeStatus decodeStatus;
    // What the frame leaves as the frame buffer held it: MCUs of damaged
    // restart intervals given up, and (once the frame is decoded) its
    // components no scan coded.
    int32_t skippedMcus;
    int32_t unscannedComponents;
    uint32_t scannedIds; // bit c: a complete scan coded component id c
    // The first reason the frame cannot decode that a segment parser found
    // (decoded while none): a parser may run inside a block's data, where no
    // step can answer with it, so the outcome waits here for the step above
    // (the block, the marker run, the scan loop) to answer with it.
    DecodeOutcome failure;
};

// The state of a frame about to start.
inline void resetDecodeState(DecodeState& s)
{
    s = DecodeState{};
    // No SOI seen yet: a frame without one counts as closed.
    s.imageClosed = 1;
}

// Notes why the frame cannot decode; the first reason stands.
inline void refuseFrame(DecodeState& s, DecodeOutcome why)
{
    if (s.failure == DecodeOutcome::decoded)
        s.failure = why;
}

} // namespace kv::jpeg
