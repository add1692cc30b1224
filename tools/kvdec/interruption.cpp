#include "interruption.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <initializer_list>

namespace kv::tools {

namespace {
// 0, 1 (asked to stop) or 2 (asked again, later): only the main thread
// takes the signals. `timeout` and a terminal may deliver one signal twice
// at once, so a second counts only a second or more after the first.
volatile std::sig_atomic_t interrupted = 0;
std::atomic<int64_t> firstAt{0}; // milliseconds, monotonic
static_assert(std::atomic<int64_t>::is_always_lock_free, "read in a signal handler");

int64_t nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t); // async-signal-safe
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void onInterrupt(int)
{
    if (interrupted == 0) {
        firstAt = nowMs();
        interrupted = 1;
    } else if (nowMs() - firstAt >= 1000) {
        interrupted = 2;
    }
}

sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}
} // namespace

void installInterruptHandlers()
{
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // a blocked write returns EINTR instead of waiting on
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &action, nullptr);
}

bool interruptRequested() { return interrupted != 0; }

bool writesBrokenOff() { return interrupted >= 2; }

SignalsToMainThread::SignalsToMainThread()
{
    sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalsToMainThread::~SignalsToMainThread()
{
    sigset_t set = stopSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

} // namespace kv::tools
