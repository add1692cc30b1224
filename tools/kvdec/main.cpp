// kvdec: decodes AVI clips ('JPG ', 'XJPG', 'YUY2' video), single JPEG frames
// and raw YUY2 frames with the codec, driven through its DriverProc exactly as
// a compression manager drives it, into PNG frames, a Y4M stream, an
// uncompressed AVI file or a Matroska file; with --out-dir, many clips and
// folders of them at once. `kvdec --help` lists the options and the exit
// statuses.
#include <csignal>
#include <cstdio>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "batch.h"
#include "client/library.h"
#include "convert_clip.h"
#include "info.h"
#include "input.h"
#include "interruption.h"
#include "options.h"
#include "path_checks.h"
#include "report.h"

namespace kv::tools {

namespace {
int fail(const std::string& message)
{
    std::fprintf(stderr, "kvdec: %s\n", printable(message).c_str());
    return 1;
}

struct Loaded {
    CodecLibrary library;
    ~Loaded() { unloadCodec(library); }
};

int describe(const Options& options, const CodecLibrary& library)
{
    Input input;
    std::string error;
    if (!openInput(input, options.input, options.yuy2Width, options.yuy2Height, error))
        return fail(error);
    int status = printInfo(options.input, input, library);
    closeInput(input);
    return status;
}
} // namespace

} // namespace kv::tools

int main(int argc, char** argv)
{
    using namespace kv::tools;
    Options options;
    switch (parseOptions(argc, argv, options)) {
    case ParseResult::run:
        break;
    case ParseResult::done:
        return 0;
    case ParseResult::malformed:
        return 2;
    }
    // kvdec says what went wrong in its own words, one line each.
    av_log_set_level(AV_LOG_QUIET);
    // A closed pipe is a write error to report, not a signal to die of.
    std::signal(SIGPIPE, SIG_IGN);

    // Every output is written under a temporary name: a signal ends the
    // run through the same path as its end, which commits or removes them.
    installInterruptHandlers();

    std::string error;
    if (options.batch.active()) {
        BatchPlan plan;
        int status = planBatch(options, plan);
        if (status != 0)
            return status;
        Loaded loaded;
        std::string library = options.library.empty() ? defaultLibraryPath(argv[0]) : options.library;
        if (!loadCodec(loaded.library, library, options.path, error))
            return fail(error);
        return runBatch(options, plan, loaded.library);
    }
    if (!options.info && !checkOutputPaths(options, error))
        return fail(error);
    if (outputNamesContradict(options, error)) {
        std::fprintf(stderr, "kvdec: %s\nTry 'kvdec --help' for more.\n", printable(error).c_str());
        return 2;
    }
    Loaded loaded;
    std::string library = options.library.empty() ? defaultLibraryPath(argv[0]) : options.library;
    if (!loadCodec(loaded.library, library, options.path, error))
        return fail(error);
    if (options.info)
        return describe(options, loaded.library);
    ClipResult result;
    return convertClip(options, loaded.library, ClipSetting{}, result);
}
