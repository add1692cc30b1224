// Host stand-ins for the few platform services the codec calls. They behave
// like the platform's for what the codec relies on, and carry test hooks.
#pragma once

#include <atomic>

#include "win_types.h"

extern "C" {
LRESULT WINAPI DefDriverProc(DWORD_PTR driverId, HDRVR driverHandle, UINT message, LPARAM lParam1,
                             LPARAM lParam2);
HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL WINAPI LocalFree(HLOCAL memory);

// Select the answer of the processor check from the next open on: 1 or 0,
// or -1 for the processor's own answer.
KV_EXPORT void hostReportMmx(int reported);

// Select the packed instruction level the fast path may use from the next
// open on: a VectorLevel, or -1 for the processor's own answer.
KV_EXPORT void hostReportVectorLevel(int reported);
}

// Test hooks of the host layer (not part of any Windows build).
struct HostDefDriverCall {
    DWORD_PTR driverId;
    HDRVR driverHandle;
    UINT message;
    LPARAM lParam1;
    LPARAM lParam2;
};
// Number of DefDriverProc calls so far, and the arguments of the last one.
extern int hostDefDriverCallCount;
extern HostDefDriverCall hostLastDefDriverCall;
// Make DefDriverProc answer `value` for every message (`enabled` 0 restores
// the platform's answers).
void hostOverrideDefDriverResult(int enabled, LRESULT value);
// Make the allocation after `successes` more LocalAlloc calls fail (-1: never).
void hostFailLocalAllocAfter(int successes);
// Number of LocalAlloc blocks currently not freed (instances allocate and
// free from any thread).
extern std::atomic<int> hostLiveLocalAllocs;
