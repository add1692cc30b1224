// What every case of the Wine host program shares.
#pragma once

#include <windows.h>
#include <vfw.h>

#include "host_check.h"

constexpr DWORD handler = mmioFOURCC('K', 'P', '2', '2');
extern char dllPath[MAX_PATH];
// Where the JPEG fixtures are.
extern char dataDirectory[MAX_PATH];

// Opens the installed codec for decompression through the compression manager.
HIC openCodec();

inline BITMAPINFOHEADER bitmapHeader(LONG w, LONG h, WORD bits, DWORD compression)
{
    BITMAPINFOHEADER b{};
    b.biSize = sizeof b;
    b.biWidth = w;
    b.biHeight = h;
    b.biPlanes = 1;
    b.biBitCount = bits;
    b.biCompression = compression;
    return b;
}

extern const hostcheck::Case yuy2Cases[];
extern const int yuy2CaseCount;
extern const hostcheck::Case jpegCases[];
extern const int jpegCaseCount;
extern const hostcheck::Case resourceCases[];
extern const int resourceCaseCount;
