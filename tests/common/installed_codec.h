#pragma once
// The Windows test programs' start: the codec installed as a driver by its
// file and opened for decompression through the compression manager.

#include <windows.h>
#include <vfw.h>

constexpr DWORD handler = mmioFOURCC('K', 'P', '2', '2');

inline bool installCodec(const char* dll)
{
    return ICInstall(ICTYPE_VIDEO, handler, LPARAM(dll), nullptr, ICINSTALL_DRIVER) != FALSE;
}

inline HIC openCodec() { return ICOpen(ICTYPE_VIDEO, handler, ICMODE_DECOMPRESS); }
