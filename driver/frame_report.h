#pragma once
// What became of an instance's latest JPEG frame, for the host tools to say
// why a frame did not decode in the decoder's own terms. The Linux library
// exports kv5820FrameReport beside DriverProc; the DLL keeps its one export
// and has no such entry.

#include <cstdint>

#include "jpeg/decode_outcome.h"

struct KvFrameReport {
    int32_t outcome;            // a DecodeOutcome or a FramePathOutcome (frame_outcome.h)
    kv::jpeg::FrameFacts facts; // what the frame's header said, as far as it was read
    // Added after the fields above, which keep their places. What a decoded
    // frame left as the instance's frame buffer held it (the frames the
    // instance decoded before it); 0 for any other frame:
    int32_t skippedMcus;         // MCUs of damaged restart intervals given up
    int32_t unscannedComponents; // components no scan of the frame coded
};

// Fills `report` for the live instance `driverId` (DRV_OPEN's answer) and
// returns 1; 0 for an id that is not a live instance, a null report, or
// while a frame of the instance is being decoded. Before its first JPEG
// frame an instance reports notTaken.
extern "C" int kv5820FrameReport(uintptr_t driverId, KvFrameReport* report);
typedef int (*Kv5820FrameReportProc)(uintptr_t driverId, KvFrameReport* report);
