// kvbench: the codec and the libraries it is compared with, measured in one
// run, then a summary of the ratios. Takes the usual Google Benchmark flags
// (--benchmark_filter=decode420, --benchmark_repetitions=9, ...); those given
// override the defaults below.
#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <vector>

#include "registration.h"
#include "summary_reporter.h"

namespace {
// Short repetitions in random order, so that a change of machine load
// during the run reaches the codec and the libraries alike, and the median
// of each. The whole run takes about a minute and a half; a filter
// (--benchmark_filter=yuy2) picks out a part.
const char* const defaultFlags[] = {
    "--benchmark_min_time=0.1",
    "--benchmark_repetitions=5",
    "--benchmark_enable_random_interleaving=true",
    "--benchmark_display_aggregates_only=true",
};

// The summary is plain text: when the display is JSON or CSV it goes to the
// error stream so that the standard output stays machine-readable.
bool consoleDisplay(int argc, char** argv)
{
    const char* flag = "--benchmark_format=";
    bool console = true;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0)
            console = std::strcmp(argv[i] + std::strlen(flag), "console") == 0;
    return console;
}
} // namespace

int main(int argc, char** argv)
{
    // The defaults go first: a flag given later on the command line wins.
    std::vector<char*> args{argv[0]};
    for (const char* flag : defaultFlags)
        args.push_back(const_cast<char*>(flag));
    args.insert(args.end(), argv + 1, argv + argc);
    int count = int(args.size());
    args.push_back(nullptr);

    bool console = consoleDisplay(count, args.data());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    benchmark::SetDefaultTimeUnit(benchmark::kMicrosecond);

    registerDecodeBenchmarks();
    registerPlanarBenchmarks();
    registerYuy2Benchmarks();
    registerFrameBenchmarks();
    registerFrameSpeedBenchmarks();

    // The default display belongs to the benchmark library.
    SummaryReporter summary(benchmark::CreateDefaultDisplayReporter(),
                            console ? &std::cout : &std::cerr);
    benchmark::RunSpecifiedBenchmarks(&summary);
    benchmark::Shutdown();
    return 0;
}
