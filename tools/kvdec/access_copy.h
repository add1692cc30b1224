// An access copy: a file anyone can open, share or put on a web page, made
// beside the lossless master from the same decode. MP4 holds H.264
// (libx264) and AAC; WebM holds VP9 (libvpx) and Opus. Both are 4:2:0,
// BT.601 limited range, tagged so in the stream and the container.
//
// The frame rate stays the clip's and every source frame is a frame of the
// copy: a frame not decoded repeats the one before it (frames before the
// first decoded one repeat that one), as in Y4M, so the copy is constant
// rate and as long as the clip.
//
// The video is coded in key-frame intervals of two seconds, each interval
// by an encoder of its own (one thread, opened afresh) on the encode lanes,
// and the intervals are muxed in order: the bytes do not depend on --jobs.
// MP4 to a file has its index at the front (faststart); to a pipe it is
// fragmented (an empty index first, a fragment at every key frame). WebM
// goes to a pipe as it is, without its seek index.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "access_audio.h"
#include "encode_pool.h"
#include "output_file.h"
#include "platform.h"

struct AVFormatContext;
struct AVPacket;

namespace kv::tools {

enum class AccessForm { mp4, webm };
const char* accessFormName(AccessForm form);

// The encoder's settings; the defaults were measured (docs/access-copies.md).
struct AccessSettings {
    int crf = -1;       // -1: the form's default
    std::string preset; // x264's preset names; "": the form's default
};
constexpr int kDefaultMp4Crf = 18;
constexpr const char* kDefaultMp4Preset = "fast";
constexpr int kDefaultWebmCrf = 28;
// The x264 presets --preset takes; VP9 maps each to a speed of its own.
bool knownPreset(const std::string& preset);

struct AccessCopy {
    AccessForm form = AccessForm::mp4;
    OutputTarget target;
    AVFormatContext* context = nullptr;
    AccessSettings settings;
    int width = 0, height = 0; // the coded picture (even for H.264)
    int pictureWidth = 0, pictureHeight = 0;
    int rateNumerator = 25, rateDenominator = 1;
    int sampleAspectNum = 1, sampleAspectDen = 1;
    int interval = 50;     // frames in a key-frame interval
    size_t frameBytes = 0; // one 4:2:0 picture, planes end to end
    // The interval being gathered, and the last picture (held frames repeat it).
    std::vector<uint8_t> gathered;
    int64_t gatheredStart = 0;
    int gatheredFrames = 0;
    std::vector<uint8_t> last;
    bool havePicture = false;
    int64_t owed = 0; // frames before the first decoded one
    EncodePool lanes;
    // What waits its turn for the muxer, in the order it came: an interval
    // being coded, or a coded audio packet.
    struct Queued {
        EncodeJob* job = nullptr;
        AVPacket* audio = nullptr;
    };
    std::deque<Queued> queue;
    std::vector<AudioTrack> audio;
    std::vector<AVPacket*> coded; // audio packets just made
    AVPacket* packet = nullptr;
};

// Opens `target` for pictures shaped like `bitmap`; `source` (may be null)
// gives the sound and the aspect ratio. false with a one-line reason.
bool openAccessCopy(AccessCopy& copy, AccessForm form, const OutputTarget& target,
                    const BITMAPINFOHEADER& bitmap, int rateNumerator, int rateDenominator,
                    const AVFormatContext* source, int lanes, const AccessSettings& settings,
                    std::string& error);
bool accessDecoded(AccessCopy& copy, int64_t index, const BITMAPINFOHEADER& bitmap, const uint8_t* bits,
                   std::string& error);
bool accessHeld(AccessCopy& copy, int64_t index, std::string& error);
bool accessAudio(AccessCopy& copy, const AVPacket* packet, std::string& error);
bool closeAccessCopy(AccessCopy& copy, std::string& error);
void abandonAccessCopy(AccessCopy& copy);

} // namespace kv::tools
