// Frames decoded on several codec instances at once, one thread each, and
// handed back in the order they were given. Frame k goes to instance k mod N,
// so every frame is decoded exactly as one instance alone would decode it.
// Each instance has two slots: it decodes a frame while the one before is
// still being written out. With one instance a frame is decoded at once, on
// the calling thread.
//
// A frame that decodes in part (a restart interval given up, a component
// without a scan) keeps in those areas what its instance decoded before; on
// one instance that is the frames before it in the clip, as a player
// decoding in order shows them. With several instances such a frame is
// decoded again on one more instance, after the latest frame that wrote all
// it shows and every frame since: the same bytes for every --jobs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/codec.h"

namespace kv::tools {

struct DecodeWorker;

// One frame in an instance's hands, and what became of it.
struct DecodeSlot {
    DecodeWorker* worker = nullptr;
    int64_t index = 0;
    std::vector<uint8_t> data;
    std::vector<uint8_t> bits;    // the decoded bitmap, shaped like the codec's destination
    std::vector<uint8_t> rgbBits; // the frame in 24-bit RGB, when the pool decodes it twice
    bool decoded = false;
    std::string error;   // why not, in words
    std::string partial; // decoded, but areas kept from the frames before: what, in words
    // given: handed to the instance and not yet taken back; ready: decoding
    // finished; settled: awaited, the frame final (decoded again in order if need be).
    bool given = false, ready = false, settled = false;
};

struct DecodeWorker {
    Codec codec;
    Codec rgbCodec; // opened when the pool decodes every frame twice
    bool checkCount = false;
    DecodeSlot slots[2];
    int nextGiven = 0;   // the slot the next frame goes to (the caller's side)
    int nextDecoded = 0; // the slot decoded next (the thread's side)
    bool stopping = false;
    std::mutex mutex;
    std::condition_variable wake;
    std::thread thread;
};

// Several instances: one more that decodes frames in the clip's order from
// the latest whole one, for the frames that depend on the ones before.
struct InOrderDecoder {
    Codec codec;
    Codec rgbCodec; // opened when the pool decodes every frame twice
    bool open = false;
    std::vector<uint8_t> lastWhole; // the latest frame that wrote all it shows
    bool haveWhole = false;
    // The instance has decoded every frame since lastWhole (a fresh one: the
    // clip so far, when no frame was whole yet).
    bool current = true;
};

struct DecodePool {
    std::vector<std::unique_ptr<DecodeWorker>> workers;
    size_t next = 0; // the worker the next frame goes to
    InOrderDecoder inOrder;
};

// Opens `jobs` instances and begins decompression of `source` into `format`
// on each; false with the reason in `error`. `loneInProcess`: no other
// pool decodes in this process, so a lone instance may check its frames
// against the codec's process-wide count. `alsoRgb`: each worker decodes
// every frame a second time into 24-bit RGB, on a second instance that is
// given the same frames in the same order: the codec's own RGB, for
// outputs that take RGB beside YUY2 ones.
bool startPool(DecodePool& pool, const CodecLibrary& library, const BITMAPINFOHEADER& source,
               OutputFormat format, int jobs, bool loneInProcess, std::string& error,
               bool alsoRgb = false);
// The slot the next frame will go to; if `given`, take its frame back first.
DecodeSlot& nextSlot(DecodePool& pool);
// Gives the next frame (copied) to nextSlot(), which must not be given.
DecodeSlot& submitFrame(DecodePool& pool, int64_t index, const uint8_t* data, size_t size);
// Waits until the slot's frame is decoded (or not); the result stays in the
// slot (`decoded`, `error`, `partial`, `bits`) until `release`. Slots are
// awaited in the order their frames were given.
void awaitFrame(DecodePool& pool, DecodeSlot& slot);
void release(DecodeSlot& slot);
// The bitmap every instance decodes into.
const BITMAPINFOHEADER& poolDestination(const DecodePool& pool);
// The 24-bit RGB bitmap of `alsoRgb` (else poolDestination).
const BITMAPINFOHEADER& poolRgbDestination(const DecodePool& pool);
// Waits for every frame in hand, then ends and closes every instance.
void stopPool(DecodePool& pool);

} // namespace kv::tools
