// The codec, loaded from its shared library and driven through DriverProc
// only, in the order a compression manager uses: load, enable, open, query,
// begin, one decompress per frame, end, close, disable, free.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "options.h"
#include "platform.h"

typedef LRESULT (*DriverEntry)(DWORD_PTR, HDRVR, UINT, LPARAM, LPARAM);

struct Codec {
    void* library = nullptr;
    DriverEntry entry = nullptr;
    bool loaded = false;
    DWORD_PTR instance = 0;
    bool begun = false;
    BITMAPINFOHEADER source{};
    BITMAPINFOHEADER destination{};
    std::vector<uint8_t> bits; // the destination bitmap
};

// Loads the library, selects the arithmetic path and opens an instance.
bool startCodec(Codec& codec, const std::string& libraryPath, ArithmeticPath path,
                std::string& error);

// The codec's answers about an input format, for --info and for refusals.
struct InputVerdict {
    LRESULT inputQuery = 0;   // ICM_DECOMPRESS_QUERY without an output format
    LRESULT proposal = 0;     // ICM_DECOMPRESS_GET_FORMAT's result
    BITMAPINFOHEADER proposed{};
};
InputVerdict askAboutInput(Codec& codec, const BITMAPINFOHEADER& source);

// Negotiates `format` for frames of `source` and begins decompression; false
// with the codec's refusal explained in `error`.
bool beginDecompression(Codec& codec, const BITMAPINFOHEADER& source, OutputFormat format,
                        std::string& error);

// Sends one frame; the destination bitmap is `codec.bits`. Returns false when
// the codec did not decode it (JPEG frames: the decoded-frame count did not move).
bool decompressFrame(Codec& codec, const uint8_t* data, size_t size, std::string& error);

// The codec's count of decoded JPEG frames (ICM_GET).
uint32_t decodedFrameCount(Codec& codec);

// Ends, closes and frees, whatever was reached.
void stopCodec(Codec& codec);

// The library beside the running program.
std::string defaultLibraryPath(const char* argv0);
