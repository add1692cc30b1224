/*
 * Turns a decoder's frame report into text: a refused frame gets the driver's shared wording, a
 * decoded one a phrase for each count of missing parts that is not zero.
 */
#include "client/frame_reason.h"

#include "driver/outcome_words.h"

namespace kv::tools {
using jpeg::DecodeOutcome;

std::string explainFrameReport(const KvFrameReport& report, int streamWidth, int streamHeight)
{
    char words[driver::outcomeWordsCapacity];
    const size_t length = driver::writeOutcomeWords(report.outcome, report.facts, streamWidth,
                                                    streamHeight, words, sizeof words);
    // The returned length bounds the text, so no terminator is relied on.
    return std::string(words, length);
}

bool refusalLasts(const KvFrameReport& report) { return driver::outcomeLasts(report.outcome); }

std::string explainPartialFrame(const KvFrameReport& report)
{
    if (DecodeOutcome(report.outcome) != DecodeOutcome::decoded)
        return {};
    std::string words;
    if (report.skippedMcus > 0)
        words = "damaged entropy-coded data: " + std::to_string(report.skippedMcus) +
                (report.skippedMcus == 1 ? " MCU" : " MCUs") + " of its restart intervals given up";
    // Both counts can be set: 2 MCUs and 1 component give two phrases joined by a semicolon.
    if (report.unscannedComponents > 0)
        words += (words.empty() ? "" : "; ") + std::string("no scan for ") +
                 std::to_string(report.unscannedComponents) + " of its components";
    return words;
}

} // namespace kv::tools
