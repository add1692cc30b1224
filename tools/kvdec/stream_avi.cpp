// The AVI part of the stream writer: the codec's frames uncompressed.
#include <cstdlib>

extern "C" {
#include <libavformat/avformat.h>
}

#include "pixels.h"
#include "stream_containers.h"

namespace kv::tools::streams {

void describeAviVideo(AVStream* video, const BITMAPINFOHEADER& bitmap, int format, int rateNumerator,
                      int rateDenominator)
{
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
}

bool writeAviDecoded(StreamWriter& w, int64_t index, const BITMAPINFOHEADER& bitmap, const uint8_t* bits,
                     std::string& error)
{
    bitmapToAviFrame(bitmap, bits, w.scratch);
    return writePacket(w, index, w.scratch.data(), w.scratch.size(), error);
}

} // namespace kv::tools::streams
