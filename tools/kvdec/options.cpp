#include "options.h"

#include <cstdio>
#include <cstring>

namespace {
void printUsage()
{
    std::fprintf(stderr,
                 "usage: kvdec [options] INPUT [OUTPUT.png]\n"
                 "  INPUT            an AVI file, one JPEG frame (.jpg), or one raw YUY2 frame with --size\n"
                 "  -o DIR           write the frames as DIR/frame-NNNNNN.png\n"
                 "  --y4m FILE       write the frames as a YUV4MPEG2 stream\n"
                 "  --avi FILE       write the frames as an uncompressed AVI file\n"
                 "  OUTPUT.png       for a single frame: write it as one PNG\n"
                 "  --format F       the codec's output: rgb24 (default), rgb32, rgb555, yuy2\n"
                 "  --path P         arithmetic: auto (default: the processor's answer), reference, fast\n"
                 "  --size WxH       INPUT is one raw YUY2 frame of that size\n"
                 "  --strict         stop at the first frame that fails to decode\n"
                 "  -q               no progress line, even on a terminal\n"
                 "  --info           describe the stream and what the codec says of it; decode nothing\n"
                 "  --library FILE   the codec library (default: libkv5820.so beside kvdec)\n");
}

bool fail(const char* what, const char* value = nullptr)
{
    if (value)
        std::fprintf(stderr, "kvdec: %s: %s\n", what, value);
    else
        std::fprintf(stderr, "kvdec: %s\n", what);
    printUsage();
    return false;
}
} // namespace

const char* formatName(OutputFormat format)
{
    switch (format) {
    case OutputFormat::rgb24: return "rgb24";
    case OutputFormat::rgb32: return "rgb32";
    case OutputFormat::rgb555: return "rgb555";
    case OutputFormat::yuy2: return "yuy2";
    }
    return "?";
}

bool parseOptions(int argc, char** argv, Options& options)
{
    std::string positional[2];
    int positionalCount = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        auto is = [&](const char* name) { return std::strcmp(arg, name) == 0; };
        if (is("-h") || is("--help")) {
            printUsage();
            return false;
        } else if (is("-q") || is("--quiet")) {
            options.quiet = true;
        } else if (is("--strict")) {
            options.strict = true;
        } else if (is("--info")) {
            options.info = true;
        } else if (is("-o") || is("--y4m") || is("--avi") || is("--library") || is("--format") ||
                   is("--path") || is("--size")) {
            const char* v = value();
            if (!v || !*v)
                return fail("missing value for", arg);
            if (is("-o"))
                options.outputDirectory = v;
            else if (is("--y4m"))
                options.y4mPath = v;
            else if (is("--avi"))
                options.aviPath = v;
            else if (is("--library"))
                options.library = v;
            else if (is("--format")) {
                const OutputFormat all[] = {OutputFormat::rgb24, OutputFormat::rgb32,
                                            OutputFormat::rgb555, OutputFormat::yuy2};
                bool found = false;
                for (OutputFormat f : all)
                    if (std::strcmp(v, formatName(f)) == 0) {
                        options.format = f;
                        found = true;
                    }
                if (!found)
                    return fail("unknown --format", v);
            } else if (is("--path")) {
                if (std::strcmp(v, "auto") == 0)
                    options.path = ArithmeticPath::automatic;
                else if (std::strcmp(v, "reference") == 0)
                    options.path = ArithmeticPath::reference;
                else if (std::strcmp(v, "fast") == 0)
                    options.path = ArithmeticPath::fast;
                else
                    return fail("unknown --path", v);
            } else {
                char tail = 0;
                if (std::sscanf(v, "%dx%d%c", &options.yuy2Width, &options.yuy2Height, &tail) != 2 ||
                    options.yuy2Width <= 0 || options.yuy2Height <= 0)
                    return fail("--size wants WIDTHxHEIGHT, not", v);
            }
        } else if (arg[0] == '-' && arg[1] != 0) {
            return fail("unknown option", arg);
        } else if (positionalCount < 2) {
            positional[positionalCount++] = arg;
        } else {
            return fail("too many arguments");
        }
    }
    if (positionalCount == 0)
        return fail("no input file");
    options.input = positional[0];
    if (positionalCount == 2)
        options.outputPng = positional[1];
    if (!options.info && options.outputDirectory.empty() && options.outputPng.empty() &&
        options.y4mPath.empty() && options.aviPath.empty())
        return fail("no output: give -o DIR, --y4m FILE, --avi FILE or OUTPUT.png (or --info)");
    return true;
}
