// A YUV4MPEG2 stream file (4:2:2 for YUY2 output, 4:4:4 for RGB output),
// under a temporary name until finished.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output_file.h"

struct Y4mWriter {
    PendingFile file;
};

bool openY4m(Y4mWriter& writer, const std::string& path, int width, int height, bool chroma422,
             int rateNumerator, int rateDenominator, std::string& error);
bool writeY4mFrame(Y4mWriter& writer, const std::vector<uint8_t>& planes, std::string& error);
bool closeY4m(Y4mWriter& writer, std::string& error);
void abandonY4m(Y4mWriter& writer);
