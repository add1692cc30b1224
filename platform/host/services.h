// Host stand-ins for the few platform services the codec calls. They behave
// like the platform's for what the codec relies on; their test hooks are in
// test_hooks.h.
#pragma once

#include "win_types.h"

extern "C" {
LRESULT WINAPI DefDriverProc(DWORD_PTR driverId, HDRVR driverHandle, UINT message, LPARAM lParam1,
                             LPARAM lParam2);
HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL WINAPI LocalFree(HLOCAL memory);
}
