// SIGINT, SIGTERM and SIGHUP end a run through the same path as its end,
// which commits or removes every temporary file: the first lets the frame
// in hand and the files' ends be written; a second (a second or more
// later: one signal may arrive twice at once) breaks off a write that
// is blocked on a stalled reader (libavformat's writes give up when
// writesBrokenOff() says so), and the unfinished streams are dropped. The
// signals reach the main thread only.
#pragma once

namespace kv::tools {

// Installs the handlers (without SA_RESTART).
void installInterruptHandlers();
// Whether a signal asked the run to stop.
bool interruptRequested();
// Whether a second signal asked for writes to be given up.
bool writesBrokenOff();

// Keeps the signals from the threads started while one lives (the codec's
// workers, libavcodec's encoder threads), so the main thread takes them.
struct SignalsToMainThread {
    SignalsToMainThread();
    ~SignalsToMainThread();
    SignalsToMainThread(const SignalsToMainThread&) = delete;
    SignalsToMainThread& operator=(const SignalsToMainThread&) = delete;
};

} // namespace kv::tools
