#pragma once
// The codec's format tags, for the driver and for the host tools' client
// (tools/client/), which must name the same ones.

#include "convert/destination.h" // yuy2Tag
#include "platform.h"

namespace kv::driver {

// The handler the codec answers to, and the tag of its state record.
constexpr DWORD codecTag = mmioFOURCC('K', 'P', '2', '2');

// Frames the JPEG decoder takes.
constexpr DWORD jpegTag = mmioFOURCC('J', 'P', 'G', ' ');
constexpr DWORD xjpegTag = mmioFOURCC('X', 'J', 'P', 'G');

// Input tags the query accepts; only 'JPG ', 'XJPG' and 'YUY2' have a conversion.
inline constexpr DWORD acceptedTags[] = {
    codecTag,
    mmioFOURCC('K', 'P', '2', '0'),
    mmioFOURCC('K', 'U', '2', '2'),
    mmioFOURCC('K', 'Y', 'U', 'V'),
    jpegTag,
    xjpegTag,
    convert::yuy2Tag,
    mmioFOURCC('K', 'U', '2', '0'),
};

} // namespace kv::driver
