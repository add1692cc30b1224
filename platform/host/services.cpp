#include "services.h"
#include "test_hooks.h"

#include <cstdlib>
#include <cstring>

#include "vfw_types.h"

int hostDefDriverCallCount = 0;
HostDefDriverCall hostLastDefDriverCall = {};
std::atomic<int> hostLiveLocalAllocs{0};

namespace {
int overrideDefDriver = 0;
LRESULT overrideDefDriverValue = 0;
std::atomic<int> localAllocSuccessesLeft{-1};
} // namespace

void hostOverrideDefDriverResult(int enabled, LRESULT value)
{
    overrideDefDriver = enabled;
    overrideDefDriverValue = value;
}

void hostFailLocalAllocAfter(int successes) { localAllocSuccessesLeft = successes; }

extern "C" LRESULT WINAPI DefDriverProc(DWORD_PTR driverId, HDRVR driverHandle, UINT message,
                                        LPARAM lParam1, LPARAM lParam2)
{
    ++hostDefDriverCallCount;
    hostLastDefDriverCall = {driverId, driverHandle, message, lParam1, lParam2};
    if (overrideDefDriver)
        return overrideDefDriverValue;
    // The platform's default answers for the standard driver messages.
    switch (message) {
    case DRV_LOAD:
    case DRV_FREE:
    case DRV_ENABLE:
    case DRV_DISABLE:
    case DRV_INSTALL:
    case DRV_REMOVE:
        return 1;
    default:
        return 0;
    }
}

extern "C" HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes)
{
    // One step, so that threads allocating at once take one success each.
    int left = localAllocSuccessesLeft.load();
    while (left > 0 && !localAllocSuccessesLeft.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 0)
        return nullptr;
    void* memory = std::malloc(bytes ? bytes : 1);
    if (!memory)
        return nullptr;
    // Memory not asked to be zeroed is filled, so that code relying on zeros
    // it did not ask for shows (fresh pages from the system would hide it).
    std::memset(memory, (flags & LMEM_ZEROINIT) ? 0 : 0xCD, bytes);
    hostLiveLocalAllocs.fetch_add(1);
    return memory;
}

extern "C" HLOCAL WINAPI LocalFree(HLOCAL memory)
{
    if (memory) {
        hostLiveLocalAllocs.fetch_sub(1);
        std::free(memory);
    }
    return nullptr;
}
