// DriverProc: the thin shell over the codec procedure table. It answers the
// installation messages itself, broadcasts the library-wide ones, creates
// instances at DRV_OPEN and forwards everything else to the instance's owner.
#include <atomic>

#include "codec_instance.h"

namespace {
// Ends with a null entry.
const CodecProc codecProcTable[] = {codecProc, nullptr};

// The ids of the open instances, one slot each, null when free. Lock-free:
// opens take a slot by compare-exchange and closes release it the same way,
// so instances opened and closed on different threads never share a slot
// and a close wins its slot once. Messages compare ids only, never reading
// a record the driver has not handed out and still holds.
std::atomic<DWORD_PTR> liveInstances[liveInstanceCapacity];

bool registerInstance(DWORD_PTR id)
{
    for (std::atomic<DWORD_PTR>& slot : liveInstances) {
        DWORD_PTR free = 0;
        if (slot.load(std::memory_order_relaxed) == 0 &&
            slot.compare_exchange_strong(free, id, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

bool isLive(DWORD_PTR id)
{
    for (const std::atomic<DWORD_PTR>& slot : liveInstances)
        if (slot.load(std::memory_order_acquire) == id)
            return true;
    return false;
}

// Frees the id's slot; false when it was not live (a second close).
bool unregisterInstance(DWORD_PTR id)
{
    for (std::atomic<DWORD_PTR>& slot : liveInstances) {
        DWORD_PTR expected = id;
        if (slot.load(std::memory_order_relaxed) == id &&
            slot.compare_exchange_strong(expected, 0, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

// Calls every table procedure with the same arguments, ignoring the results.
void broadcast(DWORD_PTR driverId, HDRVR driverHandle, UINT message, LPARAM lParam1,
               LPARAM lParam2)
{
    for (const CodecProc* proc = codecProcTable; *proc; ++proc)
        (*proc)(driverId, driverHandle, message, lParam1, lParam2);
}
} // namespace

HMODULE moduleHandle = nullptr;

extern "C" KV_ENTRY LRESULT WINAPI DriverProc(DWORD_PTR driverId, HDRVR driverHandle, UINT message,
                                              LPARAM lParam1, LPARAM lParam2)
{
    switch (message) {
    case DRV_LOAD:
        for (const CodecProc* proc = codecProcTable; *proc; ++proc)
            if ((*proc)(driverId, driverHandle, message, lParam1, lParam2) == 0)
                return 0;
        return 1;
    case DRV_ENABLE:
    case DRV_DISABLE:
    case DRV_FREE:
        broadcast(driverId, driverHandle, message, lParam1, lParam2);
        return 1;
    case DRV_OPEN: {
        auto* open = reinterpret_cast<ICOPEN*>(lParam2);
        if (!open)
            return 1;
        for (const CodecProc* proc = codecProcTable; *proc; ++proc) {
            LRESULT created = (*proc)(driverId, driverHandle, message, lParam1, lParam2);
            if (created != 0) {
                auto* instance = reinterpret_cast<CodecInstance*>(created);
                instance->fccType = open->fccType;
                instance->proc = *proc;
                if (registerInstance(DWORD_PTR(created)))
                    return created;
                // Every slot is taken: the instance is closed again, unseen.
                (*proc)(DWORD_PTR(created), driverHandle, DRV_CLOSE, 0, 0);
                open->dwError = ICERR_MEMORY;
                return 0;
            }
        }
        return 0;
    }
    case DRV_CONFIGURE:
    case DRV_INSTALL:
    case DRV_REMOVE:
        return 1;
    case DRV_QUERYCONFIGURE:
        return 0;
    default:
        break;
    }
    // 0 and 1 are the driver manager's identifiers, never an instance.
    if (driverId <= 1)
        return DefDriverProc(driverId, driverHandle, message, lParam1, lParam2);
    // Any other id must be a live instance; a closed or foreign one is not
    // read. A close takes the id out first, so only one close frees it.
    bool live = message == DRV_CLOSE ? unregisterInstance(driverId) : isLive(driverId);
    if (!live)
        return message < DRV_USER ? 0 : ICERR_BADPARAM;
    auto* instance = reinterpret_cast<CodecInstance*>(driverId);
    return instance->proc(driverId, driverHandle, message, lParam1, lParam2);
}

BOOL attachHook(HMODULE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH && !moduleHandle)
        moduleHandle = module;
    return TRUE;
}

#if defined(_WIN32)
// Called by the runtime's start-up code after it has initialised itself.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    return attachHook(module, reason, reserved);
}
#else
// The host library records its own address as the module handle when loaded.
namespace {
__attribute__((constructor)) void hostAttach()
{
    static char moduleAnchor;
    attachHook(reinterpret_cast<HMODULE>(&moduleAnchor), DLL_PROCESS_ATTACH, nullptr);
}
} // namespace
#endif
