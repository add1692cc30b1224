#pragma once
// Passes every result on to the usual display and keeps the times, so that
// at the end each library can be set against the codec doing the same job.

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

class SummaryReporter : public benchmark::BenchmarkReporter {
public:
    // `display` shows the results as they come; the summary goes to `summaryOut`.
    SummaryReporter(benchmark::BenchmarkReporter* display, std::ostream* summaryOut)
        : display(display), summaryOut(summaryOut)
    {
    }

    bool ReportContext(const Context& context) override;
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

    // What is kept of one benchmark.
    struct Measured {
        std::vector<double> secondsPerFrame; // CPU time, one entry per repetition
        double medianSeconds = -1;           // the median aggregate, when reported
        double maxDiff = -1;                 // -1: not reported
        double meanDiff = -1;
        std::vector<double> cyclesPerPixel; // one entry per repetition that counted
    };

private:
    void printSummary() const;
    void printGoals() const;
    void printTwins() const;
    // The codec's time over `implementation`'s in a group and size, or -1
    // where either was not measured.
    double ratioOf(const std::string& group, const std::string& size,
                   const std::string& implementation) const;
    // The full name of the benchmark a group and size is measured against,
    // or empty when it was not measured.
    std::string baselineOf(const std::string& group, const std::string& size) const;

    benchmark::BenchmarkReporter* display;
    std::ostream* summaryOut;
    std::map<std::string, Measured> measured;
};
