/*
 * Counts the frames of a run and reports on standard error, as one line redrawn on a terminal or
 * as whole lines in a log. startProgress chooses the form, countFrame records each frame and
 * redraws when enough time has passed, and finishProgress leaves the last state and the summary.
 * While lineShown is set the cursor stands on an unfinished line, so clearProgressLine has to come
 * before other text. Nothing is locked, so calls must not overlap.
 */
#include "progress.h"
#include "report.h"

#include <unistd.h>

#include <cstdio>

namespace kv::tools {

namespace {
// The steady clock does not jump when the system time is changed, so the result is not negative.
double secondsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void draw(Progress& p)
{
    double elapsed = secondsSince(p.start);
    double fps = elapsed > 0 ? double(p.done) / elapsed : 0;
    char left[32] = "?";
    // Uses the average rate since the start: 400 of 1000 frames in 20 s is 20 a second, so 600
    // more take 30 s, shown as "0:30". More frames than the total leave 0, not a negative time.
    // Minutes are not turned into hours, so 3700 s reads "61:40".
    if (p.total > 0 && fps > 0) {
        long seconds = long(double(p.total > p.done ? p.total - p.done : 0) / fps + 0.5);
        std::snprintf(left, sizeof left, "%ld:%02ld", seconds / 60, seconds % 60);
    }
    // A terminal redraws one line; a log gets whole lines.
    const char* start = p.lines ? "" : "\r";
    // The escape code erases to the end of the line, which removes the tail of a longer earlier
    // text.
    const char* end = p.lines ? "\n" : "\033[K";
    if (p.total > 0)
        std::fprintf(stderr, "%skvdec: frame %lld of %lld, %.1f frames/s, %s left%s", start,
                     static_cast<long long>(p.done), static_cast<long long>(p.total), fps, left, end);
    else
        std::fprintf(stderr, "%skvdec: frame %lld, %.1f frames/s%s", start,
                     static_cast<long long>(p.done), fps, end);
    std::fflush(stderr);
    p.lineShown = !p.lines;
}
} // namespace

void startProgress(Progress& progress, int64_t total, bool quiet, bool forced)
{
    bool terminal = isatty(STDERR_FILENO);
    // `forced` replaces the need for a terminal but does not override `quiet`.
    progress.live = !quiet && (terminal || forced);
    progress.lines = !terminal;
    progress.summary = !quiet;
    progress.total = total;
    // lastDrawn begins at the start time, so the first redraw waits a full interval unless the
    // last frame comes sooner.
    progress.start = progress.lastDrawn = std::chrono::steady_clock::now();
}

void countFrame(Progress& progress, FrameFate fate)
{
    ++progress.done;
    // The chosen counter itself is incremented, so `done` grows in step with the sum of the three.
    // This happens before the test of `live` because the summary needs the counts even when
    // nothing is drawn.
    ++(fate == FrameFate::decoded ? progress.decoded
       : fate == FrameFate::held  ? progress.held
                                  : progress.failed);
    if (!progress.live)
        return;
    auto now = std::chrono::steady_clock::now();
    // A few redraws a second are enough to watch, and cost nothing.
    auto every = std::chrono::milliseconds(progress.lines ? 1000 : 200);
    if (now - progress.lastDrawn >= every || progress.done == progress.total) {
        progress.lastDrawn = now;
        draw(progress);
    }
}

void clearProgressLine(Progress& progress)
{
    // Does nothing unless a line is showing, which keeps the escape code out of logs.
    if (progress.lineShown) {
        std::fputs("\r\033[K", stderr);
        progress.lineShown = false;
    }
}

void finishProgress(Progress& progress)
{
    // The last state, unless a log already has it.
    if (progress.live && progress.done > 0 && !(progress.lines && progress.done == progress.total))
        draw(progress);
    if (progress.lineShown) {
        std::fputc('\n', stderr);
        progress.lineShown = false;
    }
    if (!progress.summary)
        return;
    if (!progress.note.empty())
        std::fprintf(stderr, "kvdec: note: %s\n", printable(progress.note).c_str());
    double elapsed = secondsSince(progress.start);
    auto n = [](int64_t v) { return static_cast<long long>(v); };
    // The frame count includes those not reached, while the rate uses only those done: 90 done and
    // 10 not reached in 9 s reads 100 frames at 10.0 frames/s.
    std::fprintf(
        stderr,
        "kvdec: %s%lld frame%s: %lld decoded, %lld held (empty), %lld failed, %lld not reached; "
        "%.2f s, %.1f frames/s\n",
        progress.interrupted ? "interrupted: " : "", n(progress.done + progress.notReached),
        progress.done + progress.notReached == 1 ? "" : "s", n(progress.decoded), n(progress.held),
        n(progress.failed), n(progress.notReached), elapsed,
        elapsed > 0 ? double(progress.done) / elapsed : 0.0);
}

} // namespace kv::tools
