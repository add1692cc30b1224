// Frames decoded on several codec instances at once, one thread each, and
// handed back in the order they were given. Frame k goes to instance k mod N,
// so every frame is decoded exactly as one instance alone would decode it.
// With one instance the frame is decoded at once, on the calling thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codec.h"

struct DecodeWorker {
    Codec codec;
    bool checkCount = false;
    // The frame in hand, and what became of it.
    int64_t index = 0;
    std::vector<uint8_t> data;
    bool decoded = false;
    std::string error; // why not, in words
    // busy: given and not yet taken back; ready: decoding finished.
    bool busy = false, ready = false, stopping = false;
    std::mutex mutex;
    std::condition_variable wake;
    std::thread thread;
};

struct DecodePool {
    std::vector<std::unique_ptr<DecodeWorker>> workers;
    size_t next = 0; // the worker the next frame goes to
};

// Opens `jobs` instances and begins decompression of `source` into `format`
// on each; false with the reason in `error`.
bool startPool(DecodePool& pool, const CodecLibrary& library, const BITMAPINFOHEADER& source,
               OutputFormat format, int jobs, std::string& error);
// The worker the next frame will go to; if `busy`, take its frame back first.
DecodeWorker& nextWorker(DecodePool& pool);
// Gives the next frame (copied) to nextWorker(), which must not be busy.
void submitFrame(DecodePool& pool, int64_t index, const uint8_t* data, size_t size);
// Waits until the worker's frame is decoded (or not); the result stays in the
// worker (`decoded`, `error`, `codec.bits`) until `release`.
void awaitFrame(DecodeWorker& worker);
void release(DecodeWorker& worker);
// Waits for every frame in hand, then ends and closes every instance.
void stopPool(DecodePool& pool);
