#include "codec_state.h"

#include <cstring>

#include "codec_identity.h"

namespace {
constexpr CodecState defaultState = {codecTag, 2, 0};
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
