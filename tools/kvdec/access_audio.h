// A clip's sound re-encoded for an access copy: PCM or ADPCM decoded,
// resampled where the encoder needs it (Opus always runs at 48 kHz; AAC
// keeps the clip's rate where it has one, else 48 kHz) and coded in AAC or
// Opus. The first sample keeps the time the clip gives it, and samples are
// counted from there, so the sound stays in step with the picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AVAudioFifo;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;

namespace kv::tools {

enum class AudioCodec { aac, opus };

struct AudioTrack {
    int sourceIndex = -1; // the source's stream
    int outputIndex = -1; // the copy's stream
    AVCodecContext* decoder = nullptr;
    AVCodecContext* encoder = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* decoded = nullptr;
    AVFrame* chunk = nullptr; // one encoder frame
    AVPacket* packet = nullptr;
    int64_t nextPts = INT64_MIN; // in the encoder's samples; set by the first decoded frame
};

// Opens the decoder for `source` and an encoder for `codec`, and describes
// the coded stream in `output`. false with `error`.
bool openAudioTrack(AudioTrack& track, AudioCodec codec, const AVStream* source, AVStream* output,
                    bool globalHeader, std::string& error);
// One source packet in (null: the end); every coded packet that is ready is
// appended to `coded` (owned by the caller), time stamps in `output`'s time base.
bool encodeAudio(AudioTrack& track, const AVPacket* packet, const AVStream* output,
                 std::vector<AVPacket*>& coded, std::string& error);
void closeAudioTrack(AudioTrack& track);

} // namespace kv::tools
