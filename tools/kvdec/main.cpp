// kvdec: decodes AVI clips ('JPG ', 'XJPG', 'YUY2' video), single JPEG frames
// and raw YUY2 frames with the codec, driven through its DriverProc exactly as
// a compression manager drives it, into PNG frames, a Y4M stream or an
// uncompressed AVI file. `kvdec --help` lists the options.
//
// Exit status: 0 every frame decoded; 3 the run finished but some frames
// failed; 1 an error (or no frame decoded); 2 a malformed command line;
// 130 interrupted.
#include <csignal>
#include <cstdio>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "codec.h"
#include "info.h"
#include "input.h"
#include "options.h"
#include "outputs.h"
#include "progress.h"

namespace {
volatile std::sig_atomic_t interrupted = 0;
void onInterrupt(int) { interrupted = 1; }

int fail(const std::string& message)
{
    std::fprintf(stderr, "kvdec: %s\n", message.c_str());
    return 1;
}

struct Run {
    Input input;
    Codec codec;
    Outputs outputs;
    Progress progress;
    ~Run()
    {
        abandonOutputs(outputs);
        stopCodec(codec);
        closeInput(input);
    }
};

// Decodes every frame into the outputs; returns the exit status.
int decodeAll(Run& run, const Options& options)
{
    // A single frame that fails is the whole run failing: no skipping, no summary.
    const bool single = run.input.kind != InputKind::avi;
    const bool strict = options.strict || single;
    startProgress(run.progress, run.input.frameCount, options.quiet);
    std::string error;
    int status = 0;
    for (;;) {
        if (interrupted) {
            run.progress.live = false;
            status = 130;
            break;
        }
        Frame frame;
        ReadResult read = readFrame(run.input, frame, error);
        if (read == ReadResult::end)
            break;
        if (read == ReadResult::failed) {
            clearProgressLine(run.progress);
            std::fprintf(stderr, "kvdec: %s: %s\n", options.input.c_str(), error.c_str());
            status = 1;
            break;
        }
        if (!decompressFrame(run.codec, frame.data, frame.size, error)) {
            countFrame(run.progress, false);
            clearProgressLine(run.progress);
            std::fprintf(stderr, "kvdec: frame %lld %s%s\n", static_cast<long long>(frame.index),
                         error.c_str(), strict ? "" : "; skipped");
            if (strict) {
                status = 1;
                break;
            }
            continue;
        }
        if (!writeOutputs(run.outputs, frame.index, run.codec.destination, run.codec.bits.data(), error)) {
            clearProgressLine(run.progress);
            abandonOutputs(run.outputs);
            finishProgress(run.progress);
            return fail(error);
        }
        countFrame(run.progress, true);
    }
    // Whole frames only ever reach the stream files, so what was decoded is kept.
    if (!closeOutputs(run.outputs, error)) {
        clearProgressLine(run.progress);
        finishProgress(run.progress);
        return fail(error);
    }
    // Nothing to sum up when nothing decoded: the lines above (or below) say why.
    if (run.progress.decoded == 0 && (single || run.progress.failed == 0))
        run.progress.summary = false;
    finishProgress(run.progress);
    if (status != 0)
        return status;
    if (run.progress.decoded == 0)
        return run.progress.failed ? 1 : fail(options.input + " holds no frames");
    return run.progress.failed ? 3 : 0;
}
} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options))
        return 2;
    // kvdec says what went wrong in its own words, one line each.
    av_log_set_level(AV_LOG_QUIET);

    Run run;
    std::string error;
    if (!openInput(run.input, options.input, options.yuy2Width, options.yuy2Height, error))
        return fail(error);
    if (run.input.kind == InputKind::avi && !options.outputPng.empty())
        return fail("a single PNG file takes a single frame; give -o DIR for the frames of " +
                    options.input);

    std::string library = options.library.empty() ? defaultLibraryPath(argv[0]) : options.library;
    if (!startCodec(run.codec, library, options.path, error))
        return fail(error);
    if (options.info)
        return printInfo(options.input, run.input, run.codec);

    if (!beginDecompression(run.codec, run.input.header, options.format, error))
        return fail(options.input + ": " + error);
    if (!openOutputs(run.outputs, options, run.codec.destination, run.input.rateNumerator,
                     run.input.rateDenominator, error))
        return fail(error);

    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    return decodeAll(run, options);
}
