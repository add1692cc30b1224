// The Matroska part of the stream writer: the frames coded losslessly in
// FFV1 on lanes, a frame not decoded a gap in the time stamps (after the
// last decoded frame, its repeat at the last source frame), and the
// --framemd5 lines of the pictures coded.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/version.h>
}

#include "pixels.h"
#include "stream_containers.h"

namespace kv::tools::streams {

namespace {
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
} // namespace

bool openMatroska(StreamWriter& w, AVStream* video, int format, const BITMAPINFOHEADER& bitmap,
                  int lanes, bool digests, std::string& error)
{
    w.ffv1 = std::make_unique<Ffv1Lanes>();
    if (!openFfv1Lanes(*w.ffv1, lanes, digests, bitmap, format, w.rateNumerator, w.rateDenominator,
                       w.context->oformat->flags & AVFMT_GLOBALHEADER, video->codecpar, error))
        return false;
    video->time_base = AVRational{w.rateDenominator, w.rateNumerator};
    return true;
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

bool writeMatroskaDecoded(StreamWriter& w, int64_t index, const BITMAPINFOHEADER& bitmap,
                          const uint8_t* bits, std::string& error)
{
    w.haveFrame = true;
    w.lastCoded = w.end = index + 1;
    return submitFrame(w, w.ffv1->pool, index, bitmap, bits, error);
}

bool writeMatroskaJob(StreamWriter& w, EncodeJob& job, std::string& error)
{
    w.lastCodedFrame.assign(job.output.begin(), job.output.end());
    if (!writePacket(w, job.index, job.output.data(), job.output.size(), error))
        return false;
    writeMd5Line(w, job.index, job.digest);
    return true;
}

bool finishMatroska(StreamWriter& w, std::string& error)
{
    if (!writeQueued(w, error))
        return false;
    // Frames held after the last decoded one are its repeat at the last
    // source frame, so the video lasts as long as the source (the muxer
    // writes no block durations for video).
    if (!w.haveFrame || w.end <= w.lastCoded)
        return true;
    if (!writePacket(w, w.end - 1, w.lastCodedFrame.data(), w.lastCodedFrame.size(), error))
        return false;
    uint8_t digest[16];
    std::memcpy(digest, w.lastDigest, 16);
    writeMd5Line(w, w.end - 1, digest);
    return true;
}

} // namespace kv::tools::streams
