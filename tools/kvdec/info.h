// kvdec --info: the stream's format, what the codec says of it, and whether
// its first frames decode.
#pragma once

#include <string>

#include "client/library.h"
#include "input.h"

namespace kv::tools {

// Prints the description on stdout; returns 0 when the codec decodes the
// stream (or some of its first frames), 1 when it refuses it or every frame
// tried.
int printInfo(const std::string& path, Input& input, const CodecLibrary& library);

} // namespace kv::tools
