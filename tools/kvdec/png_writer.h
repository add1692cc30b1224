// One 8-bit RGB PNG file, written to its target (a temporary name renamed
// when complete, or in place).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output_file.h"

namespace kv::tools {

// `level`: zlib's compression level, 0 to 9.
bool writePng(const OutputTarget& target, int width, int height, const std::vector<uint8_t>& rgb,
              int level, std::string& error);

} // namespace kv::tools
