/*
 * Writes one output file through libavformat: openStream sets up the streams and the header,
 * writeDecoded, writeHeld and copyAudio add to it, and closeStream finishes it and moves it into
 * place, while abandonStream drops it. AVI frames go straight to the muxer. Y4M and Matroska
 * frames are handed to lanes, and a first-in, first-out queue of jobs, held frames and audio
 * packets keeps their order whichever lane is done first. Errors come back as false with a text in
 * `error`, and an error in coding a frame may only show up in a later call.
 */
#include "stream_writer.h"

// The stream writer's core: the muxer, the audio copies, the queue of what
// waits for its lane, and the finish. Each container's own part is in
// stream_avi.cpp, stream_y4m.cpp and stream_matroska.cpp.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "common/av_error.h"
#include "interruption.h"
#include "muxer_output.h"
#include "pixels.h"
#include "stream_containers.h"

namespace kv::tools {

namespace streams {

// Returns false so that a caller can set the text and fail in one expression, as in `r >= 0 ||
// failWith(error, r)`.
bool failWith(std::string& error, int code)
{
    error = avError(code);
    return false;
}

bool writePacket(StreamWriter& w, int64_t index, const uint8_t* data, size_t size, std::string& error)
{
    // w.packet is shared with copyAudio's direct path, so whatever it held is dropped first. The
    // data is copied into a new buffer, which leaves the caller's free for reuse; with size 0 the
    // packet stays empty.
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
    // Times are counted in frames up to here. At 15 frames a second and a stream time base of
    // 1/1000, frame 3 gets time stamp 200 and a duration of 67.
    av_packet_rescale_ts(w.packet, AVRational{w.rateDenominator, w.rateNumerator},
                         w.context->streams[0]->time_base);
    int r = av_interleaved_write_frame(w.context, w.packet);
    return r >= 0 || failWith(error, r);
}

// The queue must not be empty. An item is an audio packet, a held frame (held >= 0) or a job,
// tested in that order, and it leaves the queue even if writing it fails.
bool completeQueued(StreamWriter& w, std::string& error)
{
    StreamWriter::Queued q = w.queue.front();
    w.queue.pop_front();
    if (q.audio) {
        int r = av_interleaved_write_frame(w.context, q.audio); // leaves the packet blank
        // The emptied packet goes back for copyAudio to reuse, after a failure too.
        w.spareAudio.push_back(q.audio);
        return r >= 0 || failWith(error, r);
    }
    if (q.held >= 0)
        return writeY4mHeld(w, q.held, error);
    EncodeJob& job = *q.job;
    // Waits for this very job even if later ones are ready, which is what keeps the frames in
    // source order.
    awaitJob(job);
    bool ok = job.ok;
    if (ok && w.container == Container::y4m)
        ok = writeY4mJob(w, job, error);
    else if (ok)
        ok = writeMatroskaJob(w, job, error);
    else
        error = job.error;
    // Only now may the pool reuse the job: the writers above read its output. It is released on
    // failure as well.
    releaseJob(job);
    return ok;
}

bool writeQueued(StreamWriter& w, std::string& error)
{
    // Stops at the first failure and leaves the rest queued for freeWriter to clear.
    while (!w.queue.empty())
        if (!completeQueued(w, error))
            return false;
    return true;
}

bool submitFrame(StreamWriter& w, EncodePool& pool, int64_t index, const BITMAPINFOHEADER& bitmap,
                 const uint8_t* bits, std::string& error)
{
    // The next job is still in use while its frame waits in the queue. Writing out the oldest
    // items frees it and bounds the frames in hand; it takes a loop because an item may be just
    // audio or a held frame.
    while (nextJob(pool).given)
        if (!completeQueued(w, error))
            return false;
    // biHeight is negative for top-down bitmaps, so the size uses its absolute value.
    size_t size = bitmapRowBytes(bitmap) * size_t(std::abs(int(bitmap.biHeight)));
    // The queue keeps a pointer to the pool's job and does not own it.
    w.queue.push_back({&submitJob(pool, index, bits, size), nullptr});
    return true;
}

} // namespace streams

using namespace streams;

namespace {
// The pixel format a stream carries for the codec's destination bitmap.
AVPixelFormat pixelFormatOf(Container container, const BITMAPINFOHEADER& bitmap)
{
    bool yuy2 = isYuy2Bitmap(bitmap);
    switch (container) {
    case Container::avi:
        // AVI keeps YUY2 packed as the codec delivers it; the other two containers take it as
        // planes.
        if (yuy2)
            return AV_PIX_FMT_YUYV422;
        return bitmap.biBitCount == 16   ? AV_PIX_FMT_RGB555LE
               : bitmap.biBitCount == 24 ? AV_PIX_FMT_BGR24
                                         : AV_PIX_FMT_BGRA; // written opaque
    case Container::y4m:
        // RGB goes to 4:4:4, so every pixel keeps its own chroma.
        return yuy2 ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV444P;
    case Container::mkv:
        // The codec's own samples: YUY2 as 4:2:2 planes, RGB (5-bit widened) with no alpha.
        return yuy2 ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_BGR0;
    }
    return AV_PIX_FMT_NONE;
}

// Releases memory, lanes and the output handle but leaves the files to the caller, who commits or
// abandons them. It also has to work on a writer that openStream only half built.
void freeWriter(StreamWriter& w)
{
    // The lanes end before the queue is cleared, because queued items point at their jobs.
    if (w.ffv1) {
        closeFfv1Lanes(*w.ffv1); // waits for the frames in hand
        w.ffv1.reset();
    }
    stopLanes(w.planes);
    // Jobs and held frames have a null audio pointer, for which av_packet_free does nothing.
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
        // avformat_free_context does not close pb, so that has to happen first.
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

// The order matters: the video stream is created first because writePacket relies on index 0, and
// all streams must exist before the header is written. `source` may be null, which means no tags
// and no audio.
bool openStream(StreamWriter& w, Container container, const OutputTarget& target,
                const BITMAPINFOHEADER& bitmap, int rateNumerator, int rateDenominator,
                const AVFormatContext* source, int lanes, const OutputTarget* frameMd5,
                std::string& error)
{
    w.container = container;
    // Stored before anything can fail, since abandonStream works from it.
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
    bool opened = true;
    if (container == Container::avi)
        describeAviVideo(video, bitmap, format, rateNumerator, rateDenominator);
    else if (container == Container::mkv)
        opened = openMatroska(w, video, format, bitmap, lanes, frameMd5 != nullptr, error);
    else
        opened = openY4m(w, video, format, bitmap, lanes, error);
    if (!opened) {
        abandonStream(w);
        return false;
    }
    video->avg_frame_rate = AVRational{rateNumerator, rateDenominator};
    // Players and checkers take the video for the track to show.
    video->disposition = AV_DISPOSITION_DEFAULT;
    if (source && container != Container::y4m)
        av_dict_copy(&w.context->metadata, source->metadata, 0); // the clip's INFO tags
    if (source && container != Container::y4m)
        for (unsigned i = 0; i < source->nb_streams; ++i) {
            const AVStream* in = source->streams[i];
            // One entry per source stream, -1 for those not copied. A source with video 0 and
            // audio 1 and 2 gives {-1, 1, 2}; with audio first and video second, {1, -1}.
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
            // Index 1 is the first audio stream, right behind the video at 0.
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
    // The muxer may change the streams' time bases here, which is why packets are rescaled to the
    // stream's own value at each write.
    if ((r = writeMuxerHeader(w.context)) < 0) {
        abandonStream(w);
        return failWith(error, r);
    }
    // Opened last, once the main output has its header; for other containers frameMd5 is ignored.
    if (frameMd5 && container == Container::mkv && !openFrameMd5(w, *frameMd5, bitmap, error)) {
        abandonStream(w);
        return false;
    }
    return true;
}

bool writeDecoded(StreamWriter& w, int64_t index, const BITMAPINFOHEADER& bitmap, const uint8_t* bits,
                  std::string& error)
{
    switch (w.container) {
    case Container::avi:
        return writeAviDecoded(w, index, bitmap, bits, error);
    case Container::y4m:
        // True means only that the frame is queued; it is written by a later call or by
        // closeStream.
        return submitFrame(w, w.planes, index, bitmap, bits, error);
    case Container::mkv:
        return writeMatroskaDecoded(w, index, bitmap, bits, error);
    }
    return true;
}

bool writeHeld(StreamWriter& w, int64_t index, std::string& error)
{
    switch (w.container) {
    case Container::avi:
        return writePacket(w, index, nullptr, 0, error); // an empty chunk: players hold the frame
    case Container::y4m:
        // The repeat needs the frame before it, which may still be on a lane, so it lines up
        // behind the queue.
        if (!w.queue.empty()) {
            w.queue.push_back({nullptr, nullptr, index});
            return true;
        }
        return writeY4mHeld(w, index, error);
    case Container::mkv:
        // Nothing is written yet. If frame 7 is the last decoded and 8 and 9 are held, lastCoded
        // is 8 and end 10, so finishMatroska repeats the picture at frame 9.
        w.end = index + 1; // the previous frame lasts until the next time stamp
        return true;
    }
    return true;
}

bool copyAudio(StreamWriter& w, AVPacket* packet, const AVFormatContext* source, std::string& error)
{
    int from = packet->stream_index;
    // Packets of streams not copied are dropped and count as success. For Y4M audioOutput is
    // empty, so that is all of them.
    if (from < 0 || size_t(from) >= w.audioOutput.size() || w.audioOutput[size_t(from)] < 0)
        return true;
    // Behind frames still being encoded, the packet waits its turn.
    const bool queued = !w.queue.empty();
    // Written at once, the copy can use the shared packet; a queued one needs its own, as the next
    // write would overwrite w.packet.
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
    // The position in the source file means nothing in the output; -1 stands for unknown.
    copy->pos = -1;
    // Until a frame is decoded, notes the earliest audio as a frame number, which writeMd5Line may
    // take as its zero point. A dts of 1024 at 1/8000 and 15 frames a second is 1.92, rounded down
    // to 1.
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
    // Both finishers can still fail on queued frames, and then no trailer is written.
    if (w.container == Container::y4m)
        ok = finishY4m(w, error);
    if (w.container == Container::mkv)
        ok = finishMatroska(w, error);
    if (ok && (r = av_write_trailer(w.context)) < 0)
        ok = failWith(error, r);
    // The output is closed even after a failure, but an earlier error text is kept.
    if ((r = closeMuxerOutput(&w.context->pb)) < 0 && ok)
        ok = failWith(error, r);
    freeWriter(w);
    // Renamed only after the trailer is written and the output closed, so a close error keeps an
    // incomplete file from taking the final name.
    if (ok && !commitTarget(w.target)) {
        error = std::string("cannot rename into place: ") + std::strerror(errno);
        ok = false;
    }
    if (!ok)
        abandonTarget(w.target);
    if (w.md5File.stream) {
        // Copied because the message is built after commitPending has worked on the writer's own
        // target.
        std::string md5Path = w.md5File.target.path;
        if (!ok)
            abandonPending(w.md5File);
        else if (!commitPending(w.md5File)) {
            error = md5Path + ": " + std::strerror(errno);
            ok = false;
        }
    }
    // Forgets the target, so that a later abandonStream does not act on a file already dealt with.
    w.target = OutputTarget{};
    return ok;
}

void abandonStream(StreamWriter& w)
{
    // Closes the output before the files are given up; no trailer is written and queued frames are
    // lost.
    freeWriter(w);
    abandonPending(w.md5File);
    abandonTarget(w.target);
    w.target = OutputTarget{};
}

} // namespace kv::tools
