// The Y4M part of the stream writer: planes through FFmpeg's frame wrapper,
// a constant-rate stream where a frame not decoded repeats the one before
// (frames before the first decoded one repeat it).
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "ffv1_lanes.h"
#include "pixels.h"
#include "stream_containers.h"

namespace kv::tools::streams {

namespace {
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
    // The time base is one over the frame rate, so a pts is simply a source frame number: at 25/1,
    // frame 50 has pts 50 and stands at two seconds.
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
        // Neither code is a failure here: EAGAIN means the wrapper wants another frame, and EOF
        // comes once finishY4m has flushed it.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0)
            return failWith(error, r);
        w.packet->stream_index = 0;
        av_packet_rescale_ts(w.packet, w.encoder->time_base, stream->time_base);
        // This call takes over the packet's reference and leaves it blank, so the same packet can
        // be received into again without an unref.
        if ((r = av_interleaved_write_frame(w.context, w.packet)) < 0)
            return failWith(error, r);
    }
}

// The one shared frame is stamped anew for each call. A repeat therefore costs a new pts and no
// copying of planes.
bool encodeFrame(StreamWriter& w, int64_t index, std::string& error)
{
    w.frame->pts = index;
    int r = avcodec_send_frame(w.encoder, w.frame);
    if (r < 0)
        return failWith(error, r);
    return drainEncoder(w, error);
}

// Source frame `index`, its planes in `w.frame`.
bool writeY4mFrame(StreamWriter& w, int64_t index, std::string& error)
{
    w.haveFrame = true;
    // The owed frames directly precede the first decoded one. With index 3 and owed 3 this writes
    // 0, 1 and 2, all showing the picture of frame 3, and the call after the loop writes 3 itself.
    for (; w.owed > 0; --w.owed)
        if (!encodeFrame(w, index - w.owed, error))
            return false;
    return encodeFrame(w, index, error);
}
} // namespace

bool openY4m(StreamWriter& w, AVStream* video, int format, const BITMAPINFOHEADER& bitmap, int lanes,
             std::string& error)
{
    w.frame->format = format;
    w.frame->width = bitmap.biWidth;
    w.frame->height = std::abs(int(bitmap.biHeight));
    int r = av_frame_get_buffer(w.frame, 0);
    if (r < 0)
        return failWith(error, r);
    if (!openWrapper(w, video, AVPixelFormat(format), bitmap, error))
        return false;
    w.bitmap = bitmap;
    // The lanes read the writer through this reference, so it must stay at its address while the
    // pool runs, and its bitmap has to be set before the pool starts. A lane touches only that
    // header and its own job; the shared frame is filled later, in writeY4mJob.
    startEncodePool(w.planes, lanes, [&w](int, EncodeJob& job) {
        bitmapToYuvPlanes(w.bitmap, job.data.data(), job.output);
        return true;
    });
    return true;
}

// A frame not decoded repeats the one before (or, before the first, the first).
bool writeY4mHeld(StreamWriter& w, int64_t index, std::string& error)
{
    if (!w.haveFrame) {
        ++w.owed;
        return true;
    }
    return encodeFrame(w, index, error);
}

bool writeY4mJob(StreamWriter& w, EncodeJob& job, std::string& error)
{
    // The wrapper may still hold references to the buffers of frames already sent. This gives the
    // frame buffers of its own where they are shared, so that the copy below cannot change an
    // earlier picture.
    int r = av_frame_make_writable(w.frame);
    if (r < 0)
        return failWith(error, r);
    copyYuvPlanes(w.frame, job.output.data());
    return writeY4mFrame(w, job.index, error);
}

bool finishY4m(StreamWriter& w, std::string& error)
{
    // Queued jobs and held frames must reach the encoder before the null frame below, which starts
    // the flush and after which it takes no more frames.
    if (!writeQueued(w, error))
        return false;
    int r = avcodec_send_frame(w.encoder, nullptr);
    if (r < 0)
        return failWith(error, r);
    return drainEncoder(w, error);
}

} // namespace kv::tools::streams
