#include "info.h"

#include <cstdio>

#include "codec_refusal.h"

namespace {
const char* kindName(InputKind kind)
{
    switch (kind) {
    case InputKind::avi: return "AVI file";
    case InputKind::jpegFrame: return "single JPEG frame";
    case InputKind::yuy2Frame: return "single raw YUY2 frame";
    }
    return "?";
}

std::string formatText(const BITMAPINFOHEADER& h)
{
    std::string kind = h.biCompression == BI_RGB ? std::string("RGB") : "'" + tagText(h.biCompression) + "'";
    return kind + " " + std::to_string(h.biWidth) + "x" + std::to_string(h.biHeight) + ", " +
           std::to_string(h.biBitCount) + " bits, " + std::to_string(h.biSizeImage) + " bytes";
}
} // namespace

int printInfo(const std::string& path, const Input& input, Codec& codec)
{
    const BITMAPINFOHEADER& h = input.header;
    std::printf("file:      %s (%s)\n", path.c_str(), kindName(input.kind));
    std::printf("tag:       '%s'\n", tagText(h.biCompression).c_str());
    std::printf("size:      %ldx%ld, %u bits\n", long(h.biWidth), long(h.biHeight), unsigned(h.biBitCount));
    std::printf("frames:    %lld\n", static_cast<long long>(input.frameCount));
    if (input.kind == InputKind::avi)
        std::printf("rate:      %d/%d frames/s (%.3f)\n", input.rateNumerator, input.rateDenominator,
                    input.rateDenominator ? double(input.rateNumerator) / input.rateDenominator : 0.0);

    InputVerdict verdict = askAboutInput(codec, h);
    std::printf("query:     %s\n", resultName(verdict.inputQuery).c_str());
    if (verdict.proposal == ICERR_OK)
        std::printf("proposes:  %s\n", formatText(verdict.proposed).c_str());
    else
        std::printf("proposes:  nothing (%s)\n", resultName(verdict.proposal).c_str());
    std::string refusal = verdict.inputQuery != ICERR_OK ? explainInputRefusal(h, verdict.inputQuery)
                                                         : explainUndecodable(h);
    if (refusal.empty()) {
        std::printf("verdict:   decodable\n");
        return 0;
    }
    std::printf("verdict:   %s\n", refusal.c_str());
    return 1;
}
