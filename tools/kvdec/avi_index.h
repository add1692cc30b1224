// The AVI file's own index (idx1), read for what the demuxer leaves out:
// its entries for empty chunks, which are frames too.
#pragma once

#include <cstdint>
#include <string>

// Entries of stream `stream`'s video chunks in the idx1 index of `path`
// (empty chunks included); -1 when the file has no such index.
int64_t countIndexedFrames(const std::string& path, int stream);
