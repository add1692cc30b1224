#include "about_box.h"

#include "codec_identity.h"

void showAboutBox(HWND owner)
{
    // The names are kept as 16-bit text; the box shows ANSI text.
    char text[68] = {};
    char caption[22] = {};
    WideCharToMultiByte(CP_ACP, 0, codecDescription, -1, text, sizeof text, nullptr, nullptr);
    WideCharToMultiByte(CP_ACP, 0, codecShortName, -1, caption, sizeof caption, nullptr, nullptr);
    MessageBoxA(owner, text, caption, MB_ICONINFORMATION);
}
