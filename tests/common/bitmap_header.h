#pragma once
// A BITMAPINFOHEADER as hosts fill one, for the host tests, the benchmarks
// and the Windows test programs alike.

#ifdef _WIN32
#include <windows.h>
#else
#include "platform.h"
#endif

inline BITMAPINFOHEADER bitmapHeader(LONG width, LONG height, WORD bitCount, DWORD compression = BI_RGB,
                                     DWORD sizeImage = 0)
{
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bitCount;
    h.biCompression = compression;
    h.biSizeImage = sizeImage;
    return h;
}
