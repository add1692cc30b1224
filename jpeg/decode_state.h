#pragma once
// Per-frame state of one decoder, shared by the marker parser and the frame
// loop (the skipping and restart flags are the stream reader's). decodeFrame
// resets it at the start of every frame.

#include <cstdint>

#include "jpeg/decode_outcome.h"

namespace kv::jpeg {

struct DecodeState {
    int32_t decodedSize;    // sum of the plane sizes of the latest frame header
    int32_t mcuCount;       // MCUs of the current scan already handled
    int32_t mcuTotal;       // MCUs in the current scan, -1 while DNL is awaited
    int32_t foundRestart;   // n of the RSTn the last resynchronisation found
    int32_t lastMarkerByte; // the byte the marker reader looked at last
    int32_t endOfData;      // the marker reader found no byte left
    int32_t imageClosed;    // 1 at the start and after EOI, 0 after SOI
    int32_t decodeStatus;   // 0, or one of the codes below
    // What the frame leaves as the frame buffer held it: MCUs of damaged
    // restart intervals given up, and (once the frame is decoded) its
    // components no scan coded.
    int32_t skippedMcus;
    int32_t unscannedComponents;
    uint32_t scannedIds; // bit c: a complete scan coded component id c
    // The first reason the frame cannot decode that a segment parser found
    // (decoded while none): a parser may run inside a block's data, so the
    // reason waits here for the frame loop.
    DecodeOutcome failure;
};

constexpr int32_t statusHuffmanMismatch = 2; // no code matched the bits read
constexpr int32_t statusMarkerError = 4;     // a broken marker was met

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
