// The progress line (on stderr, only when it is a terminal) and the closing
// summary of a run.
#pragma once

#include <chrono>
#include <cstdint>

struct Progress {
    bool live = false;      // draw the progress line
    bool summary = true;    // print the closing summary
    int64_t total = 0;      // frames the input declares (0: unknown)
    int64_t done = 0;
    int64_t decoded = 0;
    int64_t failed = 0;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lastDrawn;
    bool lineShown = false;
};

// `quiet`: no progress line even on a terminal.
void startProgress(Progress& progress, int64_t total, bool quiet);
// One frame went through, decoded or not.
void countFrame(Progress& progress, bool decoded);
// Clears the progress line so that a message can take its place.
void clearProgressLine(Progress& progress);
// Ends the progress line and prints the summary.
void finishProgress(Progress& progress);
