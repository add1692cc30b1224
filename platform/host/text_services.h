// Host stand-ins for the two text services of the dialog and the about box:
// formatting into a small buffer and converting 16-bit text to the ANSI code
// page (here ASCII; any other character becomes the default character '?').
#pragma once

#include "win_types.h"

#define WINAPIV
#define CP_ACP 0

extern "C" {
int WINAPIV wsprintfA(LPSTR buffer, LPCSTR format, ...);
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* wide, int wideCount,
                               LPSTR multiByte, int multiByteCount, LPCSTR defaultChar,
                               BOOL* usedDefaultChar);
}
