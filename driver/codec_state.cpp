// The codec's identity (ICM_GETINFO and the about box) and the state record
// the host reads, stores and hands back.
#include <cstring>

#include "codec_instance.h"

namespace kv::driver {

#if defined(_WIN32)
#define KV_WIDE(s) L##s
#else
#define KV_WIDE(s) u##s
#endif

namespace {
constexpr CodecState defaultState = {codecTag, 2, 0};

// The names, kept as 16-bit strings.
const WCHAR codecDescription[34] = KV_WIDE("Korvane 32-bit V5820 Decompressor");
const WCHAR codecShortName[11] = KV_WIDE("KV5820.DLL");
} // namespace

LRESULT getState(const CodecInstance* instance, void* buffer, DWORD size)
{
    if (!buffer || size == 0)
        return sizeof(CodecState);
    if (size < sizeof(CodecState))
        return 0;
    std::memcpy(buffer, &instance->state, sizeof(CodecState));
    return sizeof(CodecState);
}

LRESULT setState(CodecInstance* instance, const void* state, DWORD size)
{
    if (!state) {
        instance->state = defaultState;
        return sizeof(CodecState);
    }
    // The size is looked at before the tag so that a short record is never
    // read past its end; both refusals give the same answer.
    if (size < sizeof(CodecState))
        return 0;
    CodecState incoming;
    std::memcpy(&incoming, state, sizeof(CodecState));
    if (incoming.tag != codecTag)
        return 0;
    instance->state = incoming; // the settings are kept as they come
    return sizeof(CodecState);
}

LRESULT getInfo(ICINFO* info, DWORD size)
{
    if (!info)
        return sizeof(ICINFO);
    if (size < sizeof(ICINFO))
        return 0;
    info->dwSize = sizeof(ICINFO);
    info->fccType = videoType;
    info->fccHandler = codecTag;
    info->dwFlags = 0;
    info->dwVersion = 0x00040000;
    info->dwVersionICM = ICVERSION;
    // Each string with its terminator; the characters after it are left alone.
    std::memcpy(info->szDescription, codecDescription, sizeof(codecDescription));
    std::memcpy(info->szName, codecShortName, sizeof(codecShortName));
    std::memcpy(info->szDriver, codecShortName, sizeof(codecShortName));
    return sizeof(ICINFO);
}

void showAboutBox(HWND owner)
{
    // The names are kept as 16-bit text; the box shows ANSI text.
    char text[68] = {};
    char caption[22] = {};
    WideCharToMultiByte(CP_ACP, 0, codecDescription, -1, text, sizeof text, nullptr, nullptr);
    WideCharToMultiByte(CP_ACP, 0, codecShortName, -1, caption, sizeof caption, nullptr, nullptr);
    MessageBoxA(owner, text, caption, MB_ICONINFORMATION);
}

} // namespace kv::driver
