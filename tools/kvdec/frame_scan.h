// Why the codec refused a JPEG frame, read from the frame's own markers: the
// codec takes baseline frames of three components sampled 4:2:0, of the
// stream's size, with the standard Huffman tables, whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The reason in words a user can act on; call it for a frame the codec
// refused (a frame that passes every check is "damaged entropy-coded data").
std::string explainRefusedFrame(const uint8_t* data, size_t size, int streamWidth, int streamHeight);

// True when the refusal is one the encoder makes for every frame it writes
// (the coding process, the sample precision, the components, the sampling);
// false for damage, a cut, a size or tables of a frame's own.
bool refusalLasts(const uint8_t* data, size_t size);
