#include "ffv1_lanes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/md5.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "common/av_error.h"
#include "pixels.h"

namespace kv::tools {

namespace {
bool failWith(std::string& error, int code)
{
    error = avError(code);
    return false;
}

// Encoder contexts for `lanes` lanes. A context is held until its frame's
// slowest slice is done: on 640x480 test patterns the four slices took 1.5,
// 1.5, 1.7 and 2.5 ms, so one context keeps under three lanes at work, and
// less on a loaded machine, where a lane put aside holds up its frame's
// context. Measured at 8 lanes, 1200 frames, against 8 contexts: 2, 3, 4 and
// 6 contexts took 1.55, 1.25, 1.15 and 1.0 to 1.03 times as long; at 4
// lanes, 3 contexts took 1.1 times as long as 4. So below 8 lanes every lane
// keeps its own.
int encoderCount(int lanes) { return lanes < 8 ? lanes : lanes - lanes / 4; }

// Runs the oldest slice on the board; `lock` is held before and after.
void runSlice(SliceBoard& board, std::unique_lock<std::mutex>& lock)
{
    SliceTask task = board.tasks.front();
    board.tasks.pop_front();
    lock.unlock();
    int r = task.work(task.context, task.argument);
    lock.lock();
    if (task.result)
        *task.result = r;
    if (--task.group->left == 0)
        board.wake.notify_all();
}

// The context's `execute`: the slices go on the board, and the calling lane
// codes slices (its own or others') until its own are done.
int executeSlices(AVCodecContext* context, int (*work)(AVCodecContext*, void*), void* arguments,
                  int* results, int count, int size)
{
    SliceBoard& board = *static_cast<SliceBoard*>(context->opaque);
    SliceGroup group{count};
    std::unique_lock lock(board.mutex);
    for (int i = 0; i < count; ++i)
        board.tasks.push_back(SliceTask{work, context, static_cast<char*>(arguments) + size_t(i) * size,
                                        results ? results + i : nullptr, &group});
    board.wake.notify_all();
    while (group.left > 0) {
        if (!board.tasks.empty())
            runSlice(board, lock);
        else
            board.wake.wait(lock);
    }
    return 0;
}

// A context for frame `index`, given to the oldest frame waiting (the one
// the writer waits for; giving it to a later one measured slower); the lane
// codes slices meanwhile.
AVCodecContext* takeEncoder(SliceBoard& board, int64_t index)
{
    std::unique_lock lock(board.mutex);
    board.waiting.push_back(index);
    for (;;) {
        auto oldest = std::min_element(board.waiting.begin(), board.waiting.end());
        if (!board.idle.empty() && *oldest == index) {
            board.waiting.erase(oldest);
            AVCodecContext* e = board.idle.back();
            board.idle.pop_back();
            if (!board.idle.empty())
                board.wake.notify_all();
            return e;
        }
        if (!board.tasks.empty())
            runSlice(board, lock);
        else
            board.wake.wait(lock);
    }
}

void giveBackEncoder(SliceBoard& board, AVCodecContext* e)
{
    std::lock_guard lock(board.mutex);
    board.idle.push_back(e);
    board.wake.notify_all();
}

bool openEncoder(AVCodecContext*& encoder, SliceBoard& board, const BITMAPINFOHEADER& bitmap,
                 AVPixelFormat format, int rateNumerator, int rateDenominator, bool globalHeader,
                 std::string& error)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    if (!codec) {
        error = "this FFmpeg has no FFV1 encoder";
        return false;
    }
    // Four slices where the picture divides into them; FFV1 refuses them for
    // some odd widths of 4:2:2 planes, and those frames are coded as one slice.
    int r = 0;
    for (int slices : {4, 1}) {
        avcodec_free_context(&encoder);
        encoder = avcodec_alloc_context3(codec);
        if (!encoder) {
            error = "out of memory";
            return false;
        }
        AVCodecContext* e = encoder;
        e->width = bitmap.biWidth;
        e->height = std::abs(int(bitmap.biHeight));
        e->pix_fmt = format;
        e->time_base = AVRational{rateDenominator, rateNumerator};
        e->framerate = AVRational{rateNumerator, rateDenominator};
        e->sample_aspect_ratio = AVRational{1, 1};
        if (format != AV_PIX_FMT_BGR0) {
            e->color_range = AVCOL_RANGE_MPEG;
            e->colorspace = AVCOL_SPC_SMPTE170M;
        }
        e->thread_count = 1; // the lanes are the threads
        e->slices = slices;
        e->gop_size = 1;
        e->flags |= AV_CODEC_FLAG_BITEXACT;
        if (globalHeader)
            e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* settings = nullptr;
        av_dict_set(&settings, "level", "3", 0);
        av_dict_set(&settings, "slicecrc", "1", 0);
        av_dict_set(&settings, "coder", "range_def", 0);
        av_dict_set(&settings, "context", "0", 0);
        r = avcodec_open2(e, codec, &settings);
        av_dict_free(&settings);
        if (r >= 0)
            break;
    }
    if (r < 0)
        return failWith(error, r);
    encoder->opaque = &board;
    encoder->execute = executeSlices;
    return true;
}

bool openLane(Ffv1Lane& lane, bool digests, const BITMAPINFOHEADER& bitmap, AVPixelFormat format,
              std::string& error)
{
    lane.frame = av_frame_alloc();
    lane.packet = av_packet_alloc();
    if (!lane.frame || !lane.packet || (digests && !(lane.md5 = av_md5_alloc()))) {
        error = "out of memory";
        return false;
    }
    lane.frame->format = format;
    lane.frame->width = bitmap.biWidth;
    lane.frame->height = std::abs(int(bitmap.biHeight));
    int r = av_frame_get_buffer(lane.frame, 0);
    return r >= 0 || failWith(error, r);
}

// The MD5 of the frame's planes, rows without padding: what FFmpeg's
// framemd5 gives for the decoded picture.
void digestPicture(Ffv1Lane& lane, uint8_t digest[16])
{
    const AVFrame* f = lane.frame;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    av_md5_init(lane.md5);
    for (int plane = 0; plane < (f->format == AV_PIX_FMT_BGR0 ? 1 : 3); ++plane) {
        // Bytes of picture in a row, chroma rounded up: a 4:2:2 plane set 641 wide has chroma rows
        // of 321 bytes.
        int width = f->format == AV_PIX_FMT_BGR0 ? f->width * 4
                    : plane == 0                 ? f->width
                                                 : AV_CEIL_RSHIFT(f->width, d->log2_chroma_w);
        // Every plane has the full height, which holds for 4:2:2 and 4:4:4 but not for formats
        // that also halve chroma vertically.
        for (int y = 0; y < f->height; ++y)
            av_md5_update(lane.md5, f->data[plane] + size_t(y) * f->linesize[plane], size_t(width));
    }
    av_md5_final(lane.md5, digest);
}

// One frame through a lane's encoder into `job.output`.
bool encodeJob(Ffv1Lanes& lanes, int laneIndex, EncodeJob& job)
{
    Ffv1Lane& lane = lanes.lanes[size_t(laneIndex)];
    if (!fillPlanes(lane.frame, lanes.bitmap, job.data.data(), lane.scratch, job.error))
        return false;
    if (lanes.digests)
        digestPicture(lane, job.digest);
    lane.frame->pts = job.index;
    AVCodecContext* encoder = takeEncoder(lanes.board, job.index);
    int r = avcodec_send_frame(encoder, lane.frame);
    if (r >= 0)
        r = avcodec_receive_packet(encoder, lane.packet);
    giveBackEncoder(lanes.board, encoder);
    if (r == AVERROR(EAGAIN)) {
        job.error = "the FFV1 encoder kept a frame back";
        return false;
    }
    if (r < 0)
        return failWith(job.error, r);
    job.output.assign(lane.packet->data, lane.packet->data + lane.packet->size);
    av_packet_unref(lane.packet);
    return true;
}
} // namespace

bool openFfv1Lanes(Ffv1Lanes& lanes, int count, bool digests, const BITMAPINFOHEADER& bitmap, int format,
                   int rateNumerator, int rateDenominator, bool globalHeader,
                   AVCodecParameters* parameters, std::string& error)
{
    lanes.bitmap = bitmap;
    lanes.digests = digests;
    lanes.encoders.resize(size_t(encoderCount(count)));
    for (AVCodecContext*& e : lanes.encoders)
        if (!openEncoder(e, lanes.board, bitmap, AVPixelFormat(format), rateNumerator, rateDenominator,
                         globalHeader, error))
            return false;
    lanes.board.idle = lanes.encoders;
    lanes.lanes.resize(size_t(count));
    for (Ffv1Lane& lane : lanes.lanes)
        if (!openLane(lane, digests, bitmap, AVPixelFormat(format), error))
            return false;
    int r = avcodec_parameters_from_context(parameters, lanes.encoders.front());
    if (r < 0)
        return failWith(error, r);
    startEncodePool(lanes.pool, count,
                    [&lanes](int lane, EncodeJob& job) { return encodeJob(lanes, lane, job); });
    return true;
}

void closeFfv1Lanes(Ffv1Lanes& lanes)
{
    stopLanes(lanes.pool);
    for (AVCodecContext*& e : lanes.encoders)
        avcodec_free_context(&e);
    lanes.encoders.clear();
    lanes.board.idle.clear();
    for (Ffv1Lane& lane : lanes.lanes) {
        av_frame_free(&lane.frame);
        av_packet_free(&lane.packet);
        av_freep(&lane.md5);
    }
    lanes.lanes.clear();
}

bool fillPlanes(AVFrame* frame, const BITMAPINFOHEADER& bitmap, const uint8_t* bits,
                std::vector<uint8_t>& scratch, std::string& error)
{
    // The encoder may still hold a reference to the last picture's buffer; the frame then gets a
    // new one instead of being overwritten.
    int r = av_frame_make_writable(frame);
    if (r < 0)
        return failWith(error, r);
    if (frame->format == AV_PIX_FMT_BGR0) {
        // The fourth byte is unused by FFV1, 0 as its decoder gives it back.
        bitmapToBgr0(bitmap, bits, frame->data[0], frame->linesize[0]);
        return true;
    }
    bitmapToYuvPlanes(bitmap, bits, scratch);
    copyYuvPlanes(frame, scratch.data());
    return true;
}

// The input has no padding between rows or planes: 640x480 in 4:2:2 takes 307200 + 2 * 153600 =
// 614400 bytes.
void copyYuvPlanes(AVFrame* frame, const uint8_t* planes)
{
    const int width = frame->width, height = frame->height;
    const int chromaWidth = frame->format == AV_PIX_FMT_YUV422P ? (width + 1) / 2 : width;
    const uint8_t* in = planes;
    for (int plane = 0; plane < 3; ++plane) {
        int planeWidth = plane == 0 ? width : chromaWidth;
        // The source advances by the picture's width and the target by its linesize, which may be
        // larger, so rows are copied singly.
        for (int y = 0; y < height; ++y, in += planeWidth)
            std::memcpy(frame->data[plane] + size_t(y) * frame->linesize[plane], in, size_t(planeWidth));
    }
}

} // namespace kv::tools
