// Every output kvdec was asked for, fed the source's frames in order: each
// one decoded (a bitmap) or held (not decoded), and the audio packets.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "access_copy.h"
#include "encode_pool.h"
#include "options.h"
#include "platform.h"
#include "stream_writer.h"

struct AVFormatContext;
struct AVPacket;

namespace kv::tools {

struct Outputs {
    std::string pngDirectory;
    OutputTarget pngFile; // single-frame input
    bool writesPng = false;
    bool overwrite = false;
    std::vector<std::unique_ptr<StreamWriter>> streams;
    std::vector<std::unique_ptr<AccessCopy>> copies; // MP4, WebM
    // The PNG frames, each compressed and renamed into place on a lane.
    BITMAPINFOHEADER bitmap{}; // RGB
    int pngLevel = kDefaultPngLevel;
    EncodePool png;
    std::vector<std::vector<uint8_t>> pngScratch; // one per lane
    std::deque<EncodeJob*> pngQueue;              // given, in source order
};

// Checks every output named in `options` (an existing file is refused
// unless -y, before anything is written), then opens them for bitmaps
// shaped like `bitmap`; PNG frames take `rgbBitmap`, an RGB bitmap of the
// same frames (the codec's, when `bitmap` is YUY2). `source` (may be
// null) holds the audio to copy. Matroska and PNG frames are encoded on
// `lanes` threads. false with a one-line reason in `error`.
bool openOutputs(Outputs& outputs, const Options& options, const BITMAPINFOHEADER& bitmap,
                 const BITMAPINFOHEADER& rgbBitmap, int rateNumerator, int rateDenominator,
                 const AVFormatContext* source, int lanes, std::string& error);
// The frame as `bitmap` (`bits`) and as the RGB bitmap of openOutputs
// (`rgbBits`).
bool writeDecodedFrame(Outputs& outputs, int64_t index, const BITMAPINFOHEADER& bitmap,
                       const uint8_t* bits, const uint8_t* rgbBits, std::string& error);
bool writeHeldFrame(Outputs& outputs, int64_t index, std::string& error);
bool writeAudio(Outputs& outputs, AVPacket* packet, const AVFormatContext* source, std::string& error);
// Finishes the stream files and commits them.
bool closeOutputs(Outputs& outputs, std::string& error);
// Drops unfinished stream files (frame PNGs already written stay).
void abandonOutputs(Outputs& outputs);

std::string framePngPath(const std::string& directory, int64_t index);

} // namespace kv::tools
