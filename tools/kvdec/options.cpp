#include "options.h"

#include <cstdio>
#include <cstring>

#ifndef KV_VERSION
#define KV_VERSION "unknown"
#endif

namespace {
const char usageLine[] = "Usage: kvdec [options] [--] INPUT [OUTPUT.png]\n";

void printHelp()
{
    std::fputs(usageLine, stdout);
    std::fputs(
        "\n"
        "Decodes 'JPG ', 'XJPG' and 'YUY2' AVI clips, single JPEG frames and raw YUY2\n"
        "frames with the kv5820 codec into PNG frames, a Y4M stream, an uncompressed\n"
        "AVI file or a Matroska file (FFV1, lossless). AVI and Matroska outputs keep\n"
        "every audio stream of the clip. Every frame keeps its place in the clip's\n"
        "timing: a frame not decoded is held in AVI and Matroska and repeated in Y4M.\n"
        "\n"
        "Input:\n"
        "  INPUT              an AVI file, one JPEG frame, or one raw YUY2 frame (--size)\n"
        "  --size WxH         INPUT is one raw YUY2 frame of that size\n"
        "\n"
        "Outputs (any number at once; FILE may be - for standard output):\n"
        "  -o DIR             PNG frames DIR/frame-NNNNNN.png, numbered by source frame\n"
        "  OUTPUT.png         for a single frame: one PNG\n"
        "  --y4m FILE         a YUV4MPEG2 stream (4:2:2 for yuy2, else 4:4:4 BT.601, limited range)\n"
        "  --avi FILE         an uncompressed AVI file, audio copied (not to a pipe)\n"
        "  --mkv FILE         Matroska, video in FFV1 in the codec's output colours, audio copied;\n"
        "                     FFV1 version 3, range coder, slice CRCs (the archive form)\n"
        "  --null             decode every frame and write nothing\n"
        "  -y, --overwrite    overwrite existing output files (refused otherwise)\n"
        "  --framemd5 FILE    with --mkv: the MD5 of every frame in FFmpeg's framemd5 form, so\n"
        "                     'ffmpeg -i FILE.mkv -map 0:v -f framemd5 -' checks the file later\n"
        "  --png-level N      zlib level for the PNG frames, 0 (none) to 9 (smallest; default 4)\n"
        "\n"
        "Decoding:\n"
        "  --format F         the codec's output: rgb24 (default), rgb32, rgb555, yuy2\n"
        "  --path P           arithmetic: auto (default: the processor's answer), reference, fast\n"
        "  -j, --jobs N       decode on N codec instances at once, and encode Matroska and PNG\n"
        "                     frames on N threads, 1 to 64 (default: the processor count, at\n"
        "                     most 8); any N gives the same outputs\n"
        "  --strict           stop at the first frame that does not decode\n"
        "  --library FILE     the codec library (default: libkv5820.so beside kvdec)\n"
        "\n"
        "Other:\n"
        "  --info             describe the stream and whether its frames decode; decode nothing\n"
        "  -q, --quiet        print nothing but errors\n"
        "  -v, --verbose      a line for every frame held or not decoded\n"
        "  -h, --help         this text\n"
        "  --version          kvdec's version\n"
        "\n"
        "Exit status:\n"
        "  0    every frame decoded\n"
        "  1    an error, or no frame decoded (--info: the codec would refuse the stream)\n"
        "  2    a malformed command line\n"
        "  3    the run finished but some frames did not decode\n"
        "  130  interrupted; the frames done so far are kept whole\n",
        stdout);
}

ParseResult malformed(const std::string& what)
{
    std::fprintf(stderr, "kvdec: %s\n%sTry 'kvdec --help' for more.\n", what.c_str(), usageLine);
    return ParseResult::malformed;
}

bool parseFormat(const std::string& v, OutputFormat& format)
{
    for (OutputFormat f : {OutputFormat::rgb24, OutputFormat::rgb32, OutputFormat::rgb555, OutputFormat::yuy2})
        if (v == formatName(f)) {
            format = f;
            return true;
        }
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

ParseResult parseOptions(int argc, char** argv, Options& options)
{
    std::string positional[2];
    int positionalCount = 0;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            if (positionalCount == 2)
                return malformed("too many arguments: " + arg);
            positional[positionalCount++] = arg;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // --name=value is --name value.
        std::string name = arg, inlineValue;
        bool hasInline = false;
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            name = arg.substr(0, arg.find('='));
            inlineValue = arg.substr(arg.find('=') + 1);
            hasInline = true;
        }
        auto is = [&](const char* a, const char* b = nullptr) { return name == a || (b && name == b); };
        bool takesValue = is("-o") || is("--y4m") || is("--avi") || is("--mkv") || is("--library") ||
                          is("--format") || is("--path") || is("--size") || is("-j", "--jobs") ||
                          is("--framemd5") || is("--png-level");
        if (!takesValue) {
            if (hasInline)
                return malformed("option " + name + " takes no value");
            if (is("-h", "--help")) {
                printHelp();
                return ParseResult::done;
            } else if (is("--version")) {
                std::printf("kvdec %s\n", KV_VERSION);
                return ParseResult::done;
            } else if (is("-q", "--quiet"))
                options.quiet = true;
            else if (is("-v", "--verbose"))
                options.verbose = true;
            else if (is("-y", "--overwrite"))
                options.overwrite = true;
            else if (is("--strict"))
                options.strict = true;
            else if (is("--info"))
                options.info = true;
            else if (is("--null"))
                options.discard = true;
            else
                return malformed("unknown option " + arg);
            continue;
        }
        std::string v;
        if (hasInline)
            v = inlineValue;
        else if (i + 1 < argc)
            v = argv[++i];
        else
            return malformed("missing value for " + name);
        if (v.empty())
            return malformed("empty value for " + name);
        if (is("--framemd5") || is("--png-level")) { // the outputs' encoding
            char tail = 0;
            if (is("--framemd5"))
                options.frameMd5Path = v;
            else if (std::sscanf(v.c_str(), "%d%c", &options.pngLevel, &tail) != 1 || options.pngLevel < 0 ||
                     options.pngLevel > 9)
                return malformed("--png-level wants a level from 0 to 9, not " + v);
        } else if (is("-o"))
            options.outputDirectory = v;
        else if (is("--y4m"))
            options.y4mPath = v;
        else if (is("--avi"))
            options.aviPath = v;
        else if (is("--mkv"))
            options.mkvPath = v;
        else if (is("--library"))
            options.library = v;
        else if (is("--format")) {
            if (!parseFormat(v, options.format))
                return malformed("unknown --format " + v + " (rgb24, rgb32, rgb555, yuy2)");
        } else if (is("--path")) {
            if (v == "auto")
                options.path = ArithmeticPath::automatic;
            else if (v == "reference")
                options.path = ArithmeticPath::reference;
            else if (v == "fast")
                options.path = ArithmeticPath::fast;
            else
                return malformed("unknown --path " + v + " (auto, reference, fast)");
        } else if (is("--size")) {
            char tail = 0;
            if (std::sscanf(v.c_str(), "%dx%d%c", &options.yuy2Width, &options.yuy2Height, &tail) != 2 ||
                options.yuy2Width <= 0 || options.yuy2Height <= 0)
                return malformed("--size wants WIDTHxHEIGHT, not " + v);
        } else {
            char tail = 0;
            if (std::sscanf(v.c_str(), "%d%c", &options.jobs, &tail) != 1 || options.jobs < 1 || options.jobs > 64)
                return malformed("--jobs wants a count from 1 to 64, not " + v);
        }
    }
    if (positionalCount == 0)
        return malformed("no input file");
    options.input = positional[0];
    if (positionalCount == 2)
        options.outputPng = positional[1];
    if (options.aviPath == "-")
        return malformed("an AVI file cannot go to standard output (its index and frame counts are "
                         "written at the end); give --mkv - or --y4m -");
    if (!options.frameMd5Path.empty() && options.mkvPath.empty())
        return malformed("--framemd5 lists the frames of a Matroska file: give --mkv FILE too");
    int toStdout = (options.y4mPath == "-") + (options.mkvPath == "-") + (options.outputPng == "-") +
                   (options.frameMd5Path == "-");
    if (toStdout > 1)
        return malformed("only one output can go to standard output");
    if (!options.info && options.outputDirectory.empty() && options.outputPng.empty() &&
        options.y4mPath.empty() && options.aviPath.empty() && options.mkvPath.empty() && !options.discard)
        return malformed("no output: give -o DIR, --y4m FILE, --avi FILE, --mkv FILE, OUTPUT.png or --null "
                         "(or --info)");
    return ParseResult::run;
}
