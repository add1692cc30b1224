// FFV1 frames encoded on several encoder contexts at once, all opened with
// the same settings. Every frame is a key frame and each context starts
// every frame from the same state, so a frame's bytes do not depend on the
// context that coded it nor on the frames before: the file is the same for
// any number of lanes.
//
// The settings, measured on kvdec's own 640x480 frames, one thread, Golomb-Rice
// against the range coder (4 slices): a clean test pattern, RGB 8.84 against
// 8.79 MB for 200 frames, YUY2 planes 8.06 against 8.63 MB; the same with
// capture noise, RGB 6.36 against 6.03 MB, YUY2 20.3 against 20.1 MB for 100
// frames; the range coder takes about 1.5 times as long. Kept: version 3
// with a CRC in each slice (damage is found and confined to a slice), the
// range coder with its default state table (smaller on noisy captures, the
// form archives keep; a custom table only pays with two passes), 4 slices
// (16 code 2 to 4% larger; the speed comes from frames in parallel, not
// slices), the small context model (the large one was larger and slower).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "encode_pool.h"
#include "platform.h"

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVMD5;
struct AVPacket;

namespace kv::tools {

struct Ffv1Lane {
    AVCodecContext* encoder = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    AVMD5* md5 = nullptr;
    std::vector<uint8_t> scratch;
};

struct Ffv1Lanes {
    BITMAPINFOHEADER bitmap{};
    bool digests = false; // each job's picture MD5, in FFmpeg's rawvideo layout
    std::vector<Ffv1Lane> lanes;
    EncodePool pool;
};

// Opens `count` encoders for frames shaped like `bitmap` in `format` (an
// AVPixelFormat), and describes the stream in `parameters`.
// `digests`: each job also gets its picture's MD5.
bool openFfv1Lanes(Ffv1Lanes& lanes, int count, bool digests, const BITMAPINFOHEADER& bitmap, int format,
                   int rateNumerator, int rateDenominator, bool globalHeader,
                   AVCodecParameters* parameters, std::string& error);
void closeFfv1Lanes(Ffv1Lanes& lanes);

// The decoded bitmap into `frame`'s planes (BGR0, or YUV 4:2:2 / 4:4:4).
bool fillPlanes(AVFrame* frame, const BITMAPINFOHEADER& bitmap, const uint8_t* bits,
                std::vector<uint8_t>& scratch, std::string& error);
// Planes laid end to end (as bitmapToYuvPlanes makes them) into `frame`,
// which must be writable.
void copyYuvPlanes(AVFrame* frame, const uint8_t* planes);

} // namespace kv::tools
