// One codec instance, driven through DriverProc only, in the order a
// compression manager uses: open, query, begin, one decompress per frame,
// end, close (the library's load and free: library.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "client/bitmap.h"
#include "client/formats.h"
#include "client/library.h"
#include "platform.h"

namespace kv::tools {

// One open instance and its destination bitmap.
struct Codec {
    DriverEntry entry = nullptr;
    Kv5820FrameReportProc frameReport = nullptr;
    DWORD_PTR instance = 0;
    bool begun = false;
    BITMAPINFOHEADER source{};
    BITMAPINFOHEADER destination{};
    std::vector<uint8_t> bits; // the destination bitmap
};

// Opens an instance for decompression on the library's arithmetic path.
bool openCodec(Codec& codec, const CodecLibrary& library, std::string& error);

// The codec's answers about an input format, for --info and for refusals.
struct InputVerdict {
    LRESULT inputQuery = 0; // ICM_DECOMPRESS_QUERY without an output format
    LRESULT proposal = 0;   // ICM_DECOMPRESS_GET_FORMAT's result
    BITMAPINFOHEADER proposed{};
};
InputVerdict askAboutInput(Codec& codec, const BITMAPINFOHEADER& source);

// Negotiates `format` for frames of `source` and begins decompression; false
// with the codec's refusal explained in `error`. `topDown`: the destination's
// first row in memory is the picture's top row (a negative biHeight), as
// GStreamer and planar writers keep frames. Runs under processLock and
// leaves the YUY2 switch off for whoever negotiates next: frames go by
// their destination's format.
bool beginDecompression(Codec& codec, const BITMAPINFOHEADER& source, OutputFormat format,
                        std::string& error, bool topDown = false);
// Ends decompression; the next stream begins again.
void endDecompression(Codec& codec);

// Bytes from one row of the destination bitmap to the next.
size_t destinationStride(const Codec& codec);
// The destination bitmap's rows in `codec.bits`, the image's top row first.
BitmapRows destinationRows(const Codec& codec);

// What became of one frame sent to the codec, in words a user can act on
// (frame_reason.h).
struct FrameResult {
    bool decoded = false;
    // Why not: for a JPEG frame the decoder took, the decoder's outcome; else
    // the client's or the codec's own answer. Empty once decoded.
    std::string reason;
    bool lasts = false; // a refusal every frame of its encoder gets (refusalLasts)
    // Of a decoded frame, what it left as the frame buffer held it
    // (explainPartialFrame); empty for a frame that wrote every sample.
    std::string partial;
};

// Sends one frame; the destination bitmap is `into`, else `codec.bits` (`into`
// holds the destination's biSizeImage bytes, rows destinationStride apart).
// `checkCount`: a JPEG frame also counts as not decoded when the codec's
// decoded-frame count did not move (the count is the process's, so only a
// lone instance can read it so).
FrameResult decompressFrame(Codec& codec, const uint8_t* data, size_t size, bool checkCount,
                            uint8_t* into = nullptr);

// The codec's count of decoded JPEG frames (ICM_GET).
uint32_t decodedFrameCount(Codec& codec);

// Ends and closes, whatever was reached.
void closeCodec(Codec& codec);

} // namespace kv::tools
