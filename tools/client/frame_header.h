// The size a JPEG frame gives itself, for a stream whose format carries
// none: read from the frame header (SOFn) before the first scan, the height
// of a frame header that leaves it to DNL from the DNL segment that ends
// the first scan.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv::tools {

// False when the markers before the scan hold no frame header, or one with
// a zero width, or a zero height that no DNL segment after the first scan
// gives.
bool jpegFrameSize(const uint8_t* data, size_t size, int32_t& width, int32_t& height);

} // namespace kv::tools
