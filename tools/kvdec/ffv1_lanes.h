// FFV1 frames encoded on several lanes at once, on a few encoder contexts
// opened with the same settings. Every frame is a key frame and each context
// starts every frame from the same state, so a frame's bytes do not depend on
// the context that coded it nor on the frames before: the file is the same
// for any number of lanes and contexts.
//
// Each context keeps a zeroed worst-case packet (37 * 4 bytes a pixel, 48 MB
// at 640x480) for its whole life, whatever the frames need, and takes no
// buffer of ours. So from 8 lanes on, the lanes share fewer contexts (three
// for four), and the slices of a frame are coded on whichever lanes are free
// (the context's `execute`): a lane fills its picture, waits for a context
// and meanwhile codes slices of the frames in the others.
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

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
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

// A lane's picture, filled before it waits for a context.
struct Ffv1Lane {
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    AVMD5* md5 = nullptr;
    std::vector<uint8_t> scratch;
};

// The slices of one frame.
struct SliceGroup {
    int left = 0; // not yet coded
};

// One call of the coder's slice function, for any lane to run.
struct SliceTask {
    int (*work)(AVCodecContext*, void*) = nullptr;
    AVCodecContext* context = nullptr;
    void* argument = nullptr;
    int* result = nullptr;
    SliceGroup* group = nullptr;
};

// The contexts and the slices waiting for a lane, under one lock.
struct SliceBoard {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<AVCodecContext*> idle; // contexts no lane holds
    std::vector<int64_t> waiting;      // frames whose lanes wait for a context
    std::deque<SliceTask> tasks;
};

struct Ffv1Lanes {
    BITMAPINFOHEADER bitmap{};
    bool digests = false; // each job's picture MD5, in FFmpeg's rawvideo layout
    std::vector<AVCodecContext*> encoders;
    std::vector<Ffv1Lane> lanes;
    SliceBoard board;
    EncodePool pool;
};

// Opens `count` lanes (and their encoders) for frames shaped like
// `bitmap` in `format` (an AVPixelFormat), and describes the stream in
// `parameters`.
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
