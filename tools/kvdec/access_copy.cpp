/*
 * Writes a clip's access copy: pictures as H.264 in MP4 or VP9 in WebM, sound as AAC or Opus. Each
 * picture is converted into `last` and copied into `gathered`; a full key-frame interval goes to a
 * lane, which codes it with an encoder of its own. The queue keeps intervals and audio packets in
 * the order they were handed on, and the muxer is fed from its front, so lanes may finish in any
 * order. openAccessCopy comes first, then pictures and sound, then closeAccessCopy or
 * abandonAccessCopy, which stop the lanes and free what the copy holds.
 */
#include "access_copy.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
#include <libavutil/opt.h>
}

#include "common/av_error.h"
#include "interruption.h"
#include "pixels.h"

namespace kv::tools {

namespace {
bool failWith(std::string& error, int code)
{
    error = avError(code);
    return false;
}

// The order counts: vp9Speed pairs each name with the speed at the same index, so both tables need
// the same length.
const char* const kPresets[] = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                "medium",    "slow",      "slower",   "veryslow", "placebo"};

// VP9's speed (cpu-used) for an x264 preset name: the same order, fast to slow.
int vp9Speed(const std::string& preset)
{
    static const int speeds[] = {8, 7, 6, 5, 4, 3, 2, 1, 0, 0};
    // "medium" is entry 5 and gives 3; the two slowest names share 0. A name outside the table
    // gets 4, the same as "fast".
    for (size_t i = 0; i < sizeof kPresets / sizeof *kPresets; ++i)
        if (preset == kPresets[i])
            return speeds[i];
    return 4;
}

// A packet as a lane hands it back, before its data.
struct PacketHead {
    // Time stamps are in the encoder's time base, so they count pictures. Heads go in and out of
    // the byte buffer by memcpy, since one that follows a packet of odd size lies unaligned.
    int64_t pts, dts, duration;
    int32_t flags;
    uint32_t size;
};

// x264's settings for the same bytes on every thread and run. One thread,
// said in x264's own words (the thread count alone gave other bytes on the
// main thread than on a lane), and the processor's instruction sets without
// AVX-512: measured, its code gave other bytes for the same pictures from
// one thread to another (the sets below alone never did, at the same speed).
std::string x264Determinism()
{
    std::string settings = "threads=1:lookahead-threads=1:sliced-threads=0";
#if defined(__x86_64__) || defined(__i386__)
    const int cpu = av_get_cpu_flags();
    std::string sets;
    auto add = [&](int flag, const char* name) {
        if (cpu & flag)
            sets += std::string(sets.empty() ? "" : ",") + name;
    };
    add(AV_CPU_FLAG_MMXEXT, "MMX2");
    add(AV_CPU_FLAG_SSE, "SSE");
    add(AV_CPU_FLAG_SSE2, cpu & AV_CPU_FLAG_SSE2SLOW ? "SSE2Slow" : "SSE2Fast");
    add(AV_CPU_FLAG_SSE3, "SSE3");
    add(AV_CPU_FLAG_SSSE3, "SSSE3");
    add(AV_CPU_FLAG_SSE4, "SSE4.1");
    add(AV_CPU_FLAG_SSE42, "SSE4.2");
    add(AV_CPU_FLAG_AVX, "AVX");
    add(AV_CPU_FLAG_FMA3, "FMA3");
    add(AV_CPU_FLAG_BMI1, "BMI1,LZCNT");
    add(AV_CPU_FLAG_BMI2, "BMI2");
    add(AV_CPU_FLAG_AVX2, "AVX2");
    if (!sets.empty())
        settings += ":asm=" + sets + ",Cache64";
#endif
    return settings;
}

// One tick is one picture: 30000/1001 pictures a second give a tick of 1001/30000 s, so time
// stamps in this unit are plain picture numbers.
AVRational frameTime(const AccessCopy& c) { return AVRational{c.rateDenominator, c.rateNumerator}; }

// An encoder with the copy's settings; every interval gets one like it.
bool openVideoEncoder(const AccessCopy& c, bool globalHeader, AVCodecContext*& e, std::string& error)
{
    // openAccessCopy opens one encoder just to describe the stream for the header, and
    // codeInterval opens one for each interval. Their settings have to agree, because a player
    // decodes the intervals with the header's parameters. On failure the callers' `e` is left
    // null.
    const bool h264 = c.form == AccessForm::mp4;
    const AVCodec* codec = avcodec_find_encoder_by_name(h264 ? "libx264" : "libvpx-vp9");
    if (!codec) {
        error = h264 ? "this FFmpeg has no libx264" : "this FFmpeg has no libvpx-vp9";
        return false;
    }
    e = avcodec_alloc_context3(codec);
    if (!e) {
        error = "out of memory";
        return false;
    }
    e->width = c.width;
    e->height = c.height;
    e->pix_fmt = AV_PIX_FMT_YUV420P;
    e->time_base = frameTime(c);
    e->framerate = AVRational{c.rateNumerator, c.rateDenominator};
    e->sample_aspect_ratio = AVRational{c.sampleAspectNum, c.sampleAspectDen};
    // The codec's YCbCr: BT.601, limited range; chroma sited as the
    // codec's 2 x 2 blocks average to (left, between the rows).
    e->color_range = AVCOL_RANGE_MPEG;
    e->colorspace = AVCOL_SPC_SMPTE170M;
    e->color_primaries = AVCOL_PRI_SMPTE170M;
    e->color_trc = AVCOL_TRC_SMPTE170M;
    e->chroma_sample_location = AVCHROMA_LOC_LEFT;
    e->gop_size = c.interval;
    e->thread_count = 1; // the lanes are the threads; one thread codes the same bytes every time
    if (globalHeader)
        e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* settings = nullptr;
    const std::string preset = c.settings.preset.empty() ? kDefaultMp4Preset : c.settings.preset;
    if (h264) {
        av_dict_set(&settings, "preset", preset.c_str(), 0);
        // A negative crf asks for the default; 0 is a value in its own right.
        av_dict_set_int(&settings, "crf", c.settings.crf >= 0 ? c.settings.crf : kDefaultMp4Crf, 0);
        av_dict_set(&settings, "x264-params", x264Determinism().c_str(), 0);
    } else {
        e->bit_rate = 0; // constant quality
        av_dict_set_int(&settings, "crf", c.settings.crf >= 0 ? c.settings.crf : kDefaultWebmCrf, 0);
        av_dict_set(&settings, "deadline", "good", 0);
        av_dict_set_int(&settings, "cpu-used", vp9Speed(preset), 0);
        av_dict_set_int(&settings, "row-mt", 0, 0);
        av_dict_set_int(&settings, "tile-columns", 0, 0);
    }
    // avcodec_open2 takes out the entries it knows and leaves the rest in the dictionary, so that
    // is freed on success too.
    int r = avcodec_open2(e, codec, &settings);
    av_dict_free(&settings);
    if (r < 0) {
        avcodec_free_context(&e);
        return failWith(error, r);
    }
    return true;
}

// Appends what the encoder has ready to `out`, each packet behind its head.
bool takePackets(AVCodecContext* e, AVPacket* packet, std::vector<uint8_t>& out, std::string& error)
{
    for (;;) {
        int r = avcodec_receive_packet(e, packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0)
            return failWith(error, r);
        PacketHead head{packet->pts, packet->dts, packet->duration > 0 ? packet->duration : 1,
                        packet->flags, uint32_t(packet->size)};
        const size_t at = out.size();
        // `out` may move when it grows, so the place is kept as an index. A packet of 100 bytes
        // adds sizeof head + 100, and completeQueued steps through the buffer by the same sum.
        out.resize(at + sizeof head + size_t(packet->size));
        std::memcpy(&out[at], &head, sizeof head);
        std::memcpy(&out[at + sizeof head], packet->data, size_t(packet->size));
        av_packet_unref(packet);
    }
}

// One key-frame interval, on a lane: its pictures through an encoder of
// its own into `job.output`.
bool codeInterval(const AccessCopy& c, bool globalHeader, EncodeJob& job)
{
    // Runs on a lane and only reads `c`; packets and error text go into `job`. With its own
    // encoder an interval depends on no other, so several can be coded at the same time.
    AVCodecContext* e = nullptr;
    if (!openVideoEncoder(c, globalHeader, e, job.error))
        return false;
    AVPacket* packet = av_packet_alloc();
    bool ok = packet != nullptr;
    if (!ok)
        job.error = "out of memory";
    job.output.clear();
    // The last interval can be short: 130 pictures at an interval of 60 are coded as 60, 60 and
    // 10.
    const int count = int(job.data.size() / c.frameBytes);
    const int chromaWidth = (c.width + 1) / 2, chromaHeight = (c.height + 1) / 2;
    for (int i = 0; ok && i < count; ++i) {
        // A frame of its own, zeroed: the encoder's vector code reads the rows'
        // padding too, and what it finds there must be the same on every run.
        AVFrame* frame = av_frame_alloc();
        int r = frame ? 0 : AVERROR(ENOMEM);
        if (frame) {
            frame->format = AV_PIX_FMT_YUV420P;
            frame->width = c.width;
            frame->height = c.height;
            r = av_frame_get_buffer(frame, 0);
        }
        if (r >= 0) {
            for (AVBufferRef* buffer : frame->buf)
                if (buffer)
                    std::memset(buffer->data, 0, buffer->size);
            // The gathered pictures have no gaps between rows or planes, while the frame's rows
            // lie linesize apart, which may be more than their width. So `in` steps by w and the
            // frame by linesize.
            const uint8_t* in = job.data.data() + size_t(i) * c.frameBytes;
            for (int plane = 0; plane < 3; ++plane) {
                const int w = plane ? chromaWidth : c.width, h = plane ? chromaHeight : c.height;
                for (int y = 0; y < h; ++y, in += w)
                    std::memcpy(frame->data[plane] + size_t(y) * frame->linesize[plane], in, size_t(w));
            }
            // Time stamps run on from one interval to the next though each encoder starts anew:
            // with 60 pictures an interval, the second starts at 60.
            frame->pts = job.index + i; // the first picture of a fresh encoder is a key frame
            r = avcodec_send_frame(e, frame);
        }
        av_frame_free(&frame);
        ok = (r >= 0 || failWith(job.error, r)) && takePackets(e, packet, job.output, job.error);
    }
    if (ok) {
        // The null picture flushes the encoder; without it, pictures held back for reordering or
        // look-ahead would be missing from the interval's end.
        int r = avcodec_send_frame(e, nullptr);
        ok = (r >= 0 || failWith(job.error, r)) && takePackets(e, packet, job.output, job.error);
    }
    av_packet_free(&packet);
    avcodec_free_context(&e);
    return ok;
}

bool writeAudioPacket(AccessCopy& c, AVPacket* packet, std::string& error)
{
    // The muxer takes over the packet's data, on failure too, so what is freed next is the emptied
    // packet. The caller must not use its pointer again.
    int r = av_interleaved_write_frame(c.context, packet);
    av_packet_free(&packet);
    return r >= 0 || failWith(error, r);
}

// Hands the oldest queued item to the muxer (an interval once its lane has coded it).
bool completeQueued(AccessCopy& c, std::string& error)
{
    // Taken off the queue before it is written, so that freeCopy does not free the same audio
    // packet again after an error.
    AccessCopy::Queued q = c.queue.front();
    c.queue.pop_front();
    if (q.audio)
        return writeAudioPacket(c, q.audio, error);
    EncodeJob& job = *q.job;
    awaitJob(job);
    bool ok = job.ok;
    if (!ok)
        error = job.error;
    AVStream* video = c.context->streams[0];
    for (size_t at = 0; ok && at < job.output.size();) {
        PacketHead head;
        std::memcpy(&head, &job.output[at], sizeof head);
        at += sizeof head;
        av_packet_unref(c.packet);
        int r = av_new_packet(c.packet, int(head.size));
        if (r < 0) {
            ok = failWith(error, r);
            break;
        }
        std::memcpy(c.packet->data, &job.output[at], head.size);
        at += head.size;
        c.packet->pts = head.pts;
        c.packet->dts = head.dts;
        c.packet->duration = head.duration;
        c.packet->flags = head.flags;
        c.packet->stream_index = 0;
        // The muxer may have changed the stream's time base when it wrote the header, so it is
        // read here. Picture 30 at 1001/30000 s a tick becomes 1001 in WebM's milliseconds.
        av_packet_rescale_ts(c.packet, frameTime(c), video->time_base);
        if ((r = av_interleaved_write_frame(c.context, c.packet)) < 0)
            ok = failWith(error, r);
    }
    // Reached after an error as well, so the job is given back in either case.
    releaseJob(job);
    return ok;
}

// The gathered interval to a lane.
bool submitInterval(AccessCopy& c, std::string& error)
{
    if (c.gatheredFrames == 0)
        return true;
    // The next job may still belong to an interval that is not yet written. Writing from the front
    // of the queue gets it back; this is a loop because the front can be an audio packet, which
    // gives back no job.
    while (nextJob(c.lanes).given)
        if (!completeQueued(c, error))
            return false;
    c.queue.push_back({&submitJob(c.lanes, c.gatheredStart, c.gathered.data(),
                                  size_t(c.gatheredFrames) * c.frameBytes),
                       nullptr});
    c.gatheredStart += c.gatheredFrames;
    c.gatheredFrames = 0;
    return true;
}

// One picture of the copy, from `c.last`.
bool addPicture(AccessCopy& c, std::string& error)
{
    // Needs gatheredFrames below interval on entry, as `gathered` has room for exactly that many
    // pictures. Filling the last place submits the interval, which sets the count back to 0.
    std::memcpy(c.gathered.data() + size_t(c.gatheredFrames) * c.frameBytes, c.last.data(),
                c.frameBytes);
    if (++c.gatheredFrames == c.interval)
        return submitInterval(c, error);
    return true;
}

void freeCopy(AccessCopy& c)
{
    // The lanes are stopped first, as their work function holds a reference to `c`. Queued jobs
    // belong to the pool, so the loop below frees just the audio packets.
    stopLanes(c.lanes);
    for (AccessCopy::Queued& q : c.queue)
        av_packet_free(&q.audio);
    c.queue.clear();
    for (AVPacket*& p : c.coded)
        av_packet_free(&p);
    c.coded.clear();
    for (AudioTrack& t : c.audio)
        closeAudioTrack(t);
    c.audio.clear();
    av_packet_free(&c.packet);
    if (c.context) {
        if (c.context->pb)
            avio_closep(&c.context->pb);
        avformat_free_context(c.context);
        c.context = nullptr;
    }
}

// Audio packets just coded go behind the intervals still in hand.
bool queueCoded(AccessCopy& c, std::string& error)
{
    bool ok = true;
    // The packets in `coded` are owned here, so after a failed write the rest are freed, not just
    // skipped. With an empty queue there is nothing to wait behind and a packet is written at
    // once.
    for (AVPacket* p : c.coded) {
        if (!ok)
            av_packet_free(&p);
        else if (c.queue.empty())
            ok = writeAudioPacket(c, p, error);
        else
            c.queue.push_back({nullptr, p});
    }
    c.coded.clear();
    return ok;
}
} // namespace

const char* accessFormName(AccessForm form) { return form == AccessForm::mp4 ? "MP4" : "WebM"; }

bool knownPreset(const std::string& preset)
{
    for (const char* p : kPresets)
        if (preset == p)
            return true;
    return false;
}

// The streams have to be described before avformat_write_header, and the lanes start after it.
// `source` may be null; the copy then gets no sound, tags or pixel aspect from the clip.
bool openAccessCopy(AccessCopy& c, AccessForm form, const OutputTarget& target,
                    const BITMAPINFOHEADER& bitmap, int rateNumerator, int rateDenominator,
                    const AVFormatContext* source, int lanes, const AccessSettings& settings,
                    std::string& error)
{
    c.form = form;
    c.target = target;
    c.settings = settings;
    c.rateNumerator = rateNumerator;
    c.rateDenominator = rateDenominator;
    c.pictureWidth = bitmap.biWidth;
    // biHeight is negative for a bitmap stored top row first.
    c.pictureHeight = std::abs(int(bitmap.biHeight));
    // H.264 in 4:2:0 codes even sizes: an odd width or height gets its last
    // column or row once more.
    c.width = form == AccessForm::mp4 ? (c.pictureWidth + 1) & ~1 : c.pictureWidth;
    // Adding 1 and clearing the lowest bit rounds up to even: 577 becomes 578, 576 stays 576.
    c.height = form == AccessForm::mp4 ? (c.pictureHeight + 1) & ~1 : c.pictureHeight;
    // One full plane and two of half width and height, rounded up: 720 x 576 gives 414720 + 2 x
    // 103680 = 622080 bytes.
    c.frameBytes = size_t(c.width) * c.height + 2 * size_t((c.width + 1) / 2) * ((c.height + 1) / 2);
    // Two seconds of pictures: 30000/1001 gives 59.94, rounded to 60. The minimum of 1 is for
    // rates so low that this rounds to 0.
    c.interval = std::max(1, int(std::lround(2.0 * rateNumerator / rateDenominator)));
    if (source) {
        int best = av_find_best_stream(const_cast<AVFormatContext*>(source), AVMEDIA_TYPE_VIDEO, -1, -1,
                                       nullptr, 0);
        AVRational sar = best >= 0 ? source->streams[best]->sample_aspect_ratio : AVRational{0, 1};
        if (sar.num > 0 && sar.den > 0) {
            av_reduce(&c.sampleAspectNum, &c.sampleAspectDen, sar.num, sar.den, 1 << 16);
        }
    }
    c.gathered.resize(c.frameBytes * size_t(c.interval));
    c.last.resize(c.frameBytes);
    int r = avformat_alloc_output_context2(&c.context, nullptr, form == AccessForm::mp4 ? "mp4" : "webm",
                                           nullptr);
    if (r < 0)
        return failWith(error, r);
    c.context->flags |= AVFMT_FLAG_BITEXACT;
    c.packet = av_packet_alloc();
    AVStream* video = avformat_new_stream(c.context, nullptr);
    if (!c.packet || !video) {
        error = "out of memory";
        abandonAccessCopy(c);
        return false;
    }
    const bool globalHeader = c.context->oformat->flags & AVFMT_GLOBALHEADER;
    AVCodecContext* first = nullptr;
    if (!openVideoEncoder(c, globalHeader, first, error)) {
        abandonAccessCopy(c);
        return false;
    }
    r = avcodec_parameters_from_context(video->codecpar, first);
    avcodec_free_context(&first);
    if (r < 0) {
        abandonAccessCopy(c);
        return failWith(error, r);
    }
    video->time_base = frameTime(c);
    video->avg_frame_rate = AVRational{rateNumerator, rateDenominator};
    video->sample_aspect_ratio = AVRational{c.sampleAspectNum, c.sampleAspectDen};
    video->disposition = AV_DISPOSITION_DEFAULT;
    if (source) {
        av_dict_copy(&c.context->metadata, source->metadata, 0); // the clip's INFO tags
        for (unsigned i = 0; i < source->nb_streams; ++i) {
            const AVStream* in = source->streams[i];
            if (in->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
                continue;
            AVStream* out = avformat_new_stream(c.context, nullptr);
            if (!out) {
                error = "out of memory";
                abandonAccessCopy(c);
                return false;
            }
            // Put in the list before it is opened, so that abandonAccessCopy also closes a track
            // whose opening failed half way.
            c.audio.emplace_back();
            if (!openAudioTrack(c.audio.back(),
                                form == AccessForm::mp4 ? AudioCodec::aac : AudioCodec::opus, in, out,
                                globalHeader, error)) {
                error = "the sound of stream " + std::to_string(i) + ": " + error;
                abandonAccessCopy(c);
                return false;
            }
            av_dict_copy(&out->metadata, in->metadata, 0);
            if (out->index == 1)
                out->disposition = AV_DISPOSITION_DEFAULT;
        }
    }
    // A second signal breaks off a write blocked on a stalled reader.
    const AVIOInterruptCB interrupt{[](void*) { return int(writesBrokenOff()); }, nullptr};
    const std::string name = avioName(target);
    c.context->url = av_strdup(name.c_str()); // faststart reads the file back by its name
    r = avio_open2(&c.context->pb, name.c_str(), AVIO_FLAG_WRITE, &interrupt, nullptr);
    if (r < 0) {
        abandonAccessCopy(c);
        return failWith(error, r);
    }
    AVDictionary* muxing = nullptr;
    if (form == AccessForm::mp4) {
        // Asked after avio_open2, when the file exists. Faststart rewrites the file to bring its
        // index to the front, which needs a regular file; a pipe or the standard output gets
        // fragments, written front to back.
        struct stat st {};
        const bool seekable = !target.standardOutput && stat(target.writePath.c_str(), &st) == 0 &&
                              S_ISREG(st.st_mode);
        av_dict_set(&muxing, "movflags",
                    seekable ? "+faststart+write_colr"
                             : "+frag_keyframe+empty_moov+default_base_moof+write_colr",
                    0);
    }
    r = avformat_write_header(c.context, &muxing);
    av_dict_free(&muxing);
    if (r < 0) {
        abandonAccessCopy(c);
        return failWith(error, r);
    }
    // The lanes keep a reference to `c`, so it must stay at the same address, with its settings
    // unchanged, until stopLanes.
    startEncodePool(c.lanes, lanes, [&c, globalHeader](int, EncodeJob& job) {
        return codeInterval(c, globalHeader, job);
    });
    return true;
}

bool accessDecoded(AccessCopy& c, int64_t, const BITMAPINFOHEADER& bitmap, const uint8_t* bits,
                   std::string& error)
{
    // The first picture also fills the places counted in `owed`: with 2 owed it goes in three
    // times, as pictures 0, 1 and 2. It has to be in `last` before that, as addPicture copies from
    // there.
    bitmapToYuv420(bitmap, bits, c.last.data(), c.width, c.height);
    const bool first = !c.havePicture;
    c.havePicture = true;
    if (first)
        for (; c.owed > 0; --c.owed)
            if (!addPicture(c, error))
                return false;
    return addPicture(c, error);
}

bool accessHeld(AccessCopy& c, int64_t, std::string& error)
{
    // There is nothing to repeat yet, so the place is just counted for accessDecoded to fill.
    // Later a held picture repeats `last`.
    if (!c.havePicture) {
        ++c.owed;
        return true;
    }
    return addPicture(c, error);
}

bool accessAudio(AccessCopy& c, const AVPacket* packet, std::string& error)
{
    // A packet from a stream that has no track is passed over as a success.
    for (AudioTrack& t : c.audio)
        if (t.sourceIndex == packet->stream_index) {
            if (!encodeAudio(t, packet, c.context->streams[t.outputIndex], c.coded, error))
                return false;
            return queueCoded(c, error);
        }
    return true;
}

bool closeAccessCopy(AccessCopy& c, std::string& error)
{
    // The short last interval goes out first, the tracks are flushed behind it, and the queue is
    // emptied before the trailer, which must follow the last packet. After a failure the writing
    // steps are skipped, but the output is still closed and the target given up.
    bool ok = submitInterval(c, error);
    for (AudioTrack& t : c.audio)
        if (ok)
            ok = encodeAudio(t, nullptr, c.context->streams[t.outputIndex], c.coded, error) &&
                 queueCoded(c, error);
    while (ok && !c.queue.empty())
        ok = completeQueued(c, error);
    int r = 0;
    if (ok && (r = av_write_trailer(c.context)) < 0)
        ok = failWith(error, r);
    if (c.context->pb) {
        // avio_flush returns nothing; a failed write shows in pb->error, which has to be read
        // before the close frees pb.
        avio_flush(c.context->pb);
        if (ok && c.context->pb->error < 0)
            ok = failWith(error, c.context->pb->error);
        if ((r = avio_closep(&c.context->pb)) < 0 && ok)
            ok = failWith(error, r);
    }
    freeCopy(c);
    // The rename waits until the output is closed and the steps before it have succeeded, so a
    // failed copy does not take the final name.
    if (ok && !commitTarget(c.target)) {
        error = std::string("cannot rename into place: ") + std::strerror(errno);
        ok = false;
    }
    if (!ok)
        abandonTarget(c.target);
    c.target = OutputTarget{};
    return ok;
}

void abandonAccessCopy(AccessCopy& c)
{
    // No trailer is written; the output is closed first and its target given up after that.
    freeCopy(c);
    abandonTarget(c.target);
    c.target = OutputTarget{};
}

} // namespace kv::tools
