#include "interruption.h"

#include <pthread.h>
#include <signal.h>

#include <csignal>
#include <initializer_list>

namespace {
// Signals received; only the main thread takes them.
volatile std::sig_atomic_t interrupted = 0;
void onInterrupt(int)
{
    if (interrupted < 2)
        interrupted = interrupted + 1;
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
