// One input converted into the outputs its options name: the path a single
// kvdec run takes, and each clip of a batch (--out-dir) takes.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "client/library.h"
#include "options.h"

namespace kv::tools {

// Each reason a frame did not decode, once, with the frames it covers.
struct Refusal {
    std::string reason;
    int64_t count = 0;
    int64_t first = 0;
};

struct ClipResult {
    int status = 0; // kvdec's exit status for this input alone
    int64_t decoded = 0, held = 0, failed = 0, notReached = 0;
    std::vector<Refusal> refusals;
    int audioStreams = 0; // in the source
    int64_t sourceBytes = -1;
    std::string error; // why the input could not be converted, one line
};

// How the conversion shares its process.
struct ClipSetting {
    // Other clips decode in this process at the same time: the codec's
    // process-wide frame count says nothing about one instance.
    bool sharedProcess = false;
    // Nothing on stderr: the caller reports (a batch writes its own lines).
    bool silent = false;
    // An interrupted clip keeps the frames done so far in whole files; a
    // batch drops them instead, so that a later run sees the clip as not done.
    bool keepInterrupted = true;
    // A clip stopped by a frame (--strict) or a read error keeps the frames
    // before it; a batch drops them, so that failed means no output and the
    // next run tries the clip again.
    bool keepFailed = true;
    // Held while the clip opens its instances and negotiates: the codec
    // keeps the output mode and the path switch per process.
    std::mutex* negotiation = nullptr;
};

// Converts `options.input` into every output `options` names with the
// loaded codec; the returned status is kvdec's exit status for it. The
// caller has checked the outputs' names first: a single run with
// checkOutputPaths, a batch for every clip at once as it plans.
int convertClip(const Options& options, const CodecLibrary& library, const ClipSetting& setting,
                ClipResult& result);

} // namespace kv::tools
