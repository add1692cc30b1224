// Every output kvdec was asked for, fed one decoded bitmap at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "avi_writer.h"
#include "options.h"
#include "platform.h"
#include "y4m_writer.h"

struct Outputs {
    std::string pngDirectory;
    std::string pngFile;
    bool y4m = false;
    bool avi = false;
    Y4mWriter y4mWriter;
    AviWriter aviWriter;
    std::vector<uint8_t> scratch; // reused for every frame
};

// Checks and opens the outputs named in `options` for bitmaps shaped like
// `bitmap`; false with a one-line reason in `error`.
bool openOutputs(Outputs& outputs, const Options& options, const BITMAPINFOHEADER& bitmap,
                 int rateNumerator, int rateDenominator, std::string& error);
bool writeOutputs(Outputs& outputs, int64_t index, const BITMAPINFOHEADER& bitmap,
                  const uint8_t* bits, std::string& error);
// Finishes the stream files and renames them into place.
bool closeOutputs(Outputs& outputs, std::string& error);
// Drops unfinished stream files (frame PNGs already written stay).
void abandonOutputs(Outputs& outputs);

std::string framePngPath(const std::string& directory, int64_t index);
