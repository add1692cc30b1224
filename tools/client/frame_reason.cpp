#include "client/frame_reason.h"

#include <cstdlib>
#include <string_view>

#include "client/formats.h"
#include "driver/frame_outcome.h"

namespace kv::tools {
using jpeg::DecodeOutcome;
using jpeg::FrameFacts;

namespace {
std::string samplingName(const FrameFacts& f)
{
    const int32_t* h = f.hSampling;
    const int32_t* v = f.vSampling;
    // Zero factors first: they would divide below.
    if (h[1] == 0 || v[1] == 0 || h[1] != h[2] || v[1] != v[2] || h[0] % h[1] || v[0] % v[1])
        return "with its own sampling factors";
    int x = h[0] / h[1], y = v[0] / v[1];
    const char* name = x == 1 && y == 1   ? "4:4:4"
                       : x == 2 && y == 1 ? "4:2:2"
                       : x == 1 && y == 2 ? "4:4:0"
                       : x == 4 && y == 1 ? "4:1:1"
                       : x == 2 && y == 2 ? "4:2:0"
                                          : nullptr;
    return name ? std::string(name) : std::to_string(x) + "x" + std::to_string(y);
}

std::string codingProcess(int32_t marker)
{
    switch (marker) {
    case 0xC1:
        return "an extended sequential JPEG frame; the codec decodes baseline frames only";
    case 0xC2:
        return "a progressive JPEG frame; the codec decodes baseline frames only";
    case 0xC3:
        return "a lossless JPEG frame; the codec decodes baseline frames only";
    default:
        return marker >= 0xC9
                   ? "arithmetic-coded; the codec decodes baseline (Huffman-coded) frames only"
                   : "a hierarchical JPEG frame; the codec decodes baseline frames only";
    }
}

// A number of components other than three, the way the frame header gives
// it; nothing for three.
std::string componentCount(const FrameFacts& f)
{
    if (f.componentCount == 1)
        return "grayscale (one component); the codec decodes three components (Y, Cb, Cr) only";
    if (f.componentCount != 3)
        return std::to_string(f.componentCount) +
               " components; the codec decodes three components (Y, Cb, Cr) only";
    return {};
}

std::string sizeName(int32_t width, int32_t height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

// What the facts of a frame are put in words from.
struct FactSource {
    const FrameFacts& facts;
    int streamWidth;
    int streamHeight;
};

// The facts the outcomes' words name in braces (jpeg/decode_outcome.h), each
// in words; empty where the frame's facts have none to say.
struct Fact {
    std::string_view name;
    std::string (*words)(const FactSource&);
};
const Fact facts[] = {
    {"process", [](const FactSource& s) { return codingProcess(s.facts.marker); }},
    {"precision", [](const FactSource& s) { return std::to_string(s.facts.precision); }},
    {"components", [](const FactSource& s) { return componentCount(s.facts); }},
    {"layout",
     [](const FactSource& s) {
         const std::string count = componentCount(s.facts);
         return count.empty()
                    ? "sampled " + samplingName(s.facts) + "; the codec decodes 4:2:0 frames only"
                    : count;
     }},
    {"frameBuffer", [](const FactSource&) { return sizeName(maxJpegWidth, maxJpegHeight); }},
    {"size", [](const FactSource& s) { return sizeName(s.facts.width, s.facts.height); }},
    {"streamSize",
     [](const FactSource& s) { return sizeName(s.streamWidth, std::abs(s.streamHeight)); }},
    {"noFrameHeader",
     [](const FactSource& s) {
         return s.facts.marker == 0 ? std::string("no frame header (SOF marker)") : "";
     }},
    {"ownTables",
     [](const FactSource& s) {
         return s.facts.ownTables ? std::string(" (coded with Huffman tables of its own)") : "";
     }},
};

std::string factWords(std::string_view name, const FactSource& source)
{
    for (const Fact& fact : facts)
        if (fact.name == name)
            return fact.words(source);
    return {};
}

// The outcome's line of the decoder's table or the frame path's; null for a
// number neither has.
const jpeg::OutcomeWords* outcomeLine(int32_t outcome)
{
    for (const jpeg::OutcomeWords& line : jpeg::decodeOutcomeWords)
        if (line.number == outcome)
            return &line;
    for (const jpeg::OutcomeWords& line : driver::framePathOutcomeWords)
        if (line.number == outcome)
            return &line;
    return nullptr;
}

// The line's words with each {fact} or {fact|words} filled in.
std::string fillIn(std::string_view words, const FactSource& source)
{
    std::string out;
    for (;;) {
        const size_t open = words.find('{');
        const size_t close = words.find('}', open);
        if (open == std::string_view::npos || close == std::string_view::npos)
            return out.append(words);
        out.append(words.substr(0, open));
        const std::string_view field = words.substr(open + 1, close - open - 1);
        const size_t bar = field.find('|');
        const std::string said = factWords(field.substr(0, bar), source);
        if (said.empty() && bar != std::string_view::npos)
            out.append(field.substr(bar + 1));
        else
            out.append(said);
        words.remove_prefix(close + 1);
    }
}
} // namespace

std::string explainFrameReport(const KvFrameReport& report, int streamWidth, int streamHeight)
{
    const jpeg::OutcomeWords* line = outcomeLine(report.outcome);
    if (line == nullptr)
        line = outcomeLine(int32_t(DecodeOutcome::notTaken));
    return fillIn(line->words, FactSource{report.facts, streamWidth, streamHeight});
}

bool refusalLasts(const KvFrameReport& report)
{
    const jpeg::OutcomeWords* line = outcomeLine(report.outcome);
    return line != nullptr && line->lasts;
}

std::string explainPartialFrame(const KvFrameReport& report)
{
    if (DecodeOutcome(report.outcome) != DecodeOutcome::decoded)
        return {};
    std::string words;
    if (report.skippedMcus > 0)
        words = "damaged entropy-coded data: " + std::to_string(report.skippedMcus) +
                (report.skippedMcus == 1 ? " MCU" : " MCUs") + " of its restart intervals given up";
    if (report.unscannedComponents > 0)
        words += (words.empty() ? "" : "; ") + std::string("no scan for ") +
                 std::to_string(report.unscannedComponents) + " of its components";
    return words;
}

} // namespace kv::tools
