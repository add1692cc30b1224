// Frames encoded on several threads at once and taken back in the order they
// were given: job k goes to lane k mod N, each lane with two jobs in hand, so
// the caller copies in the next frame while the lanes still work. What a lane
// makes of a frame depends on that frame alone (FFV1 key frames, PNG files),
// so the outputs are the same for every lane count. With one lane a job is
// done at once, on the calling thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kv::tools {

struct EncodeLane;

struct EncodeJob {
    EncodeLane* lane = nullptr;
    int64_t index = 0;
    std::vector<uint8_t> input;  // the decoded bitmap, copied in
    std::vector<uint8_t> output; // what the lane made of it (an FFV1 frame; nothing for PNG)
    uint8_t digest[16] = {};     // the MD5 of the picture coded (--framemd5)
    bool ok = false;
    std::string error; // why not, in words
    // given: handed to the lane and not yet taken back; ready: the work is done.
    bool given = false, ready = false;
};

// The work, on lane `lane` (its state is the caller's, one per lane): true,
// or false with `job.error` set.
using EncodeWork = std::function<bool(int lane, EncodeJob& job)>;

struct EncodeLane {
    int id = 0;
    const EncodeWork* work = nullptr;
    EncodeJob jobs[2];
    int nextGiven = 0; // the caller's side
    int nextDone = 0;  // the thread's side
    bool stopping = false;
    std::mutex mutex;
    std::condition_variable wake;
    std::thread thread;
};

struct EncodePool {
    EncodeWork work;
    std::vector<std::unique_ptr<EncodeLane>> lanes;
    size_t next = 0;
};

void startEncodePool(EncodePool& pool, int lanes, EncodeWork work);
// The job the next frame goes to; if `given`, take it back first (awaitJob, releaseJob).
EncodeJob& nextJob(EncodePool& pool);
// Gives a frame (copied) to nextJob(), which must not be given.
EncodeJob& submitJob(EncodePool& pool, int64_t index, const uint8_t* bits, size_t size);
void awaitJob(EncodeJob& job);
void releaseJob(EncodeJob& job);
// Waits for the jobs in hand, then ends the lanes.
void stopEncodePool(EncodePool& pool);

} // namespace kv::tools
