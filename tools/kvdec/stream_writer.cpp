#include "stream_writer.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/version.h>
#include <libavutil/opt.h>
}

#include "common/av_error.h"
#include "interruption.h"
#include "muxer_output.h"
#include "pixels.h"

namespace kv::tools {

namespace {
// The pixel format a stream carries for the codec's destination bitmap.
AVPixelFormat pixelFormatOf(Container container, const BITMAPINFOHEADER& bitmap)
{
    bool yuy2 = isYuy2Bitmap(bitmap);
    switch (container) {
    case Container::avi:
        if (yuy2)
            return AV_PIX_FMT_YUYV422;
        return bitmap.biBitCount == 16   ? AV_PIX_FMT_RGB555LE
               : bitmap.biBitCount == 24 ? AV_PIX_FMT_BGR24
                                         : AV_PIX_FMT_BGRA; // written opaque
    case Container::y4m:
        return yuy2 ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV444P;
    case Container::mkv:
        // The codec's own samples: YUY2 as 4:2:2 planes, RGB (5-bit widened) with no alpha.
        return yuy2 ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_BGR0;
    }
    return AV_PIX_FMT_NONE;
}

bool failWith(std::string& error, int code)
{
    error = avError(code);
    return false;
}

// The frame wrapper the Y4M muxer takes.
bool openWrapper(StreamWriter& w, AVStream* stream, AVPixelFormat format, const BITMAPINFOHEADER& bitmap,
                 std::string& error)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WRAPPED_AVFRAME);
    if (!codec) {
        error = "this FFmpeg has no frame wrapper encoder";
        return false;
    }
    AVCodecContext* e = w.encoder = avcodec_alloc_context3(codec);
    if (!e) {
        error = "out of memory";
        return false;
    }
    e->width = bitmap.biWidth;
    e->height = std::abs(int(bitmap.biHeight));
    e->pix_fmt = format;
    e->time_base = AVRational{w.rateDenominator, w.rateNumerator};
    e->framerate = AVRational{w.rateNumerator, w.rateDenominator};
    e->sample_aspect_ratio = AVRational{1, 1};
    e->color_range = AVCOL_RANGE_MPEG;
    e->colorspace = AVCOL_SPC_SMPTE170M;
    e->flags |= AV_CODEC_FLAG_BITEXACT;
    int r = avcodec_open2(e, codec, nullptr);
    if (r < 0 || (r = avcodec_parameters_from_context(stream->codecpar, e)) < 0)
        return failWith(error, r);
    stream->time_base = e->time_base;
    return true;
}

// Writes every packet the wrapper has ready.
bool drainEncoder(StreamWriter& w, std::string& error)
{
    AVStream* stream = w.context->streams[0];
    for (;;) {
        int r = avcodec_receive_packet(w.encoder, w.packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0)
            return failWith(error, r);
        w.packet->stream_index = 0;
        av_packet_rescale_ts(w.packet, w.encoder->time_base, stream->time_base);
        if ((r = av_interleaved_write_frame(w.context, w.packet)) < 0)
            return failWith(error, r);
    }
}

bool encodeFrame(StreamWriter& w, int64_t index, std::string& error)
{
    w.frame->pts = index;
    int r = avcodec_send_frame(w.encoder, w.frame);
    if (r < 0)
        return failWith(error, r);
    return drainEncoder(w, error);
}

bool writePacket(StreamWriter& w, int64_t index, const uint8_t* data, size_t size, std::string& error)
{
    av_packet_unref(w.packet);
    if (size > 0) {
        int r = av_new_packet(w.packet, int(size));
        if (r < 0)
            return failWith(error, r);
        std::memcpy(w.packet->data, data, size);
    }
    w.packet->stream_index = 0;
    w.packet->pts = w.packet->dts = index;
    w.packet->duration = 1;
    w.packet->flags = AV_PKT_FLAG_KEY; // every frame stands alone
    av_packet_rescale_ts(w.packet, AVRational{w.rateDenominator, w.rateNumerator},
                         w.context->streams[0]->time_base);
    int r = av_interleaved_write_frame(w.context, w.packet);
    return r >= 0 || failWith(error, r);
}

bool openFrameMd5(StreamWriter& w, const OutputTarget& target, const BITMAPINFOHEADER& bitmap,
                  std::string& error)
{
    if (!openPending(w.md5File, target)) {
        error = target.path + ": " + std::strerror(errno);
        return false;
    }
    int tbNum = 0, tbDen = 0;
    av_reduce(&tbNum, &tbDen, w.rateDenominator, w.rateNumerator, INT32_MAX);
    std::fprintf(w.md5File.stream,
                 "#format: frame checksums\n#version: 2\n#hash: MD5\n#software: %s\n#tb 0: %d/%d\n"
                 "#media_type 0: video\n#codec_id 0: rawvideo\n#dimensions 0: %dx%d\n#sar 0: 0/1\n"
                 "#stream#, dts,        pts, duration,     size, hash\n",
                 LIBAVFORMAT_IDENT, tbNum, tbDen, int(bitmap.biWidth), std::abs(int(bitmap.biHeight)));
    return true;
}

// The picture's size in the rawvideo layout framemd5 hashes.
int pictureBytes(const BITMAPINFOHEADER& bitmap)
{
    const int width = bitmap.biWidth, height = std::abs(int(bitmap.biHeight));
    return isYuy2Bitmap(bitmap) ? (width + 2 * ((width + 1) / 2)) * height : width * height * 4;
}

void writeMd5Line(StreamWriter& w, int64_t index, const uint8_t digest[16])
{
    if (!w.md5File.stream)
        return;
    if (w.md5Start < 0)
        w.md5Start = std::min(index, w.firstAudioFrame);
    std::memcpy(w.lastDigest, digest, 16);
    char hex[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    int64_t t = index - w.md5Start;
    std::fprintf(w.md5File.stream, "0, %10" PRId64 ", %10" PRId64 ", %8d, %8d, %s\n", t, t, 1,
                 pictureBytes(w.ffv1->bitmap), hex);
}

// Y4M: source frame `index`, its planes in `w.frame`.
bool writeY4mFrame(StreamWriter& w, int64_t index, std::string& error)
{
    w.haveFrame = true;
    for (; w.owed > 0; --w.owed)
        if (!encodeFrame(w, index - w.owed, error))
            return false;
    return encodeFrame(w, index, error);
}

// Y4M: a frame not decoded repeats the one before (or, before the first, the first).
bool writeY4mHeld(StreamWriter& w, int64_t index, std::string& error)
{
    if (!w.haveFrame) {
        ++w.owed;
        return true;
    }
    return encodeFrame(w, index, error);
}

// Hands the oldest queued item to the muxer (a frame once its
// lane has coded it).
bool completeQueued(StreamWriter& w, std::string& error)
{
    StreamWriter::Queued q = w.queue.front();
    w.queue.pop_front();
    if (q.audio) {
        int r = av_interleaved_write_frame(w.context, q.audio); // leaves the packet blank
        w.spareAudio.push_back(q.audio);
        return r >= 0 || failWith(error, r);
    }
    if (q.held >= 0)
        return writeY4mHeld(w, q.held, error);
    EncodeJob& job = *q.job;
    awaitJob(job);
    bool ok = job.ok;
    if (ok && w.container == Container::y4m) {
        int r = av_frame_make_writable(w.frame);
        if (r < 0)
            ok = failWith(error, r);
        else {
            copyYuvPlanes(w.frame, job.output.data());
            ok = writeY4mFrame(w, job.index, error);
        }
    } else if (ok) {
        w.lastCodedFrame.assign(job.output.begin(), job.output.end());
        ok = writePacket(w, job.index, job.output.data(), job.output.size(), error);
        if (ok)
            writeMd5Line(w, job.index, job.digest);
    } else {
        error = job.error;
    }
    releaseJob(job);
    return ok;
}

bool writeQueued(StreamWriter& w, std::string& error)
{
    while (!w.queue.empty())
        if (!completeQueued(w, error))
            return false;
    return true;
}

void freeWriter(StreamWriter& w)
{
    if (w.ffv1) {
        closeFfv1Lanes(*w.ffv1); // waits for the frames in hand
        w.ffv1.reset();
    }
    stopEncodePool(w.planes);
    for (StreamWriter::Queued& q : w.queue)
        av_packet_free(&q.audio);
    w.queue.clear();
    for (AVPacket*& p : w.spareAudio)
        av_packet_free(&p);
    w.spareAudio.clear();
    avcodec_free_context(&w.encoder);
    av_frame_free(&w.frame);
    av_packet_free(&w.packet);
    if (w.context) {
        closeMuxerOutput(&w.context->pb);
        avformat_free_context(w.context);
        w.context = nullptr;
    }
}
} // namespace

const char* containerName(Container container)
{
    switch (container) {
    case Container::avi:
        return "AVI";
    case Container::y4m:
        return "Y4M";
    case Container::mkv:
        return "Matroska";
    }
    return "?";
}

bool openStream(StreamWriter& w, Container container, const OutputTarget& target,
                const BITMAPINFOHEADER& bitmap, int rateNumerator, int rateDenominator,
                const AVFormatContext* source, int lanes, const OutputTarget* frameMd5,
                std::string& error)
{
    w.container = container;
    w.target = target;
    w.rateNumerator = rateNumerator;
    w.rateDenominator = rateDenominator;
    const char* muxer = container == Container::avi   ? "avi"
                        : container == Container::y4m ? "yuv4mpegpipe"
                                                      : "matroska";
    int r = avformat_alloc_output_context2(&w.context, av_guess_format(muxer, nullptr, nullptr), nullptr,
                                           nullptr);
    if (r < 0)
        return failWith(error, r);
    // No random identifiers, dates or library versions: a clip always gives the same file.
    w.context->flags |= AVFMT_FLAG_BITEXACT;
    w.packet = av_packet_alloc();
    w.frame = av_frame_alloc();
    AVStream* video = avformat_new_stream(w.context, nullptr);
    if (!w.packet || !w.frame || !video) {
        error = "out of memory";
        abandonStream(w);
        return false;
    }
    AVPixelFormat format = pixelFormatOf(container, bitmap);
    if (container == Container::avi) {
        AVCodecParameters* par = video->codecpar;
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = AV_CODEC_ID_RAWVIDEO;
        par->format = format;
        // YUY2 keeps its tag; RGB is stored as top-down rows (libavformat writes a negative height).
        par->codec_tag = isYuy2Bitmap(bitmap) ? bitmap.biCompression : 0;
        par->width = bitmap.biWidth;
        par->height = std::abs(int(bitmap.biHeight));
        par->bits_per_coded_sample = bitmap.biBitCount;
        video->time_base = AVRational{rateDenominator, rateNumerator};
    } else if (container == Container::mkv) {
        w.ffv1 = std::make_unique<Ffv1Lanes>();
        if (!openFfv1Lanes(*w.ffv1, lanes, frameMd5 != nullptr, bitmap, format, rateNumerator,
                           rateDenominator, w.context->oformat->flags & AVFMT_GLOBALHEADER,
                           video->codecpar, error)) {
            abandonStream(w);
            return false;
        }
        video->time_base = AVRational{rateDenominator, rateNumerator};
    } else {
        w.frame->format = format;
        w.frame->width = bitmap.biWidth;
        w.frame->height = std::abs(int(bitmap.biHeight));
        if ((r = av_frame_get_buffer(w.frame, 0)) < 0) {
            abandonStream(w);
            return failWith(error, r);
        }
        if (!openWrapper(w, video, format, bitmap, error)) {
            abandonStream(w);
            return false;
        }
        w.bitmap = bitmap;
        startEncodePool(w.planes, lanes, [&w](int, EncodeJob& job) {
            bitmapToYuvPlanes(w.bitmap, job.input.data(), job.output);
            return true;
        });
    }
    video->avg_frame_rate = AVRational{rateNumerator, rateDenominator};
    // Players and checkers take the video for the track to show.
    video->disposition = AV_DISPOSITION_DEFAULT;
    if (source && container != Container::y4m)
        av_dict_copy(&w.context->metadata, source->metadata, 0); // the clip's INFO tags
    if (source && container != Container::y4m)
        for (unsigned i = 0; i < source->nb_streams; ++i) {
            const AVStream* in = source->streams[i];
            w.audioOutput.push_back(-1);
            if (in->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
                continue;
            AVStream* copy = avformat_new_stream(w.context, nullptr);
            if (!copy || (r = avcodec_parameters_copy(copy->codecpar, in->codecpar)) < 0) {
                abandonStream(w);
                return copy ? failWith(error, r) : (error = "out of memory", false);
            }
            copy->codecpar->codec_tag = 0; // the container's own tag for the codec
            copy->time_base = in->time_base;
            av_dict_copy(&copy->metadata, in->metadata, 0);
            if (copy->index == 1)
                copy->disposition = AV_DISPOSITION_DEFAULT;
            w.audioOutput.back() = copy->index;
        }
    // A second signal breaks off a write blocked on a stalled reader.
    const AVIOInterruptCB interrupt{[](void*) { return int(writesBrokenOff()); }, nullptr};
    r = openMuxerOutput(&w.context->pb, avioName(target), &interrupt, container == Container::mkv);
    if (r < 0) {
        abandonStream(w);
        return failWith(error, r);
    }
    if ((r = writeMuxerHeader(w.context)) < 0) {
        abandonStream(w);
        return failWith(error, r);
    }
    if (frameMd5 && container == Container::mkv && !openFrameMd5(w, *frameMd5, bitmap, error)) {
        abandonStream(w);
        return false;
    }
    return true;
}

bool writeDecoded(StreamWriter& w, int64_t index, const BITMAPINFOHEADER& bitmap, const uint8_t* bits,
                  std::string& error)
{
    if (w.container == Container::avi) {
        bitmapToAviFrame(bitmap, bits, w.scratch);
        return writePacket(w, index, w.scratch.data(), w.scratch.size(), error);
    }
    if (w.container == Container::mkv) {
        w.haveFrame = true;
        w.lastCoded = w.end = index + 1;
        EncodeJob& next = nextJob(w.ffv1->pool);
        while (next.given)
            if (!completeQueued(w, error))
                return false;
        size_t size = bitmapRowBytes(bitmap) * size_t(std::abs(int(bitmap.biHeight)));
        w.queue.push_back({&submitJob(w.ffv1->pool, index, bits, size), nullptr});
        return true;
    }
    while (nextJob(w.planes).given)
        if (!completeQueued(w, error))
            return false;
    size_t size = bitmapRowBytes(bitmap) * size_t(std::abs(int(bitmap.biHeight)));
    w.queue.push_back({&submitJob(w.planes, index, bits, size), nullptr});
    return true;
}

bool writeHeld(StreamWriter& w, int64_t index, std::string& error)
{
    switch (w.container) {
    case Container::avi:
        return writePacket(w, index, nullptr, 0, error); // an empty chunk: players hold the frame
    case Container::y4m:
        if (!w.queue.empty()) {
            w.queue.push_back({nullptr, nullptr, index});
            return true;
        }
        return writeY4mHeld(w, index, error);
    case Container::mkv:
        w.end = index + 1; // the previous frame lasts until the next time stamp
        return true;
    }
    return true;
}

bool copyAudio(StreamWriter& w, AVPacket* packet, const AVFormatContext* source, std::string& error)
{
    int from = packet->stream_index;
    if (from < 0 || size_t(from) >= w.audioOutput.size() || w.audioOutput[size_t(from)] < 0)
        return true;
    // Behind frames still being encoded, the packet waits its turn.
    const bool queued = !w.queue.empty();
    AVPacket* copy = w.packet;
    if (queued) {
        if (w.spareAudio.empty()) {
            copy = av_packet_alloc();
        } else {
            copy = w.spareAudio.back();
            w.spareAudio.pop_back();
        }
        if (!copy) {
            error = "out of memory";
            return false;
        }
    }
    av_packet_unref(copy);
    int r = av_packet_ref(copy, packet);
    if (r < 0) {
        if (queued)
            w.spareAudio.push_back(copy);
        return failWith(error, r);
    }
    copy->stream_index = w.audioOutput[size_t(from)];
    copy->pos = -1;
    if (!w.haveFrame && packet->dts != AV_NOPTS_VALUE)
        w.firstAudioFrame =
            std::min(w.firstAudioFrame,
                     av_rescale_q_rnd(packet->dts, source->streams[from]->time_base,
                                      AVRational{w.rateDenominator, w.rateNumerator}, AV_ROUND_DOWN));
    av_packet_rescale_ts(copy, source->streams[from]->time_base,
                         w.context->streams[copy->stream_index]->time_base);
    if (queued) {
        w.queue.push_back({nullptr, copy});
        return true;
    }
    r = av_interleaved_write_frame(w.context, copy);
    return r >= 0 || failWith(error, r);
}

bool closeStream(StreamWriter& w, std::string& error)
{
    bool ok = true;
    int r = 0;
    // Matroska: frames held after the last decoded one are its repeat at the
    // last source frame, so the video lasts as long as the source (the
    // muxer writes no block durations for video).
    if (w.container == Container::y4m)
        ok = writeQueued(w, error);
    if (w.container == Container::mkv) {
        ok = writeQueued(w, error);
        if (ok && w.haveFrame && w.end > w.lastCoded) {
            ok = writePacket(w, w.end - 1, w.lastCodedFrame.data(), w.lastCodedFrame.size(), error);
            uint8_t digest[16];
            std::memcpy(digest, w.lastDigest, 16);
            if (ok)
                writeMd5Line(w, w.end - 1, digest);
        }
    }
    if (ok && w.encoder && (r = avcodec_send_frame(w.encoder, nullptr)) < 0)
        ok = failWith(error, r);
    if (ok && w.encoder)
        ok = drainEncoder(w, error);
    if (ok && (r = av_write_trailer(w.context)) < 0)
        ok = failWith(error, r);
    if ((r = closeMuxerOutput(&w.context->pb)) < 0 && ok)
        ok = failWith(error, r);
    freeWriter(w);
    if (ok && !commitTarget(w.target)) {
        error = std::string("cannot rename into place: ") + std::strerror(errno);
        ok = false;
    }
    if (!ok)
        abandonTarget(w.target);
    if (w.md5File.stream) {
        std::string md5Path = w.md5File.target.path;
        if (!ok)
            abandonPending(w.md5File);
        else if (!commitPending(w.md5File)) {
            error = md5Path + ": " + std::strerror(errno);
            ok = false;
        }
    }
    w.target = OutputTarget{};
    return ok;
}

void abandonStream(StreamWriter& w)
{
    freeWriter(w);
    abandonPending(w.md5File);
    abandonTarget(w.target);
    w.target = OutputTarget{};
}

} // namespace kv::tools
