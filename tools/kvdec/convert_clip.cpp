#include "convert_clip.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "decode_pool.h"
#include "input.h"
#include "interruption.h"
#include "outputs.h"
#include "progress.h"
#include "report.h"

namespace kv::tools {

namespace {

struct Run {
    Run(const CodecLibrary& l, const ClipSetting& s, ClipResult& r) : library(l), setting(s), result(r)
    {
    }
    const CodecLibrary& library;
    const ClipSetting& setting;
    ClipResult& result;
    Input input;
    DecodePool pool;
    Outputs outputs;
    Progress progress;
    ~Run()
    {
        abandonOutputs(outputs);
        stopPool(pool);
        closeInput(input);
    }
};

// Why the clip cannot be converted: kept for the caller, said unless silent.
int fail(Run& run, const std::string& message)
{
    if (run.result.error.empty())
        run.result.error = message;
    if (!run.setting.silent)
        std::fprintf(stderr, "kvdec: %s\n", printable(message).c_str());
    return 1;
}

void noteRefusal(std::vector<Refusal>& refusals, const std::string& reason, int64_t index)
{
    for (Refusal& r : refusals)
        if (r.reason == reason) {
            ++r.count;
            return;
        }
    refusals.push_back({reason, 1, index});
}

// A frame of the source in the order it is written: held, or in a lane's hands.
struct Pending {
    int64_t index = 0;
    DecodeSlot* slot = nullptr; // null: held (an empty chunk)
};

struct Decoding {
    Decoding(Run& r, const Options& o) : run(r), options(o) {}
    Run& run;
    const Options& options;
    bool single = false;
    bool strict = false;
    std::deque<Pending> pending;
    std::vector<Refusal> refusals;
    std::string error;
    int status = 0;            // set when the run stops early
    bool outputFailed = false; // the outputs cannot be finished
};

bool outputFailure(Decoding& d)
{
    d.outputFailed = true;
    // A write a signal broke off is the interruption, not an error to report.
    d.status = interruptRequested() ? 130 : fail(d.run, d.error);
    return false;
}

// Writes the oldest pending frame; false when the run stops.
bool completeOldest(Decoding& d)
{
    Pending p = d.pending.front();
    d.pending.pop_front();
    Progress& progress = d.run.progress;
    if (!p.slot) {
        if (!writeHeldFrame(d.run.outputs, p.index, d.error))
            return outputFailure(d);
        countFrame(progress, FrameFate::held);
        if (d.options.verbose) {
            clearProgressLine(progress);
            std::fprintf(stderr, "kvdec: frame %lld is an empty chunk: held\n",
                         static_cast<long long>(p.index));
        }
        return true;
    }
    DecodeSlot& slot = *p.slot;
    awaitFrame(d.run.pool, slot);
    if (slot.decoded && !slot.partial.empty() && !d.options.quiet && !d.run.setting.silent) {
        clearProgressLine(progress);
        std::fprintf(stderr,
                     "kvdec: frame %lld decoded in part: %s; those areas show the frames before it, "
                     "as decoded in order\n",
                     static_cast<long long>(p.index), slot.partial.c_str());
    }
    if (slot.decoded) {
        const uint8_t* rgbBits = slot.rgbBits.empty() ? slot.bits.data() : slot.rgbBits.data();
        bool ok = writeDecodedFrame(d.run.outputs, p.index, poolDestination(d.run.pool),
                                    slot.bits.data(), rgbBits, d.error);
        releaseJob(slot);
        if (!ok)
            return outputFailure(d);
        countFrame(progress, FrameFate::decoded);
        return true;
    }
    std::string reason = slot.error;
    releaseJob(slot);
    if (!d.strict) {
        // Held in the outputs like an empty chunk, so the timing stays whole.
        if (!writeHeldFrame(d.run.outputs, p.index, d.error))
            return outputFailure(d);
    }
    countFrame(progress, FrameFate::failed);
    if (d.strict || d.options.verbose) {
        clearProgressLine(progress);
        if (d.strict && d.run.setting.silent)
            fail(d.run, "frame " + std::to_string(p.index) + " did not decode: " + reason);
        else
            std::fprintf(stderr, "kvdec: frame %lld did not decode: %s\n",
                         static_cast<long long>(p.index), reason.c_str());
    }
    if (d.strict) {
        d.status = 1;
        return false;
    }
    noteRefusal(d.refusals, reason, p.index);
    return true;
}

// Queues a frame not to decode; the queue never grows past what is in the
// lanes' hands plus a few, so memory follows the work, not the file's claims.
bool hold(Decoding& d, int64_t index)
{
    d.pending.push_back({index, nullptr});
    const size_t bound = 2 * d.run.pool.lanes.lanes.size() + 16;
    bool going = true;
    while (going && !d.pending.empty() && (!d.pending.front().slot || d.pending.size() > bound))
        going = completeOldest(d);
    return going;
}

// Decodes every frame into the outputs; returns the exit status.
int decodeAll(Run& run, const Options& options)
{
    Decoding d(run, options);
    // A single frame that fails is the whole run failing: no skipping, no summary.
    d.single = run.input.kind != InputKind::avi;
    d.strict = options.strict || d.single;
    int64_t declared = run.input.kind == InputKind::avi ? trailingFrameLimit(run.input, 0)
                                                        : run.input.frameCount;
    startProgress(run.progress, declared, options.quiet, options.progress);
    run.progress.note = run.input.headerNote;
    int64_t expected = 0; // the next frame number in the source's timing
    bool stopped = false;
    while (!stopped) {
        if (interruptRequested()) {
            run.progress.live = false;
            d.status = 130;
            break;
        }
        Frame frame;
        ReadResult read = readFrame(run.input, frame, d.error);
        if (read == ReadResult::end)
            break;
        if (read == ReadResult::failed) {
            clearProgressLine(run.progress);
            d.status = fail(run, options.input + ": " + d.error);
            break;
        }
        if (read == ReadResult::audio) {
            if (!writeAudio(run.outputs, run.input.packet, run.input.demuxer, d.error)) {
                outputFailure(d);
                break;
            }
            continue;
        }
        // Frames the file leaves out are held, like its empty chunks.
        for (; expected < frame.index && !stopped && !interruptRequested(); ++expected)
            stopped = !hold(d, expected);
        if (stopped || interruptRequested())
            continue;
        expected = frame.index + 1;
        if (frame.size == 0) {
            stopped = !hold(d, frame.index);
            continue;
        }
        while (nextJob(run.pool.lanes).given && !stopped)
            stopped = !completeOldest(d);
        if (stopped)
            break;
        d.pending.push_back(
            {frame.index, &submitJob(run.pool.lanes, frame.index, frame.data, frame.size)});
        // Held frames at the front need no decoding: write them now.
        while (!stopped && !d.pending.empty() && !d.pending.front().slot)
            stopped = !completeOldest(d);
    }
    if (d.status == 0 && !stopped) {
        // Frames the file declares after its last packet: empty chunks, or
        // (a file cut short) never reached. The declared count is only a
        // claim: no more are held than the index and the file's size carry.
        if (run.input.truncated && expected < run.input.frameCount)
            run.progress.notReached = run.input.frameCount - expected;
        const int64_t end = run.input.truncated ? expected : trailingFrameLimit(run.input, expected);
        for (; expected < end && !stopped; ++expected) {
            if (interruptRequested()) {
                run.progress.live = false;
                d.status = 130;
                break;
            }
            stopped = !hold(d, expected);
        }
        while (!stopped && !d.pending.empty())
            stopped = !completeOldest(d);
    }
    run.progress.interrupted = d.status == 130;
    stopPool(run.pool);
    Progress& progress = run.progress;
    clearProgressLine(progress);
    bool nothing = progress.decoded == 0;
    ClipResult& result = run.result;
    result.decoded = progress.decoded;
    result.held = progress.held;
    result.failed = progress.failed;
    result.notReached = progress.notReached;
    result.refusals = d.refusals;
    if (!run.setting.silent && (!options.quiet || nothing))
        for (const Refusal& r : d.refusals)
            std::fprintf(stderr,
                         r.count == 1 ? "kvdec: %lld frame did not decode (frame %lld): %s\n"
                                      : "kvdec: %lld frames did not decode (first: frame %lld): %s\n",
                         static_cast<long long>(r.count), static_cast<long long>(r.first),
                         r.reason.c_str());
    if (d.outputFailed) {
        // A stream a signal broke off cannot be finished: none is kept.
        abandonOutputs(run.outputs);
        progress.interrupted = d.status == 130;
        progress.summary = progress.summary && progress.interrupted;
        finishProgress(progress);
        return d.status;
    }
    if (d.status == 0 && nothing) {
        // No frame: no output file worth keeping.
        abandonOutputs(run.outputs);
        if (d.single || progress.failed == 0)
            progress.summary = false;
        finishProgress(progress);
        return progress.failed ? 1 : fail(run, options.input + " holds no frames to decode");
    }
    if (d.status == 130 && !run.setting.keepInterrupted) {
        abandonOutputs(run.outputs);
        finishProgress(progress);
        return 130;
    }
    if (d.status == 1 && !run.setting.keepFailed) {
        abandonOutputs(run.outputs);
        finishProgress(progress);
        return 1;
    }
    // Whole frames only ever reach the stream files, so what was decoded is kept.
    if (!closeOutputs(run.outputs, d.error)) {
        progress.interrupted = interruptRequested();
        finishProgress(progress);
        return progress.interrupted ? 130 : fail(run, d.error);
    }
    if (d.single && d.status != 0)
        progress.summary = false;
    finishProgress(progress);
    if (d.status != 0)
        return d.status;
    return progress.failed ? 3 : 0;
}

// --jobs: as asked, else one instance per processor (at most 8); each
// instance decodes on its own decoder.
int jobCount(const Options& options, const Input& input)
{
    if (input.kind != InputKind::avi)
        return 1;
    if (options.jobs > 0)
        return options.jobs;
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

// The codec's lanes and the outputs (with their encoder threads), every
// thread started here leaving the signals to the main thread.
bool startWork(Run& run, const Options& options, std::string& error)
{
    SignalsToMainThread signalsToMain;
    const int jobs = jobCount(options, run.input);
    std::unique_lock<std::mutex> turn;
    if (run.setting.negotiation)
        turn = std::unique_lock(*run.setting.negotiation);
    // PNG frames are RGB: of YUY2 frames, the codec's own RGB.
    const OutputFormat format = decodeFormat(options);
    const bool png = !options.outputPng.empty() || !options.outputDirectory.empty();
    const bool alsoRgb = png && format == OutputFormat::yuy2;
    if (!startPool(run.pool, run.library, run.input.header, format, jobs, !run.setting.sharedProcess,
                   error, alsoRgb)) {
        error = options.input + ": " + error;
        return false;
    }
    if (turn.owns_lock())
        turn.unlock();
    return openOutputs(run.outputs, options, poolDestination(run.pool), poolRgbDestination(run.pool),
                       run.input.rateNumerator, run.input.rateDenominator, run.input.demuxer, jobs,
                       error);
}
} // namespace

int convertClip(const Options& options, const CodecLibrary& library, const ClipSetting& setting,
                ClipResult& result)
{
    Run run(library, setting, result);
    std::string error;
    if (!openInput(run.input, options.input, options.yuy2Width, options.yuy2Height, error))
        return fail(run, error);
    result.sourceBytes = run.input.fileBytes;
    result.audioStreams = audioStreamCount(run.input);
    if (run.input.kind == InputKind::avi && !options.outputPng.empty())
        return fail(run, "a single PNG file takes a single frame; give -o DIR for the frames of " +
                             options.input);
    if (!startWork(run, options, error))
        return fail(run, error);
    int audio = result.audioStreams;
    if (!options.y4mPath.empty() && audio > 0 && !options.quiet && !setting.silent)
        std::fprintf(stderr,
                     "kvdec: note: Y4M carries no audio: %d audio stream%s of %s left out of %s "
                     "(--mkv and --avi keep them)\n",
                     audio, audio == 1 ? "" : "s", options.input.c_str(), options.y4mPath.c_str());
    if (interruptRequested())
        return 130;
    return decodeAll(run, options);
}

} // namespace kv::tools
