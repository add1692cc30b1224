#include "stream_writer.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "av_error.h"
#include "interruption.h"
#include "pixels.h"

namespace {
// The pixel format a stream carries for the codec's destination bitmap.
AVPixelFormat pixelFormatOf(Container container, const BITMAPINFOHEADER& bitmap)
{
    bool yuy2 = isYuy2Bitmap(bitmap);
    switch (container) {
    case Container::avi:
        if (yuy2)
            return AV_PIX_FMT_YUYV422;
        return bitmap.biBitCount == 16 ? AV_PIX_FMT_RGB555LE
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

// The frame encoder: FFV1 for Matroska, the frame wrapper the Y4M muxer takes.
bool openEncoder(StreamWriter& w, AVStream* stream, AVPixelFormat format, const BITMAPINFOHEADER& bitmap,
                 std::string& error)
{
    const AVCodec* codec = avcodec_find_encoder(w.container == Container::mkv ? AV_CODEC_ID_FFV1
                                                                              : AV_CODEC_ID_WRAPPED_AVFRAME);
    if (!codec) {
        error = "this FFmpeg has no " + std::string(w.container == Container::mkv ? "FFV1" : "frame wrapper") +
                " encoder";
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
    if (format != AV_PIX_FMT_BGR0) {
        e->color_range = AVCOL_RANGE_MPEG;
        e->colorspace = AVCOL_SPC_SMPTE170M;
    }
    AVDictionary* settings = nullptr;
    if (w.container == Container::mkv) {
        // Version 3 with slice checksums: the archival form; each frame stands alone.
        av_dict_set(&settings, "level", "3", 0);
        av_dict_set(&settings, "slicecrc", "1", 0);
        av_dict_set(&settings, "g", "1", 0);
        e->thread_count = 0;
    }
    e->flags |= AV_CODEC_FLAG_BITEXACT;
    if (w.context->oformat->flags & AVFMT_GLOBALHEADER)
        e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int r = avcodec_open2(e, codec, &settings);
    av_dict_free(&settings);
    if (r < 0 || (r = avcodec_parameters_from_context(stream->codecpar, e)) < 0)
        return failWith(error, r);
    stream->time_base = e->time_base;
    return true;
}

// Writes every packet the encoder has ready.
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

// The decoded bitmap into `w.frame`'s planes.
bool fillFrame(StreamWriter& w, const BITMAPINFOHEADER& bitmap, const uint8_t* bits, std::string& error)
{
    int r = av_frame_make_writable(w.frame);
    if (r < 0)
        return failWith(error, r);
    const int width = bitmap.biWidth, height = std::abs(int(bitmap.biHeight));
    if (w.frame->format == AV_PIX_FMT_BGR0) {
        bitmapToRgb(bitmap, bits, w.scratch);
        for (int y = 0; y < height; ++y) {
            const uint8_t* in = &w.scratch[size_t(y) * width * 3];
            uint8_t* out = w.frame->data[0] + size_t(y) * w.frame->linesize[0];
            for (int x = 0; x < width; ++x, in += 3, out += 4) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = 255;
            }
        }
        return true;
    }
    bitmapToYuvPlanes(bitmap, bits, w.scratch);
    const int chromaWidth = w.frame->format == AV_PIX_FMT_YUV422P ? (width + 1) / 2 : width;
    const uint8_t* in = w.scratch.data();
    for (int plane = 0; plane < 3; ++plane) {
        int planeWidth = plane == 0 ? width : chromaWidth;
        for (int y = 0; y < height; ++y, in += planeWidth)
            std::memcpy(w.frame->data[plane] + size_t(y) * w.frame->linesize[plane], in, size_t(planeWidth));
    }
    return true;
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

void freeWriter(StreamWriter& w)
{
    avcodec_free_context(&w.encoder);
    av_frame_free(&w.frame);
    av_packet_free(&w.packet);
    if (w.context) {
        if (w.context->pb)
            avio_closep(&w.context->pb);
        avformat_free_context(w.context);
        w.context = nullptr;
    }
}
} // namespace

const char* containerName(Container container)
{
    switch (container) {
    case Container::avi: return "AVI";
    case Container::y4m: return "Y4M";
    case Container::mkv: return "Matroska";
    }
    return "?";
}

bool openStream(StreamWriter& w, Container container, const OutputTarget& target,
                const BITMAPINFOHEADER& bitmap, int rateNumerator, int rateDenominator,
                const AVFormatContext* source, std::string& error)
{
    w.container = container;
    w.target = target;
    w.rateNumerator = rateNumerator;
    w.rateDenominator = rateDenominator;
    const char* muxer = container == Container::avi ? "avi" : container == Container::y4m ? "yuv4mpegpipe" : "matroska";
    int r = avformat_alloc_output_context2(&w.context, av_guess_format(muxer, nullptr, nullptr), nullptr, nullptr);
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
    } else {
        w.frame->format = format;
        w.frame->width = bitmap.biWidth;
        w.frame->height = std::abs(int(bitmap.biHeight));
        if ((r = av_frame_get_buffer(w.frame, 0)) < 0) {
            abandonStream(w);
            return failWith(error, r);
        }
        if (!openEncoder(w, video, format, bitmap, error)) {
            abandonStream(w);
            return false;
        }
    }
    video->avg_frame_rate = AVRational{rateNumerator, rateDenominator};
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
            w.audioOutput.back() = copy->index;
        }
    // A second signal breaks off a write blocked on a stalled reader.
    const AVIOInterruptCB interrupt{[](void*) { return int(writesBrokenOff()); }, nullptr};
    r = avio_open2(&w.context->pb, avioName(target).c_str(), AVIO_FLAG_WRITE, &interrupt, nullptr);
    if (r < 0) {
        abandonStream(w);
        return failWith(error, r);
    }
    if ((r = avformat_write_header(w.context, nullptr)) < 0) {
        abandonStream(w);
        return failWith(error, r);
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
    if (!fillFrame(w, bitmap, bits, error))
        return false;
    w.haveFrame = true;
    w.lastCoded = w.end = index + 1;
    for (; w.owed > 0; --w.owed)
        if (!encodeFrame(w, index - w.owed, error))
            return false;
    return encodeFrame(w, index, error);
}

bool writeHeld(StreamWriter& w, int64_t index, std::string& error)
{
    switch (w.container) {
    case Container::avi:
        return writePacket(w, index, nullptr, 0, error); // an empty chunk: players hold the frame
    case Container::y4m:
        if (!w.haveFrame) {
            ++w.owed;
            return true;
        }
        return encodeFrame(w, index, error);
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
    av_packet_unref(w.packet);
    int r = av_packet_ref(w.packet, packet);
    if (r < 0)
        return failWith(error, r);
    w.packet->stream_index = w.audioOutput[size_t(from)];
    w.packet->pos = -1;
    av_packet_rescale_ts(w.packet, source->streams[from]->time_base,
                         w.context->streams[w.packet->stream_index]->time_base);
    r = av_interleaved_write_frame(w.context, w.packet);
    return r >= 0 || failWith(error, r);
}

bool closeStream(StreamWriter& w, std::string& error)
{
    bool ok = true;
    int r = 0;
    // Matroska: frames held after the last decoded one are its repeat at the
    // last source frame, so the video lasts as long as the source (the
    // muxer writes no block durations for video).
    if (w.container == Container::mkv && w.haveFrame && w.end > w.lastCoded)
        ok = encodeFrame(w, w.end - 1, error);
    if (ok && w.encoder && (r = avcodec_send_frame(w.encoder, nullptr)) < 0)
        ok = failWith(error, r);
    if (ok && w.encoder)
        ok = drainEncoder(w, error);
    if (ok && (r = av_write_trailer(w.context)) < 0)
        ok = failWith(error, r);
    if (w.context->pb) {
        avio_flush(w.context->pb);
        if (ok && w.context->pb->error < 0)
            ok = failWith(error, w.context->pb->error);
        if ((r = avio_closep(&w.context->pb)) < 0 && ok)
            ok = failWith(error, r);
    }
    freeWriter(w);
    if (ok && !commitTarget(w.target)) {
        error = std::string("cannot rename into place: ") + std::strerror(errno);
        ok = false;
    }
    if (!ok)
        abandonTarget(w.target);
    w.target = OutputTarget{};
    return ok;
}

void abandonStream(StreamWriter& w)
{
    freeWriter(w);
    abandonTarget(w.target);
    w.target = OutputTarget{};
}
