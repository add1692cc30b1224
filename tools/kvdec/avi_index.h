// What an AVI file says of itself outside libavformat's view, read through
// the demuxer's own I/O: the RIFF form's declared size, and its index (idx1)
// for what the demuxer leaves out: its entries for empty chunks, which are
// frames too.
#pragma once

#include <cstdint>

struct AVIOContext;

namespace kv::tools {

struct RiffFacts {
    int64_t declaredBytes = -1; // the RIFF size and its first eight bytes
    int64_t indexedFrames = -1; // stream's video chunks in idx1, empty ones included; -1: no idx1
};

// Reads both from `io`, whose position is put back; false (and the position
// unknown) when it cannot be.
bool readRiffFacts(AVIOContext* io, int stream, RiffFacts& facts);

} // namespace kv::tools
