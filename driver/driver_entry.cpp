// DriverProc: the thin shell over the codec procedure table. It answers the
// installation messages itself, broadcasts the library-wide ones, creates
// instances at DRV_OPEN and forwards everything else to the instance's owner.
#include "codec_instance.h"

namespace {
// Ends with a null entry.
const CodecProc codecProcTable[] = {codecProc, nullptr};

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
                return created;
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
    if (driverId > 1) {
        auto* instance = reinterpret_cast<CodecInstance*>(driverId);
        if (instance->proc)
            return instance->proc(driverId, driverHandle, message, lParam1, lParam2);
    }
    return DefDriverProc(driverId, driverHandle, message, lParam1, lParam2);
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
