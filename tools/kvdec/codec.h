// The codec, loaded from its shared library and driven through DriverProc
// only, in the order a compression manager uses: load, enable, open, query,
// begin, one decompress per frame, end, close, disable, free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "options.h"
#include "platform.h"

typedef LRESULT (*DriverEntry)(DWORD_PTR, HDRVR, UINT, LPARAM, LPARAM);

// The loaded library; every instance below shares it.
struct CodecLibrary {
    void* library = nullptr;
    DriverEntry entry = nullptr;
    bool loaded = false;
};

// One open instance and its destination bitmap.
struct Codec {
    DriverEntry entry = nullptr;
    DWORD_PTR instance = 0;
    bool begun = false;
    BITMAPINFOHEADER source{};
    BITMAPINFOHEADER destination{};
    std::vector<uint8_t> bits; // the destination bitmap
};

// Loads the library and selects the arithmetic path.
bool loadCodec(CodecLibrary& library, const std::string& libraryPath, ArithmeticPath path,
               std::string& error);
// Opens an instance for decompression.
bool openCodec(Codec& codec, const CodecLibrary& library, std::string& error);

// The codec's answers about an input format, for --info and for refusals.
struct InputVerdict {
    LRESULT inputQuery = 0;   // ICM_DECOMPRESS_QUERY without an output format
    LRESULT proposal = 0;     // ICM_DECOMPRESS_GET_FORMAT's result
    BITMAPINFOHEADER proposed{};
};
InputVerdict askAboutInput(Codec& codec, const BITMAPINFOHEADER& source);

// Negotiates `format` for frames of `source` and begins decompression; false
// with the codec's refusal explained in `error`. `topDown`: the destination's
// first row in memory is the picture's top row (a negative biHeight), as
// GStreamer and planar writers keep frames.
bool beginDecompression(Codec& codec, const BITMAPINFOHEADER& source, OutputFormat format,
                        std::string& error, bool topDown = false);

// Bytes from one row of the destination bitmap to the next: rows padded to 4.
size_t destinationStride(const Codec& codec);

// Sends one frame; the destination bitmap is `into`, else `codec.bits` (`into`
// holds the destination's biSizeImage bytes, rows destinationStride apart).
// Returns false when the codec did not decode it. `checkCount`: a JPEG frame also counts as not
// decoded when the codec's decoded-frame count did not move (the count is the
// process's, so only a lone instance can read it so).
bool decompressFrame(Codec& codec, const uint8_t* data, size_t size, bool checkCount,
                     std::string& error, uint8_t* into = nullptr);

// Why `decompressFrame` did not decode a frame, in words a user can act on:
// for a JPEG frame its markers say why, else `error` does.
std::string frameRefusal(const Codec& codec, const uint8_t* data, size_t size, const std::string& error);

// The stream format the codec is given for frames of a stream: a 40-byte
// header with the stream's size, bit count and tag.
BITMAPINFOHEADER streamFormat(LONG width, LONG height, WORD bitCount, DWORD tag);

// The destination bitmap's rows, the image's top row first: row y starts at
// top + y * step and holds `pixelBytes` bytes of pixels (RGB rows lie
// bottom-up in the bitmap, YUY2 rows top-down; each padded to 4 bytes).
struct BitmapRows {
    const uint8_t* top = nullptr;
    ptrdiff_t step = 0;
    size_t pixelBytes = 0;
    int height = 0;
};
BitmapRows destinationRows(const Codec& codec);

// 'JPG ' or 'XJPG': frames the codec's JPEG decoder takes.
bool isJpegStream(const BITMAPINFOHEADER& source);

// The codec's count of decoded JPEG frames (ICM_GET).
uint32_t decodedFrameCount(Codec& codec);

// Ends and closes, whatever was reached.
void closeCodec(Codec& codec);
// Disables and frees the library (every instance closed first).
void unloadCodec(CodecLibrary& library);

// libkv5820.so in the folder of the running program's executable file
// (symlinks followed), else in `argv0`'s folder.
std::string defaultLibraryPath(const char* argv0);
// For a plug-in: libkv5820.so in the first of `folders` (relative to the
// folder of the shared object that holds `anchor`) that has one, else the
// bare name for the dynamic loader's search path.
std::string libraryNear(const void* anchor, const std::vector<std::string>& folders);
