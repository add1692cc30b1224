// Writes an AVI file with one video stream through libavformat, one chunk per
// frame, under a temporary name until finished.
#pragma once

#include <cstdint>
#include <string>

struct AVFormatContext;

struct AviStreamFormat {
    int width = 0;
    int height = 0;        // as stored: negative for a top-down RGB stream
    uint32_t tag = 0;      // biCompression: 0 for uncompressed RGB
    int bitCount = 0;      // biBitCount
    int rateNumerator = 25;
    int rateDenominator = 1;
};

struct AviWriter {
    AVFormatContext* context = nullptr;
    std::string finalPath;
    std::string tempPath;
    int64_t framesWritten = 0;
};

// false with a message in `error` when the file cannot be created.
bool openAvi(AviWriter& writer, const std::string& path, const AviStreamFormat& format,
             std::string& error);
// Writes frame number `index` (frames not written are left empty in the
// stream's timing).
bool writeAviFrame(AviWriter& writer, int64_t index, const uint8_t* data, size_t size,
                   std::string& error);
// Finishes the index and renames the file into place.
bool closeAvi(AviWriter& writer, std::string& error);
// Drops the unfinished file.
void abandonAvi(AviWriter& writer);
