// The progress line (on stderr, when it is a terminal; with --progress also
// into a log, one line a second) and the closing summary of a run.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace kv::tools {

struct Progress {
    bool live = false;  // draw the progress line
    bool lines = false; // whole lines (stderr is no terminal)
    bool interrupted = false;
    std::string note;    // said once in the summary
    bool summary = true; // print the closing summary
    int64_t total = 0;   // frames the input declares (0: unknown)
    int64_t done = 0;    // frames passed, whatever became of them
    int64_t decoded = 0;
    int64_t held = 0; // empty chunks: frames the capture dropped
    int64_t failed = 0;
    int64_t notReached = 0; // listed by the file, but it ends before them
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lastDrawn;
    bool lineShown = false;
};

// `quiet`: no progress line and no summary; `forced`: progress lines even
// when stderr is no terminal.
void startProgress(Progress& progress, int64_t total, bool quiet, bool forced);
enum class FrameFate { decoded, held, failed };
void countFrame(Progress& progress, FrameFate fate);
// Clears the progress line so that a message can take its place.
void clearProgressLine(Progress& progress);
// Ends the progress line and prints the summary.
void finishProgress(Progress& progress);

} // namespace kv::tools
