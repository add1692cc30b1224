/*
 * Builds an AVI file through libavformat, with an AviWriter as the state between calls. openAvi
 * creates the muxer, its single stream and the temporary file, and writes the header;
 * writeAviFrame then adds one packet a frame. The caller ends with closeAvi, which renames the
 * finished file, or with abandonAvi, which deletes it. Frame numbers serve directly as timestamps
 * because the stream's time base is one frame.
 */
#include "avi_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavformat/avformat.h>
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
}

#include "av_error.h"

namespace {
// Uncompressed layouts need the pixel format for libavformat to describe them.
AVPixelFormat pixelFormatOf(const AviStreamFormat& format)
{
    if (format.tag == MKTAG('Y', 'U', 'Y', '2'))
        return AV_PIX_FMT_YUYV422;
    if (format.tag != 0)
        return AV_PIX_FMT_NONE;
    switch (format.bitCount) {
    case 16: return AV_PIX_FMT_RGB555LE;
    case 24: return AV_PIX_FMT_BGR24;
    case 32: return AV_PIX_FMT_BGRA; // the fourth byte, 0 here, rides as alpha
    default: return AV_PIX_FMT_NONE;
    }
}

void freeContext(AviWriter& writer)
{
    if (!writer.context)
        return;
    // avformat_free_context does not close the I/O, so that is done first; pb is still null if
    // avio_open failed or was not reached.
    if (writer.context->pb)
        avio_closep(&writer.context->pb);
    avformat_free_context(writer.context);
    writer.context = nullptr;
}
} // namespace

bool openAvi(AviWriter& writer, const std::string& path, const AviStreamFormat& format,
             std::string& error)
{
    writer.finalPath = path;
    // Beside the final file, so the rename stays within one folder; "a.avi" in process 4242
    // becomes "a.avi.part4242".
    writer.tempPath = path + ".part" + std::to_string(getpid());
    writer.framesWritten = 0;
    // The format is named outright, since the temporary name's ending does not tell libavformat
    // that it is AVI.
    int r = avformat_alloc_output_context2(&writer.context, av_guess_format("avi", nullptr, nullptr),
                                           nullptr, writer.tempPath.c_str());
    if (r < 0) {
        error = avError(r);
        return false;
    }
    // Codec tags outside libavformat's own list (such as 'JPG ') are kept as given.
    writer.context->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    AVStream* stream = avformat_new_stream(writer.context, nullptr);
    if (!stream) {
        error = "out of memory";
        freeContext(writer);
        return false;
    }
    AVCodecParameters* par = stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    AVPixelFormat pixelFormat = pixelFormatOf(format);
    par->codec_id = pixelFormat == AV_PIX_FMT_NONE ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_RAWVIDEO;
    par->format = pixelFormat;
    par->codec_tag = format.tag;
    par->width = format.width;
    par->height = format.height < 0 ? -format.height : format.height;
    par->bits_per_coded_sample = format.bitCount;
    // The inverse of the frame rate: 30000/1001 frames a second make a tick of 1001/30000 s.
    stream->time_base = AVRational{format.rateDenominator, format.rateNumerator};
    stream->avg_frame_rate = AVRational{format.rateNumerator, format.rateDenominator};
    r = avio_open(&writer.context->pb, writer.tempPath.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) {
        error = avError(r);
        freeContext(writer);
        return false;
    }
    r = avformat_write_header(writer.context, nullptr);
    if (r < 0) {
        error = avError(r);
        // The temporary file exists from avio_open on, so here it has to be deleted as well, which
        // freeContext alone would not do.
        abandonAvi(writer);
        return false;
    }
    return true;
}

bool writeAviFrame(AviWriter& writer, int64_t index, const uint8_t* data, size_t size,
                   std::string& error)
{
    AVPacket* packet = av_packet_alloc();
    if (!packet || av_new_packet(packet, int(size)) < 0) {
        av_packet_free(&packet);
        error = "out of memory";
        return false;
    }
    std::copy(data, data + size, packet->data);
    packet->stream_index = 0;
    packet->pts = packet->dts = index;
    packet->duration = 1;
    packet->flags = AV_PKT_FLAG_KEY; // every frame stands alone
    // av_write_frame leaves the packet with the caller, so it is freed whether or not the write
    // worked.
    int r = av_write_frame(writer.context, packet);
    av_packet_free(&packet);
    if (r < 0) {
        error = avError(r);
        return false;
    }
    ++writer.framesWritten;
    return true;
}

bool closeAvi(AviWriter& writer, std::string& error)
{
    int r = av_write_trailer(writer.context);
    int c = avio_closep(&writer.context->pb);
    avformat_free_context(writer.context);
    writer.context = nullptr;
    // The context is gone by now on either path, and the trailer's error is reported ahead of the
    // close's.
    if (r < 0 || c < 0) {
        error = avError(r < 0 ? r : c);
        std::remove(writer.tempPath.c_str());
        return false;
    }
    if (std::rename(writer.tempPath.c_str(), writer.finalPath.c_str()) != 0) {
        error = "cannot rename into place";
        std::remove(writer.tempPath.c_str());
        return false;
    }
    return true;
}

void abandonAvi(AviWriter& writer)
{
    freeContext(writer);
    if (!writer.tempPath.empty())
        std::remove(writer.tempPath.c_str());
}
