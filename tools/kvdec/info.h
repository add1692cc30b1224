// kvdec --info: the stream's format and what the codec says of it.
#pragma once

#include <string>

#include "codec.h"
#include "input.h"

// Prints the description on stdout; returns 0 when the codec would decode
// the stream, 1 when it refuses it.
int printInfo(const std::string& path, const Input& input, Codec& codec);
