#include "summary_reporter.h"

#include <algorithm>
#include <cstdio>

#include "rates.h"
#include "registration.h"

namespace {
// Benchmark names are group/implementation/WxH; "codec" is the codec's.
struct NameParts {
    std::string group, implementation, size;
    double pixels = 0;
};

bool splitName(const std::string& name, NameParts& parts)
{
    size_t first = name.find('/');
    size_t second = first == std::string::npos ? first : name.find('/', first + 1);
    if (second == std::string::npos)
        return false;
    parts.group = name.substr(0, first);
    parts.implementation = name.substr(first + 1, second - first - 1);
    parts.size = name.substr(second + 1);
    int w = 0, h = 0;
    if (std::sscanf(parts.size.c_str(), "%dx%d", &w, &h) != 2)
        return false;
    parts.pixels = double(w) * h;
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double counterOr(const benchmark::UserCounters& counters, const char* name, double absent)
{
    auto found = counters.find(name);
    return found == counters.end() ? absent : double(found->second.value);
}

// Per-frame CPU time of a run (the statistic itself for an aggregate), in seconds.
double cpuSeconds(const benchmark::BenchmarkReporter::Run& run)
{
    return run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
}
} // namespace

bool SummaryReporter::ReportContext(const Context& context)
{
    return display->ReportContext(context);
}

void SummaryReporter::ReportRuns(const std::vector<Run>& runs)
{
    display->ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred || run.iterations <= 0)
            continue;
        bool isMedian = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.run_type != Run::RT_Iteration && !isMedian)
            continue;
        std::string name = run.run_name.function_name;
        Measured& m = measured[name];
        if (isMedian)
            m.medianSeconds = cpuSeconds(run);
        else
            m.secondsPerFrame.push_back(cpuSeconds(run));
        // The same for every repetition: the outputs are compared once per run.
        m.maxDiff = std::max(m.maxDiff, counterOr(run.counters, maxDiffCounter, -1));
        m.meanDiff = std::max(m.meanDiff, counterOr(run.counters, meanDiffCounter, -1));
    }
}

void SummaryReporter::Finalize()
{
    display->Finalize();
    printSummary();
}

namespace {
double frameSeconds(const SummaryReporter::Measured& m)
{
    if (m.medianSeconds >= 0)
        return m.medianSeconds;
    return m.secondsPerFrame.empty() ? -1 : median(m.secondsPerFrame);
}
} // namespace

void SummaryReporter::printSummary() const
{
    char line[256];
    bool headed = false;
    for (const std::string& name : registeredNames()) {
        if (!measured.count(name))
            continue;
        NameParts lib;
        if (!splitName(name, lib) || lib.implementation == "codec")
            continue;
        auto codec = measured.find(lib.group + "/codec/" + lib.size);
        if (codec == measured.end())
            continue;
        double codecTime = frameSeconds(codec->second);
        double libTime = frameSeconds(measured.at(name));
        if (codecTime <= 0 || libTime <= 0)
            continue;
        if (!headed) {
            *summaryOut << "\nThe codec next to the libraries: CPU time per frame, median of the "
                           "repetitions.\nratio = codec time / library time (above 1: the codec is "
                           "slower). maxDiff, meanDiff:\nlargest and mean sample difference of the "
                           "library's output from the codec's.\n\n";
            std::snprintf(line, sizeof line,
                          "%-16s %-16s %-8s %9s %9s %8s %8s %8s %8s %7s %7s %8s\n", "job",
                          "library", "size", "codec ms", "lib ms", "codec", "lib", "codec", "lib",
                          "ratio", "maxDiff", "meanDiff");
            *summaryOut << line;
            std::snprintf(line, sizeof line,
                          "%-16s %-16s %-8s %9s %9s %8s %8s %8s %8s %7s %7s %8s\n", "", "", "", "",
                          "", "fps", "fps", "MP/s", "MP/s", "", "", "");
            *summaryOut << line;
            headed = true;
        }
        const Measured& m = measured.at(name);
        char maxText[16] = "-", meanText[16] = "-";
        if (m.maxDiff >= 0)
            std::snprintf(maxText, sizeof maxText, "%.0f", m.maxDiff);
        if (m.meanDiff >= 0)
            std::snprintf(meanText, sizeof meanText, "%.3f", m.meanDiff);
        std::snprintf(line, sizeof line,
                      "%-16s %-16s %-8s %9.3f %9.3f %8.1f %8.1f %8.1f %8.1f %7.2f %7s %8s\n",
                      lib.group.c_str(), lib.implementation.c_str(), lib.size.c_str(),
                      codecTime * 1e3, libTime * 1e3, 1 / codecTime, 1 / libTime,
                      lib.pixels / codecTime / 1e6, lib.pixels / libTime / 1e6, codecTime / libTime,
                      maxText, meanText);
        *summaryOut << line;
    }
    summaryOut->flush();
}
