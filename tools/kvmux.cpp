// kvmux: packs frames into an AVI file with the stream header a capture
// program would write, to make sample and test clips:
//
//   kvmux [--tag FOURCC] [--bits N] [--rate NUM[/DEN]] [--size WxH] out.avi frame.jpg...
//   kvmux --yuy2 WxH [--rate NUM[/DEN]] out.avi frames.yuy2
//
// JPEG frames go in as they are (default tag 'JPG ', bit count 16, the size
// from the first frame); a raw YUY2 file is cut into frames of W x H x 2 bytes.
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kvdec/avi_writer.h"

namespace {
int usage()
{
    std::fprintf(stderr,
                 "usage: kvmux [--tag FOURCC] [--bits N] [--rate NUM[/DEN]] [--size WxH] out.avi frame.jpg...\n"
                 "       kvmux --yuy2 WxH [--rate NUM[/DEN]] out.avi frames.yuy2\n");
    return 2;
}

bool readFile(const char* path, std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    bytes.clear();
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return true;
}

uint32_t fourcc(const std::string& text)
{
    std::string t = text;
    t.resize(4, ' ');
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
           uint32_t(uint8_t(t[3])) << 24;
}
} // namespace

int main(int argc, char** argv)
{
    AviStreamFormat format;
    format.tag = fourcc("JPG ");
    format.bitCount = 16;
    bool yuy2 = false, sizeGiven = false;
    std::vector<const char*> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--tag" && hasValue)
            format.tag = fourcc(argv[++i]);
        else if (arg == "--bits" && hasValue)
            format.bitCount = std::atoi(argv[++i]);
        else if (arg == "--rate" && hasValue) {
            format.rateDenominator = 1;
            if (std::sscanf(argv[++i], "%d/%d", &format.rateNumerator, &format.rateDenominator) < 1 ||
                format.rateNumerator <= 0 || format.rateDenominator <= 0)
                return usage();
        } else if ((arg == "--size" || arg == "--yuy2") && hasValue) {
            if (std::sscanf(argv[++i], "%dx%d", &format.width, &format.height) != 2)
                return usage();
            sizeGiven = true;
            if (arg == "--yuy2") {
                yuy2 = true;
                format.tag = fourcc("YUY2");
                format.bitCount = 16;
            }
        } else if (!arg.empty() && arg[0] == '-')
            return usage();
        else
            positional.push_back(argv[i]);
    }
    if (positional.size() < 2 || (yuy2 && positional.size() != 2))
        return usage();

    std::vector<std::vector<uint8_t>> frames;
    for (size_t i = 1; i < positional.size(); ++i) {
        std::vector<uint8_t> bytes;
        if (!readFile(positional[i], bytes)) {
            std::fprintf(stderr, "kvmux: cannot read %s\n", positional[i]);
            return 1;
        }
        if (yuy2) {
            size_t frameBytes = size_t(format.width) * format.height * 2;
            if (frameBytes == 0 || bytes.size() % frameBytes) {
                std::fprintf(stderr, "kvmux: %s is not a whole number of %dx%d frames\n",
                             positional[i], format.width, format.height);
                return 1;
            }
            for (size_t at = 0; at < bytes.size(); at += frameBytes)
                frames.emplace_back(bytes.begin() + at, bytes.begin() + at + frameBytes);
        } else {
            frames.push_back(std::move(bytes));
        }
    }
    if (!sizeGiven) {
        tjhandle tj = tjInitDecompress();
        int subsampling = 0, colourspace = 0;
        int r = tjDecompressHeader3(tj, frames[0].data(), (unsigned long)frames[0].size(), &format.width,
                                    &format.height, &subsampling, &colourspace);
        tjDestroy(tj);
        if (r != 0) {
            std::fprintf(stderr, "kvmux: %s is not a JPEG stream; give --size\n", positional[1]);
            return 1;
        }
    }

    AviWriter writer;
    std::string error;
    if (!openAvi(writer, positional[0], format, error)) {
        std::fprintf(stderr, "kvmux: cannot write %s: %s\n", positional[0], error.c_str());
        return 1;
    }
    for (size_t i = 0; i < frames.size(); ++i)
        if (!writeAviFrame(writer, int64_t(i), frames[i].data(), frames[i].size(), error)) {
            std::fprintf(stderr, "kvmux: cannot write %s: %s\n", positional[0], error.c_str());
            abandonAvi(writer);
            return 1;
        }
    if (!closeAvi(writer, error)) {
        std::fprintf(stderr, "kvmux: cannot write %s: %s\n", positional[0], error.c_str());
        return 1;
    }
    return 0;
}
