#include "muxer_output.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <libavformat/version.h>
#include <libavutil/crc.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mem.h>
}

#ifndef KV_VERSION
#define KV_VERSION "unknown"
#endif

// libavformat 61 (FFmpeg 7) hands the write callback const data.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
#define KV_AVIO_WRITTEN const uint8_t
#else
#define KV_AVIO_WRITTEN uint8_t
#endif

namespace kv::tools {

// libavformat writes a Matroska file bit-exact (fixed track identifiers, no
// random segment identifier, no library version in the tags) only with
// AVFMT_FLAG_BITEXACT, which also names "Lavf" as the writing application.
// So the muxer is set up with the flag and writes its header without it: the
// Info element then names kvdec as the writing application and libavformat,
// with its version, as the muxing application, but holds a segment
// identifier of zeros, a value Matroska does not allow (libavformat draws
// the identifier only when it is set up without the flag). The filter below
// turns that element into a Void element of the same size and sets the
// Info element's CRC-32 again, each time the muxer writes the Info element
// (in the header, and again at the end when the output is seekable): the
// file carries no segment identifier, as a bit-exact one does.

namespace {
constexpr uint32_t segmentId = 0x18538067, infoId = 0x1549A966, crcId = 0xBF, segmentUidId = 0x73A4,
                   voidId = 0xEC;

struct InfoFilter {
    AVIOContext* file = nullptr; // the output
    int64_t position = 0;        // where the muxer's next byte lands
    int64_t infoAt = -1;         // the Info element, once the header has been seen
    size_t infoBytes = 0;
    std::vector<uint8_t> mended; // a copy of the bytes that hold the Info element
};

// The EBML element at `at` in data[0, size): its ID and the lengths of its
// head and its data; false when the head does not fit. `unknown`: a size of
// all ones (a live segment's).
bool readElement(const uint8_t* data, size_t size, size_t at, uint32_t& id, size_t& head,
                 uint64_t& length, bool& unknown)
{
    if (at >= size)
        return false;
    int idBytes = 1;
    while (idBytes <= 4 && !(data[at] & (0x80 >> (idBytes - 1))))
        ++idBytes;
    if (idBytes > 4 || at + idBytes >= size)
        return false;
    id = 0;
    for (int i = 0; i < idBytes; ++i)
        id = id << 8 | data[at + i];
    size_t p = at + idBytes;
    int lengthBytes = 1;
    while (lengthBytes <= 8 && !(data[p] & (0x80 >> (lengthBytes - 1))))
        ++lengthBytes;
    if (lengthBytes > 8 || p + lengthBytes > size)
        return false;
    uint8_t mask = uint8_t((0x80 >> (lengthBytes - 1)) - 1);
    length = data[p] & mask;
    unknown = length == mask;
    for (int i = 1; i < lengthBytes; ++i) {
        length = length << 8 | data[p + i];
        unknown = unknown && data[p + i] == 0xFF;
    }
    head = size_t(idBytes + lengthBytes);
    return true;
}

// The header's first bytes: the EBML header, the Segment, its first
// children up to the Info element.
void locateInfo(InfoFilter& f, const uint8_t* data, size_t size)
{
    uint32_t id = 0;
    size_t head = 0, at = 0;
    uint64_t length = 0;
    bool unknown = false;
    if (!readElement(data, size, at, id, head, length, unknown) || unknown)
        return;
    at += head + length; // the EBML header
    if (!readElement(data, size, at, id, head, length, unknown) || id != segmentId)
        return;
    for (at += head; readElement(data, size, at, id, head, length, unknown) && !unknown;
         at += head + length)
        if (id == infoId) {
            f.infoAt = int64_t(at);
            f.infoBytes = size_t(head + length);
            return;
        }
}

// The Info element in info[0, bytes): its segment identifier made a Void
// element of the same size, its CRC-32 (the first child, over the children
// after it) set again.
void mendInfo(uint8_t* info, size_t bytes)
{
    uint32_t id = 0;
    size_t head = 0;
    uint64_t length = 0;
    bool unknown = false;
    if (!readElement(info, bytes, 0, id, head, length, unknown) || head + length != bytes)
        return;
    size_t crcAt = 0, after = 0;
    for (size_t at = head;
         readElement(info, bytes, at, id, head, length, unknown) && at + head + length <= bytes;
         at += head + length) {
        if (id == crcId && length == 4 && !crcAt && !after) {
            crcAt = at + head;
            after = at + head + length;
        } else if (id == segmentUidId && head + length - 2 < 0x7F) {
            size_t element = head + size_t(length);
            info[at] = uint8_t(voidId);
            info[at + 1] = uint8_t(0x80 | (element - 2));
            std::memset(info + at + 2, 0, element - 2);
        }
    }
    if (crcAt)
        AV_WL32(info + crcAt,
                av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), UINT32_MAX, info + after, bytes - after) ^
                    UINT32_MAX);
}

int filterWrite(void* opaque, KV_AVIO_WRITTEN* data, int size)
{
    InfoFilter& f = *static_cast<InfoFilter*>(opaque);
    if (f.position == 0 && f.infoAt < 0)
        locateInfo(f, data, size_t(size));
    const uint8_t* out = data;
    // The muxer writes the Info element whole, in one flush of its buffer.
    if (f.infoAt >= f.position && f.infoAt + int64_t(f.infoBytes) <= f.position + size) {
        f.mended.assign(data, data + size);
        mendInfo(f.mended.data() + (f.infoAt - f.position), f.infoBytes);
        out = f.mended.data();
    }
    avio_write(f.file, out, size);
    f.position += size;
    return f.file->error < 0 ? f.file->error : size;
}

int64_t filterSeek(void* opaque, int64_t offset, int whence)
{
    InfoFilter& f = *static_cast<InfoFilter*>(opaque);
    if (whence & AVSEEK_SIZE)
        return avio_size(f.file);
    int64_t r = avio_seek(f.file, offset, whence & ~AVSEEK_FORCE);
    if (r >= 0)
        f.position = r;
    return r;
}
} // namespace

int openMuxerOutput(AVIOContext** pb, const std::string& name, const AVIOInterruptCB* interrupt,
                    bool matroska)
{
    if (!matroska)
        return avio_open2(pb, name.c_str(), AVIO_FLAG_WRITE, interrupt, nullptr);
    auto* filter = new InfoFilter;
    int r = avio_open2(&filter->file, name.c_str(), AVIO_FLAG_WRITE, interrupt, nullptr);
    if (r < 0) {
        delete filter;
        return r;
    }
    constexpr int bufferBytes = 32768;
    auto* buffer = static_cast<unsigned char*>(av_malloc(bufferBytes));
    *pb = buffer ? avio_alloc_context(buffer, bufferBytes, 1, filter, nullptr, filterWrite, filterSeek)
                 : nullptr;
    if (!*pb) {
        av_free(buffer);
        avio_closep(&filter->file);
        delete filter;
        return AVERROR(ENOMEM);
    }
    (*pb)->seekable = filter->file->seekable;
    return 0;
}

int closeMuxerOutput(AVIOContext** pb)
{
    if (!*pb)
        return 0;
    if ((*pb)->write_packet != filterWrite) {
        avio_flush(*pb);
        int error = (*pb)->error;
        int r = avio_closep(pb);
        return error < 0 ? error : r;
    }
    avio_flush(*pb);
    int error = (*pb)->error;
    auto* filter = static_cast<InfoFilter*>((*pb)->opaque);
    av_freep(&(*pb)->buffer);
    avio_context_free(pb);
    avio_flush(filter->file);
    if (error >= 0)
        error = filter->file->error;
    int r = avio_closep(&filter->file);
    delete filter;
    return error < 0 ? error : r;
}

int writeMuxerHeader(AVFormatContext* context)
{
    int r = avformat_init_output(context, nullptr);
    if (r < 0 || std::strcmp(context->oformat->name, "matroska") != 0)
        return r < 0 ? r : avformat_write_header(context, nullptr);
    if ((r = av_dict_set(&context->metadata, "encoding_tool", "kvdec " KV_VERSION, 0)) < 0)
        return r;
    context->flags &= ~AVFMT_FLAG_BITEXACT;
    r = avformat_write_header(context, nullptr);
    context->flags |= AVFMT_FLAG_BITEXACT;
    return r;
}

} // namespace kv::tools
