// Frames encoded on several threads at once and taken back in the order they
// were given (ordered_lanes.h). What a lane makes of a frame depends on that
// frame alone (FFV1 key frames, PNG files), so the outputs are the same for
// every lane count.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ordered_lanes.h"

namespace kv::tools {

// `data`: the decoded bitmap, copied in.
struct EncodeJob : LaneJob {
    std::vector<uint8_t> output; // what the lane made of it (an FFV1 frame; nothing for PNG)
    uint8_t digest[16] = {};     // the MD5 of the picture coded (--framemd5)
    bool ok = false;
    std::string error; // why not, in words
};

using EncodePool = OrderedLanes<EncodeJob>;

// The work, on lane `lane` (its state is the caller's, one per lane): true,
// or false with `job.error` set.
using EncodeWork = std::function<bool(int lane, EncodeJob& job)>;

inline void startEncodePool(EncodePool& pool, int lanes, EncodeWork work)
{
    startLanes(pool, lanes, [work = std::move(work)](int lane, EncodeJob& job) {
        job.error.clear();
        job.ok = work(lane, job);
    });
}

} // namespace kv::tools
