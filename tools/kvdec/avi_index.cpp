/*
 * Reads an AVI file's declared size and counts the idx1 entries of one video stream. readRiffFacts
 * notes the position of the I/O it shares with the demuxer, reads the form's header, lets
 * countIndexedFrames walk the chunks, then seeks back. Without an idx1 chunk the count is -1.
 */
#include "avi_index.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavformat/avio.h>
}

namespace kv::tools {

namespace {
uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool readAt(AVIOContext* io, int64_t at, uint8_t* bytes, int size)
{
    return avio_seek(io, at, SEEK_SET) == at && avio_read(io, bytes, size) == size;
}

int64_t countIndexedFrames(AVIOContext* io, int stream)
{
    if (stream < 0 || stream > 99)
        return -1;
    char number[3];
    std::snprintf(number, sizeof number, "%02d", stream);
    // The RIFF form's chunks, one after another, up to idx1.
    int64_t at = 12;
    uint8_t head[8];
    while (readAt(io, at, head, 8)) {
        uint32_t size = le32(head + 4);
        if (std::memcmp(head, "idx1", 4) != 0) {
            // A chunk has an 8-byte head and is padded to an even length: size 5 moves on by 8 + 6
            // = 14.
            at += 8 + int64_t((size + 1) & ~1u);
            continue;
        }
        int64_t count = 0;
        uint8_t entry[16];
        // readAt left the position just past the head, at the first 16-byte entry; stream 1
        // matches "01dc" and "01db".
        for (uint32_t read = 0; read + 16 <= size && avio_read(io, entry, 16) == 16; read += 16)
            if (std::memcmp(entry, number, 2) == 0 && entry[2] == 'd' &&
                (entry[3] == 'c' || entry[3] == 'b'))
                ++count;
        return count;
    }
    return -1;
}
} // namespace

bool readRiffFacts(AVIOContext* io, int stream, RiffFacts& facts)
{
    const int64_t resume = avio_tell(io);
    uint8_t head[8];
    if (readAt(io, 0, head, 8))
        facts.declaredBytes = int64_t(le32(head + 4)) + 8;
    facts.indexedFrames = countIndexedFrames(io, stream);
    return resume >= 0 && avio_seek(io, resume, SEEK_SET) == resume;
}

} // namespace kv::tools
