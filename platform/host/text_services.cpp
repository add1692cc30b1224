#include "text_services.h"

#include <cstdarg>
#include <cstdio>

extern "C" int WINAPIV wsprintfA(LPSTR buffer, LPCSTR format, ...)
{
    // The platform's formatter writes at most 1024 characters and its terminator.
    va_list arguments;
    va_start(arguments, format);
    int written = std::vsnprintf(buffer, 1025, format, arguments);
    va_end(arguments);
    return written > 1024 ? 1024 : written;
}

extern "C" int WINAPI WideCharToMultiByte(UINT, DWORD, const WCHAR* wide, int wideCount, LPSTR multiByte,
                                          int multiByteCount, LPCSTR defaultChar, BOOL* usedDefaultChar)
{
    if (!wide || wideCount == 0 || multiByteCount < 0 || (multiByteCount > 0 && !multiByte))
        return 0;
    if (wideCount < 0) { // the whole string with its terminator
        wideCount = 0;
        while (wide[wideCount++] != 0) {
        }
    }
    if (multiByteCount == 0) // the size the conversion needs
        return wideCount;
    if (multiByteCount < wideCount)
        return 0; // too small a buffer: the platform reports it and the result is unusable
    char substitute = defaultChar ? *defaultChar : '?';
    BOOL substituted = FALSE;
    for (int i = 0; i < wideCount; ++i) {
        if (wide[i] < 0x80) {
            multiByte[i] = char(wide[i]);
        } else {
            multiByte[i] = substitute;
            substituted = TRUE;
        }
    }
    if (usedDefaultChar)
        *usedDefaultChar = substituted;
    return wideCount;
}
