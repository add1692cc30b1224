/*
 * Turns one source sound stream into AAC or Opus packets through a decoder, a resampler, a sample
 * FIFO and an encoder, all held in an AudioTrack. openAudioTrack builds this chain and describes
 * the coded stream; encodeAudio then pushes one packet at a time through it. The FIFO stands
 * between resampler and encoder because decoded frames and encoder frames need not match in
 * length. A null packet must come last, since it empties the stages in turn. closeAudioTrack also
 * frees a chain that openAudioTrack left half built.
 */
#include "access_audio.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "common/av_error.h"

namespace kv::tools {

namespace {
bool failWith(std::string& error, int code)
{
    error = avError(code);
    return false;
}

// The encoder's rate for a clip at `rate`: Opus codes 48 kHz; AAC the
// clip's rate when it is one of its own, else 48 kHz.
int codedRate(const AVCodec* codec, int rate)
{
    if (codec->id == AV_CODEC_ID_OPUS || !codec->supported_samplerates)
        return 48000;
    // The list ends with a 0. For AAC, a clip at 44100 finds its own rate and keeps it; one at
    // 22255 matches no entry and goes to 48000.
    for (const int* r = codec->supported_samplerates; *r; ++r)
        if (*r == rate)
            return rate;
    return 48000;
}

// Every coded packet the encoder has ready, into `coded`.
bool drainAudio(AudioTrack& t, const AVStream* output, std::vector<AVPacket*>& coded, std::string& error)
{
    for (;;) {
        int r = avcodec_receive_packet(t.encoder, t.packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0)
            return failWith(error, r);
        AVPacket* copy = av_packet_alloc();
        if (!copy) {
            error = "out of memory";
            return false;
        }
        // Moves the data out of t.packet, which is blank again for the next receive. Stream index
        // and time stamps are set here, as the encoder knows nothing of the container.
        av_packet_move_ref(copy, t.packet);
        copy->stream_index = t.outputIndex;
        av_packet_rescale_ts(copy, t.encoder->time_base, output->time_base);
        coded.push_back(copy);
    }
}

// Encoder frames from the FIFO: whole ones, and with `end` the rest.
bool encodeChunks(AudioTrack& t, bool end, const AVStream* output, std::vector<AVPacket*>& coded,
                  std::string& error)
{
    const int size = t.encoder->frame_size > 0 ? t.encoder->frame_size : 1024;
    while (av_audio_fifo_size(t.fifo) >= size || (end && av_audio_fifo_size(t.fifo) > 0)) {
        // With size 1024 and 2348 samples in the FIFO, two chunks of 1024 go out at once; the
        // other 300 wait for more sound or for `end`.
        int n = std::min(size, av_audio_fifo_size(t.fifo));
        // The encoder may still hold the last chunk's samples, so each pass drops our reference
        // and gets a new buffer.
        av_frame_unref(t.chunk);
        t.chunk->format = t.encoder->sample_fmt;
        t.chunk->sample_rate = t.encoder->sample_rate;
        av_channel_layout_copy(&t.chunk->ch_layout, &t.encoder->ch_layout);
        // An encoder that takes only whole frames gets the last one padded with silence.
        const bool whole = !(t.encoder->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) &&
                           !(t.encoder->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
        t.chunk->nb_samples = whole ? size : n;
        int r = av_frame_get_buffer(t.chunk, 0);
        if (r < 0)
            return failWith(error, r);
        // Silence covers the whole chunk first; the read below then puts the n real samples over
        // its start.
        if (whole && n < size)
            av_samples_set_silence(t.chunk->extended_data, 0, size, t.chunk->ch_layout.nb_channels,
                                   AVSampleFormat(t.chunk->format));
        if (av_audio_fifo_read(t.fifo, reinterpret_cast<void**>(t.chunk->extended_data), n) != n) {
            error = "the sound's buffer gave fewer samples than it held";
            return false;
        }
        t.chunk->pts = t.nextPts;
        // Counts real samples, not the padding, so chunks starting from 0 are stamped 0, 1024,
        // 2048.
        t.nextPts += n;
        if ((r = avcodec_send_frame(t.encoder, t.chunk)) < 0)
            return failWith(error, r);
        // Drained after each frame, as an encoder with packets waiting may refuse the next one
        // with EAGAIN.
        if (!drainAudio(t, output, coded, error))
            return false;
    }
    return true;
}

// Resamples `in` (null: the resampler's last samples) into the FIFO.
bool resampleInto(AudioTrack& t, const AVFrame* in, std::string& error)
{
    const int inSamples = in ? in->nb_samples : 0;
    // An upper bound that also counts what the resampler still holds from earlier calls.
    int room = swr_get_out_samples(t.resampler, inSamples);
    if (room <= 0)
        return true;
    uint8_t** planes = nullptr;
    // One block holds the samples of all channels and `planes` is an array of pointers into it,
    // hence two frees at the end: the block through planes[0], then the array.
    int r = av_samples_alloc_array_and_samples(&planes, nullptr, t.encoder->ch_layout.nb_channels, room,
                                               t.encoder->sample_fmt, 0);
    if (r < 0)
        return failWith(error, r);
    int got = swr_convert(t.resampler, planes, room,
                          in ? const_cast<const uint8_t**>(in->extended_data) : nullptr, inSamples);
    bool ok = got >= 0 || failWith(error, got);
    // The FIFO grows when it has to, so a short write means that growing failed.
    if (ok && got > 0 && av_audio_fifo_write(t.fifo, reinterpret_cast<void**>(planes), got) < got) {
        error = "out of memory";
        ok = false;
    }
    av_freep(&planes[0]);
    av_freep(&planes);
    return ok;
}
} // namespace

bool openAudioTrack(AudioTrack& t, AudioCodec codec, const AVStream* source, AVStream* output,
                    bool globalHeader, std::string& error)
{
    t.sourceIndex = source->index;
    t.outputIndex = output->index;
    const AVCodec* decoder = avcodec_find_decoder(source->codecpar->codec_id);
    if (!decoder) {
        error = std::string("no decoder for the sound (") +
                avcodec_get_name(source->codecpar->codec_id) + ")";
        return false;
    }
    // libopus is asked for by name, since FFmpeg also has an Opus encoder of its own that a search
    // by id could return.
    const AVCodec* encoder = codec == AudioCodec::aac ? avcodec_find_encoder(AV_CODEC_ID_AAC)
                                                      : avcodec_find_encoder_by_name("libopus");
    if (!encoder) {
        error = codec == AudioCodec::aac ? "this FFmpeg has no AAC encoder"
                                         : "this FFmpeg has no libopus";
        return false;
    }
    t.decoder = avcodec_alloc_context3(decoder);
    t.encoder = avcodec_alloc_context3(encoder);
    t.decoded = av_frame_alloc();
    t.chunk = av_frame_alloc();
    t.packet = av_packet_alloc();
    if (!t.decoder || !t.encoder || !t.decoded || !t.chunk || !t.packet) {
        error = "out of memory";
        return false;
    }
    int r = avcodec_parameters_to_context(t.decoder, source->codecpar);
    t.decoder->pkt_timebase = source->time_base;
    if (r < 0 || (r = avcodec_open2(t.decoder, decoder, nullptr)) < 0)
        return failWith(error, r);
    const int inRate = t.decoder->sample_rate;
    // Mono stays mono; anything above stereo is mixed down by the resampler, so 6 channels give 2.
    const int channels = std::clamp(t.decoder->ch_layout.nb_channels, 1, 2);
    if (inRate <= 0) {
        error = "the sound has no sample rate";
        return false;
    }
    AVCodecContext* e = t.encoder;
    e->sample_rate = codedRate(encoder, inRate);
    av_channel_layout_default(&e->ch_layout, channels);
    e->sample_fmt = encoder->sample_fmts[0];
    for (const AVSampleFormat* f = encoder->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT) {
            e->sample_fmt = *f;
            break;
        }
    // AAC: 64 kb/s a channel, below its ceiling at low rates (6 bits a sample);
    // Opus: 48 kb/s a channel.
    e->bit_rate = codec == AudioCodec::aac
                      ? channels * std::min<int64_t>(64000, 3 * int64_t(e->sample_rate))
                      : channels * 48000;
    e->time_base = AVRational{1, e->sample_rate};
    e->flags |= AV_CODEC_FLAG_BITEXACT;
    if (globalHeader)
        e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((r = avcodec_open2(e, encoder, nullptr)) < 0)
        return failWith(error, r);
    // The encoder's extradata and frame size are filled in by opening it, so this comes after
    // avcodec_open2.
    if ((r = avcodec_parameters_from_context(output->codecpar, e)) < 0)
        return failWith(error, r);
    output->time_base = e->time_base;
    // A source may give a channel count without a layout; the default layout for that count then
    // stands in. The resampler keeps its own copy, so this one is released right after.
    AVChannelLayout inLayout{};
    if (t.decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inLayout, t.decoder->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&inLayout, &t.decoder->ch_layout);
    r = swr_alloc_set_opts2(&t.resampler, &e->ch_layout, e->sample_fmt, e->sample_rate, &inLayout,
                            t.decoder->sample_fmt, inRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (r < 0 || (r = swr_init(t.resampler)) < 0)
        return failWith(error, r);
    t.fifo = av_audio_fifo_alloc(e->sample_fmt, channels, 4096);
    if (!t.fifo) {
        error = "out of memory";
        return false;
    }
    return true;
}

bool encodeAudio(AudioTrack& t, const AVPacket* packet, const AVStream* output,
                 std::vector<AVPacket*>& coded, std::string& error)
{
    int r = avcodec_send_packet(t.decoder, packet);
    if (r < 0 && r != AVERROR_EOF)
        return failWith(error, r);
    for (;;) {
        r = avcodec_receive_frame(t.decoder, t.decoded);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            break;
        if (r < 0)
            return failWith(error, r);
        // INT64_MIN marks a track with no decoded frame yet and must be replaced before
        // encodeChunks stamps a chunk. A first time stamp of 500 in 1/1000 s becomes 24000 at
        // 48000 Hz.
        if (t.nextPts == INT64_MIN) {
            // The sound starts where the clip puts its first sample.
            int64_t start = t.decoded->best_effort_timestamp;
            t.nextPts = start == AV_NOPTS_VALUE
                            ? 0
                            : av_rescale_q(start, t.decoder->pkt_timebase, t.encoder->time_base);
        }
        bool ok = resampleInto(t, t.decoded, error);
        av_frame_unref(t.decoded);
        if (!ok || !encodeChunks(t, false, output, coded, error))
            return false;
    }
    if (packet)
        return true;
    // The end: the resampler's tail, the last short frame, the encoder's delay.
    if (t.nextPts == INT64_MIN)
        t.nextPts = 0;
    // The resampler's tail has to be in the FIFO before encodeChunks empties it, and the encoder
    // takes no more frames after the null one below.
    if (!resampleInto(t, nullptr, error) || !encodeChunks(t, true, output, coded, error))
        return false;
    if ((r = avcodec_send_frame(t.encoder, nullptr)) < 0)
        return failWith(error, r);
    return drainAudio(t, output, coded, error);
}

void closeAudioTrack(AudioTrack& t)
{
    avcodec_free_context(&t.decoder);
    avcodec_free_context(&t.encoder);
    swr_free(&t.resampler);
    if (t.fifo)
        av_audio_fifo_free(t.fifo);
    // av_audio_fifo_free gets the pointer by value, unlike the calls around it, which clear the
    // field themselves.
    t.fifo = nullptr;
    av_frame_free(&t.decoded);
    av_frame_free(&t.chunk);
    av_packet_free(&t.packet);
}

} // namespace kv::tools
