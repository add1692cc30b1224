/*
 * Passes each reporter call on to the display reporter and meanwhile collects CPU times and
 * counters, from which it prints comparison tables at the end. ReportRuns fills the map
 * `measured`, keyed by registered benchmark name; Finalize then has printSummary write the table
 * of ratios, followed by printTwins and printGoals. The three tables find the codec's time through
 * baselineOf and frameSeconds, and take their order from the lists in registration.h, so
 * registration must be complete before Finalize. Whatever a filter or an error left unmeasured
 * drops out of the tables or shows as a dash.
 */
#include "summary_reporter.h"

#include <algorithm>
#include <cstdio>

#include "rates.h"
#include "registration.h"

namespace {
// Benchmark names are group/implementation/WxH; "codec" is the codec's.
struct NameParts {
    // Kept as text, because group + "/" + implementation + "/" + size must rebuild the key used in
    // `measured`.
    std::string group, implementation, size;
    double pixels = 0;
};

// "planar-to-yuy2/fast/640x480" has its slashes at 14 and 19 and gives "planar-to-yuy2", "fast",
// "640x480" and 307200 pixels. Names whose third part does not begin with WxH, such as
// "idct/reference/q75", return false and so stay out of the tables; `parts` may be partly filled
// by then.
bool splitName(const std::string& name, NameParts& parts)
{
    size_t first = name.find('/');
    // Without a first slash the search must not go on: npos + 1 wraps to 0 and would start again
    // at the beginning.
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

// Takes a copy because it sorts. `values` must not be empty, which both callers check first. An
// even count gives the mean of the middle two: 1, 2, 3, 4 gives 2.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The callers pass -1 as `absent`, which keeps a missing counter apart from a measured 0.
double counterOr(const benchmark::UserCounters& counters, const char* name, double absent)
{
    auto found = counters.find(name);
    return found == counters.end() ? absent : double(found->second.value);
}

// Per-frame CPU time of a run (the statistic itself for an aggregate), in seconds.
double cpuSeconds(const benchmark::BenchmarkReporter::Run& run)
{
    // The adjusted time is in the run's own unit and the multiplier is units per second: 2500
    // microseconds / 1e6 = 0.0025 s.
    return run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
}
} // namespace

bool SummaryReporter::ReportContext(const Context& context) { return display->ReportContext(context); }

// The display gets the runs first and unfiltered; the checks below affect only what the summary
// keeps.
void SummaryReporter::ReportRuns(const std::vector<Run>& runs)
{
    display->ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred || run.iterations <= 0)
            continue;
        // Of the aggregates only the median is wanted; a mean or a standard deviation taken as a
        // time would spoil the ratios.
        bool isMedian = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.run_type != Run::RT_Iteration && !isMedian)
            continue;
        // The function name is the name as registered, without the suffixes the library adds to
        // the full run name, so it matches registeredNames() and the goals.
        std::string name = run.run_name.function_name;
        Measured& m = measured[name];
        if (isMedian) {
            m.medianSeconds = cpuSeconds(run);
        } else {
            m.secondsPerFrame.push_back(cpuSeconds(run));
            const double cycles = counterOr(run.counters, cyclesPerPixelCounter, -1);
            if (cycles >= 0)
                m.cyclesPerPixel.push_back(cycles);
        }
        // The same for every repetition: the outputs are compared once per run.
        m.maxDiff = std::max(m.maxDiff, counterOr(run.counters, maxDiffCounter, -1));
        // As an absent counter reads as -1, the maximum keeps a value already stored when this run
        // carries none.
        m.meanDiff = std::max(m.meanDiff, counterOr(run.counters, meanDiffCounter, -1));
    }
}

// The display finishes its own output before the summary begins, so the two do not mix when they
// share a stream.
void SummaryReporter::Finalize()
{
    display->Finalize();
    printSummary();
}

namespace {
// The library's median wins over one worked out here from single runs. -1 means nothing was
// measured; callers test for > 0, which also keeps a time of zero out of the divisions.
double frameSeconds(const SummaryReporter::Measured& m)
{
    if (m.medianSeconds >= 0)
        return m.medianSeconds;
    return m.secondsPerFrame.empty() ? -1 : median(m.secondsPerFrame);
}
} // namespace

namespace {
// The codec's benchmark a group and size is measured against.
const char* const baselines[] = {"fast", "codec"};
} // namespace

// Tries "fast" before "codec" and returns the full key, or an empty string when neither has a
// positive time. A key returned here can therefore be looked up with at() and divided by.
std::string SummaryReporter::baselineOf(const std::string& group, const std::string& size) const
{
    for (const char* implementation : baselines) {
        std::string name = group + "/" + implementation + "/" + size;
        if (measured.count(name) && frameSeconds(measured.at(name)) > 0)
            return name;
    }
    return {};
}

void SummaryReporter::printSummary() const
{
    // At their minimum widths the columns take 134 characters with the newline. A longer name
    // widens its column, and snprintf cuts the line at 255 characters.
    char line[256];
    const char* rowFormat = "%-38s %-8s %-22s %9s %9s %9s %7s %7s %8s %7s\n";
    bool headed = false;
    // Groups and sizes in the order of registration, each once.
    std::vector<std::pair<std::string, std::string>> blocks;
    for (const std::string& name : registeredNames()) {
        NameParts parts;
        if (!splitName(name, parts))
            continue;
        std::pair<std::string, std::string> block{parts.group, parts.size};
        // A linear search instead of a sorted set, which would lose the order of registration.
        if (std::find(blocks.begin(), blocks.end(), block) == blocks.end())
            blocks.push_back(block);
    }
    for (const auto& [group, size] : blocks) {
        std::string baseline = baselineOf(group, size);
        if (baseline.empty())
            continue;
        double baseTime = frameSeconds(measured.at(baseline));
        // The codec's row first, then the others as registered.
        std::vector<std::string> rows{baseline};
        for (const std::string& name : registeredNames()) {
            NameParts parts;
            // A registered name may have no measurement, so count() must come before at(), which
            // would throw.
            if (name != baseline && splitName(name, parts) && parts.group == group &&
                parts.size == size && measured.count(name) && frameSeconds(measured.at(name)) > 0)
                rows.push_back(name);
        }
        // The heading waits for the first block that has a baseline, so a run that measured none
        // prints no empty table.
        if (!headed) {
            *summaryOut << "\nCPU time per frame, median of the repetitions. ratio = the row's "
                           "time / the codec's\n(its fast path where both paths are measured, the "
                           "first row of each job); above 1:\nthe codec is quicker. maxDiff, "
                           "meanDiff: largest and mean sample difference of\na library's output "
                           "from the codec's. cyc/px: processor cycles per pixel, median (n/a\nwhere "
                           "the processor's counters cannot be read).\n\n";
            std::snprintf(line, sizeof line, rowFormat, "job", "size", "implementation", "ms/frame",
                          "fps", "MP/s", "ratio", "maxDiff", "meanDiff", "cyc/px");
            *summaryOut << line;
            headed = true;
        }
        bool first = true;
        for (const std::string& name : rows) {
            NameParts parts;
            // The result can be ignored: each name in `rows` was split before or was built from
            // split parts.
            splitName(name, parts);
            const Measured& m = measured.at(name);
            double seconds = frameSeconds(m);
            char ms[16], fps[16], mps[16], ratio[16], maxText[16] = "-", meanText[16] = "-",
                                                      cycles[16] = "n/a";
            // For example, 0.002 s at 640x480 against a baseline of 0.001 s gives 2.000 ms, 500.0
            // fps, 153.6 MP/s and ratio 2.00.
            std::snprintf(ms, sizeof ms, "%.3f", seconds * 1e3);
            std::snprintf(fps, sizeof fps, "%.1f", 1 / seconds);
            std::snprintf(mps, sizeof mps, "%.1f", parts.pixels / seconds / 1e6);
            std::snprintf(ratio, sizeof ratio, "%.2f", seconds / baseTime);
            if (m.maxDiff >= 0)
                std::snprintf(maxText, sizeof maxText, "%.0f", m.maxDiff);
            // A negative value means no comparison was reported, so the dash stays; 0 is a result
            // and is printed.
            if (m.meanDiff >= 0)
                std::snprintf(meanText, sizeof meanText, "%.3f", m.meanDiff);
            if (!m.cyclesPerPixel.empty())
                std::snprintf(cycles, sizeof cycles, "%.2f", median(m.cyclesPerPixel));
            std::snprintf(line, sizeof line, rowFormat, first ? group.c_str() : "",
                          first ? size.c_str() : "", parts.implementation.c_str(), ms, fps, mps, ratio,
                          maxText, meanText, cycles);
            *summaryOut << line;
            first = false;
        }
    }
    printTwins();
    printGoals();
    summaryOut->flush();
}

// Returns -1 when either side is missing, which cannot be mistaken for a ratio since both times
// are positive.
double SummaryReporter::ratioOf(const std::string& group, const std::string& size,
                                const std::string& implementation) const
{
    const std::string baseline = baselineOf(group, size);
    const std::string name = group + "/" + implementation + "/" + size;
    if (baseline.empty() || !measured.count(name) || frameSeconds(measured.at(name)) <= 0)
        return -1;
    return frameSeconds(measured.at(name)) / frameSeconds(measured.at(baseline));
}

void SummaryReporter::printTwins() const
{
    char line[256];
    const char* rowFormat = "%-38s %-8s %-22s %9s %9s %9s %9s\n";
    bool headed = false;
    for (const RepeatedTwin& twin : registeredTwins()) {
        const double repeated = ratioOf(twin.repeatedGroup, twin.size, twin.implementation);
        const double cycled = ratioOf(twin.cycleGroup, twin.size, twin.implementation);
        // One measured side is enough for a row; the other then shows a dash.
        if (repeated < 0 && cycled < 0)
            continue;
        if (!headed) {
            *summaryOut
                << "\nOne frame over and over, which the branch predictor learns, and a cycle of "
                   "8 distinct\nframes of its kind, as in video: ratio = the implementation's "
                   "time / the codec's;\ncodec rep, codec cyc: the codec's microseconds per frame in "
                   "the two.\n\n";
            std::snprintf(line, sizeof line, rowFormat, "job", "size", "against", "repeated", "cycle",
                          "codec rep", "codec cyc");
            *summaryOut << line;
            headed = true;
        }
        // `out` is a reference to the array, so sizeof gives 16 and not the size of a pointer.
        auto text = [](double value, const char* format, char(&out)[16]) {
            if (value < 0)
                std::snprintf(out, sizeof out, "-");
            else
                std::snprintf(out, sizeof out, format, value);
            return out;
        };
        auto codecMicroseconds = [&](const std::string& group) {
            const std::string baseline = baselineOf(group, twin.size);
            return baseline.empty() ? -1.0 : frameSeconds(measured.at(baseline)) * 1e6;
        };
        // One buffer per column: all four texts must still exist when snprintf reads them.
        char a[16], b[16], c[16], d[16];
        std::snprintf(line, sizeof line, rowFormat, twin.cycleGroup.c_str(), twin.size.c_str(),
                      twin.implementation.c_str(), text(repeated, "%.2f", a), text(cycled, "%.2f", b),
                      text(codecMicroseconds(twin.repeatedGroup), "%.0f", c),
                      text(codecMicroseconds(twin.cycleGroup), "%.0f", d));
        *summaryOut << line;
    }
}

// Walks the measured names for each goal, so a goal whose implementation was not run gives no line
// rather than a failure.
void SummaryReporter::printGoals() const
{
    char line[256];
    const char* rowFormat = "%-38s %-8s %-22s %9s %9s  %s\n";
    bool headed = false;
    for (const SpeedGoal& goal : registeredGoals())
        for (const auto& [name, m] : measured) {
            NameParts parts;
            if (!splitName(name, parts) || parts.group != goal.group || parts.size != goal.size ||
                parts.implementation != goal.implementation)
                continue;
            std::string baseline = baselineOf(parts.group, parts.size);
            if (baseline.empty() || frameSeconds(m) <= 0)
                continue;
            if (!headed) {
                *summaryOut << "\nSpeed goals: the codec at least so many times as quick as the "
                               "implementation.\n\n";
                std::snprintf(line, sizeof line, rowFormat, "job", "size", "against", "goal", "ratio",
                              "");
                *summaryOut << line;
                headed = true;
            }
            // The verdict uses the unrounded ratio: 3.996 against a goal of 4.0 prints as 4.00 and
            // still counts as not met.
            double ratio = frameSeconds(m) / frameSeconds(measured.at(baseline));
            char goalText[16], ratioText[16];
            std::snprintf(goalText, sizeof goalText, "%.2f", goal.atLeast);
            std::snprintf(ratioText, sizeof ratioText, "%.2f", ratio);
            std::snprintf(line, sizeof line, rowFormat, parts.group.c_str(), parts.size.c_str(),
                          parts.implementation.c_str(), goalText, ratioText,
                          ratio >= goal.atLeast ? "met" : "NOT MET");
            *summaryOut << line;
        }
}
