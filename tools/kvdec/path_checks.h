// Checks on the names of kvdec's input and outputs made before anything is
// decoded or written: no output may be the input, and no two outputs may be
// one file.
#pragma once

#include <string>

#include "options.h"

namespace kv::tools {

// false with a one-line reason in `error` when an output is the input (the
// same file through symlinks or hard links, or a frame name in -o DIR) or
// two outputs name one file.
bool checkOutputPaths(const Options& options, std::string& error);

} // namespace kv::tools
