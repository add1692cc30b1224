#include "client/frame_reason.h"

#include <cstdlib>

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

// Components and sampling, the way the frame header gives them.
std::string componentsAndSampling(const FrameFacts& f)
{
    if (f.componentCount == 1)
        return "grayscale (one component); the codec decodes three components (Y, Cb, Cr) only";
    if (f.componentCount != 3)
        return std::to_string(f.componentCount) +
               " components; the codec decodes three components (Y, Cb, Cr) only";
    return "sampled " + samplingName(f) + "; the codec decodes 4:2:0 frames only";
}
} // namespace

std::string explainFrameReport(const KvFrameReport& report, int streamWidth, int streamHeight)
{
    const FrameFacts& f = report.facts;
    const std::string damaged = f.ownTables
                                    ? "damaged entropy-coded data (coded with Huffman tables of its own)"
                                    : "damaged entropy-coded data";
    switch (DecodeOutcome(report.outcome)) {
    case DecodeOutcome::decoded:
        return "decoded";
    case DecodeOutcome::notJpeg:
        return "not a JPEG frame (it does not start with a start-of-image marker)";
    case DecodeOutcome::notBaseline:
        return codingProcess(f.marker);
    case DecodeOutcome::precision:
        return std::to_string(f.precision) +
               "-bit samples; the codec decodes 8-bit baseline frames only";
    case DecodeOutcome::components:
        return f.componentCount == 3
                   ? "component identifiers or tables beyond the codec's in its frame header"
                   : componentsAndSampling(f);
    case DecodeOutcome::sampling:
    case DecodeOutcome::notPlanar420:
        return componentsAndSampling(f);
    case DecodeOutcome::tooLarge:
        return "larger than the codec's frame buffer (" + std::to_string(maxJpegWidth) + "x" +
               std::to_string(maxJpegHeight) + " at 4:2:0)";
    case DecodeOutcome::otherSize:
        return "sized " + std::to_string(f.width) + "x" + std::to_string(f.height) +
               ", not the stream's " + std::to_string(streamWidth) + "x" +
               std::to_string(std::abs(streamHeight));
    case DecodeOutcome::scanHeader:
        return f.marker == 0 ? "no frame header (SOF marker)"
                             : "a scan of components or tables its frame header does not have";
    case DecodeOutcome::badTables:
        return "Huffman tables of its own that are malformed";
    case DecodeOutcome::cutInHeaders:
        return "cut short (it ends inside its headers)";
    case DecodeOutcome::cutShort:
        return "cut short (no end-of-image marker)";
    case DecodeOutcome::ownTables:
    case DecodeOutcome::scanCut:
    case DecodeOutcome::badHuffmanCode:
    case DecodeOutcome::markerError:
    case DecodeOutcome::noMarker:
        return damaged;
    case DecodeOutcome::notTaken:
        break;
    }
    return "not taken by the codec";
}

bool refusalLasts(const KvFrameReport& report)
{
    switch (DecodeOutcome(report.outcome)) {
    case DecodeOutcome::notBaseline:
    case DecodeOutcome::precision:
    case DecodeOutcome::components:
    case DecodeOutcome::sampling:
    case DecodeOutcome::notPlanar420:
        return true;
    default:
        return false;
    }
}

FrameRefusal refusedFrame(const Codec& codec, const std::string& error)
{
    KvFrameReport report{};
    // A frame stopped before the codec, or one the decoder never took (the
    // frame path refused it first): decompressFrame's words say more.
    if (!codec.frameSent || !isJpegStream(codec.source) || !codec.frameReport ||
        !codec.frameReport(codec.instance, &report) ||
        DecodeOutcome(report.outcome) == DecodeOutcome::decoded ||
        DecodeOutcome(report.outcome) == DecodeOutcome::notTaken)
        return {error, false};
    return {explainFrameReport(report, codec.source.biWidth, codec.source.biHeight),
            refusalLasts(report)};
}

std::string frameRefusal(const Codec& codec, const std::string& error)
{
    return refusedFrame(codec, error).reason;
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

std::string partialFrame(const Codec& codec)
{
    KvFrameReport report{};
    if (!codec.frameSent || !isJpegStream(codec.source) || !codec.frameReport ||
        !codec.frameReport(codec.instance, &report))
        return {};
    return explainPartialFrame(report);
}

} // namespace kv::tools
