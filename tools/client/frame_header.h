// The size a JPEG frame gives itself, for a stream whose format carries
// none: read from the frame header (SOFn) before the first scan.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv::tools {

// False when the markers before the scan hold no frame header (or one with
// a zero height, to be set by DNL).
bool jpegFrameSize(const uint8_t* data, size_t size, int32_t& width, int32_t& height);

} // namespace kv::tools
