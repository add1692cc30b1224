#include "options.h"

#include "access_copy.h"
#include "report.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

namespace kv::tools {

#ifndef KV_VERSION
#define KV_VERSION "unknown"
#endif

namespace {
const char usageLine[] = "Usage: kvdec [options] [--] INPUT [OUTPUT.png|.y4m|.avi|.mkv|.mp4|.webm]\n"
                         "   or: kvdec --out-dir DIR [--as FORMS] [--report FILE] [options] INPUT...\n";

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
        "A 'JPG ' stream header of 24 bits (as FFmpeg writes) is offered to the codec\n"
        "as 16 bits, said once. Frames a header declares are held only as far as the\n"
        "file's index lists them.\n"
        "\n"
        "Input:\n"
        "  INPUT, -i INPUT    an AVI file, one JPEG frame, or one raw YUY2 frame (--size)\n"
        "  --size WxH         INPUT is one raw YUY2 frame of that size, W x H x 2 bytes (a\n"
        "                     file of any other size is refused; not for an AVI file or a\n"
        "                     JPEG frame; kvmux --yuy2 packs many frames into a clip)\n"
        "\n"
        "Outputs (any number at once; FILE may be - for standard output):\n"
        "  -o DIR             PNG frames DIR/frame-NNNNNN.png, numbered by source frame;\n"
        "                     the codec's RGB (with --format yuy2 too)\n"
        "  OUTPUT             chosen by its extension: .y4m, .avi, .mkv, .mp4, .webm, or (a\n"
        "                     single frame) .png; - is one PNG on standard output\n"
        "  --y4m FILE         a YUV4MPEG2 stream, limited range: with --format yuy2 the codec's\n"
        "                     own samples (4:2:2); else 4:4:4 BT.601 computed from the clamped\n"
        "                     RGB, whose luma is not the frame's own (--format yuy2 keeps it)\n"
        "  --avi FILE         an uncompressed AVI file, audio copied (not to a pipe)\n"
        "  --mkv FILE         Matroska, video in FFV1 in the codec's output colours, audio copied;\n"
        "                     FFV1 version 3, range coder, slice CRCs (the archive form)\n"
        "  --mp4 FILE         an access copy: H.264 (libx264) and AAC, 4:2:0 BT.601 limited range,\n"
        "                     index at the front; to a pipe, fragmented MP4\n"
        "  --webm FILE        an access copy: VP9 (libvpx) and Opus, 4:2:0 BT.601 limited range\n"
        "  --crf N            the access copies' quality: x264's CRF 0 to 51 (default 18), VP9's\n"
        "                     0 to 63 (default 28); lower is better and larger\n"
        "  --preset P         x264's preset for MP4 (default fast), ultrafast to placebo; VP9 takes\n"
        "                     the same names for its speed (fast: cpu-used 4)\n"
        "  --null             decode every frame and write nothing\n"
        "  -y, --overwrite    overwrite existing output files (refused otherwise)\n"
        "  --framemd5 FILE    with --mkv: the MD5 of every frame in FFmpeg's framemd5 form, so\n"
        "                     'ffmpeg -i FILE.mkv -map 0:v -f framemd5 -' checks the file later\n"
        "  --png-level N      zlib level for the PNG frames, 0 (none) to 9 (smallest; default 4)\n"
        "\n"
        "Files are written under a temporary name beside them (.NAME.kvdec-PID) and\n"
        "renamed into place when whole; a symlink stays a link to the replaced file.\n"
        "FIFOs and devices are written in place. An output that is the input, two\n"
        "outputs naming one file, and a FILE whose extension names another format\n"
        "are refused before anything is decoded.\n"
        "\n"
        "Many clips (--out-dir):\n"
        "  --out-dir DIR      convert every INPUT (files, and the .avi files under folders) into\n"
        "                     DIR, mirroring each folder's tree, one output per clip named after\n"
        "                     it; clips are converted at once on the --jobs instances, a clip\n"
        "                     whose outputs all exist is skipped (unless -y, or it was partial:\n"
        "                     partial and failed clips are converted again on every run)\n"
        "  --as FORMS         the outputs of each clip, comma-separated: mkv (default), avi,\n"
        "                     y4m, png (a folder of frames, renamed into place when whole)\n"
        "  --report FILE      one JSON line per clip (sizes, frame counts, reasons, status) and a\n"
        "                     summary line; - for standard output\n"
        "  --checksums        the report gives the SHA-256 of every source and output\n"
        "  --shard K/N        only clip i of the sorted list where i mod N = K (0 <= K < N);\n"
        "                     auto: K and N from SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT\n"
        "                     (a Slurm job array), or JOB_COMPLETION_INDEX and JOB_COMPLETIONS\n"
        "\n"
        "Decoding:\n"
        "  --format F         the codec's output: rgb24 (default), rgb32, rgb555, yuy2\n"
        "  --path P           arithmetic: auto (default: the processor's answer), reference, fast\n"
        "  -j, --jobs N       decode on N codec instances at once, and encode Matroska, the\n"
        "                     access copies and PNG frames on N threads, 1 to 64 (default:\n"
        "                     the processor count, at most 8); any N gives the same outputs\n"
        "  --strict           stop at the first frame that does not decode\n"
        "  --library FILE     the codec library (default: libkv5820.so beside kvdec)\n"
        "\n"
        "Other:\n"
        "  --info             describe the stream, its audio and whether its frames\n"
        "                     decode; decode nothing\n"
        "  -q, --quiet        print nothing but errors\n"
        "  --progress         progress lines also when standard error is not a terminal\n"
        "  -v, --verbose      a line for every frame held or not decoded\n"
        "  -h, --help         this text\n"
        "  --version          kvdec's version\n"
        "\n"
        "Exit status:\n"
        "  0    every frame decoded (--out-dir: of every clip, skipped ones included)\n"
        "  1    an error, or no frame decoded (--info: the codec would refuse the stream)\n"
        "  2    a malformed command line\n"
        "  3    the run finished but some frames did not decode (--out-dir: or some clips\n"
        "       failed); --out-dir exits 1 when no clip could be converted\n"
        "  130  interrupted (SIGINT, SIGTERM; the summary says so); the frames done so\n"
        "       far are kept whole (a second signal, a second or more later, breaks\n"
        "       off a write blocked on a stalled reader and drops the unfinished files)\n"
        "\n"
        "Short options combine (-qy, -j4).\n",
        stdout);
}

ParseResult malformed(const std::string& what)
{
    std::fprintf(stderr, "kvdec: %s\n%sTry 'kvdec --help' for more.\n", printable(what).c_str(),
                 usageLine);
    return ParseResult::malformed;
}

// What an extension says a file holds, "" for a name that says nothing.
std::string formatOfName(const std::string& path)
{
    size_t slash = path.rfind('/'), dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot + 1 == path.size())
        return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ext == "mka")
        return "mkv";
    if (ext == "jpeg")
        return "jpg";
    if (ext == "yuv4mpeg")
        return "y4m";
    static const char* const known[] = {"png", "jpg", "avi", "mkv", "y4m", "mp4",  "webm",
                                        "mov", "m4v", "gif", "bmp", "tif", "tiff", "webp",
                                        "ppm", "yuv", "ts",  "flv", "ogv"};
    for (const char* k : known)
        if (ext == k)
            return ext;
    return "";
}

// `path` given for `format` and named for another: refused.
bool nameContradicts(const std::string& path, const char* format, const char* option, std::string& why)
{
    std::string named = formatOfName(path);
    if (named.empty() || named == format)
        return false;
    why = std::string(option) + " " + path + ": the name says ." + named + ", but " + option +
          " writes " +
          (std::string(format) == "png"    ? "PNG"
           : std::string(format) == "mkv"  ? "Matroska"
           : std::string(format) == "avi"  ? "AVI"
           : std::string(format) == "mp4"  ? "MP4"
           : std::string(format) == "webm" ? "WebM"
                                           : "Y4M") +
          " data; name it ." + format;
    return true;
}

// OUTPUT's extension picks the format, as in ffmpeg; false with `why`.
bool assignOutput(Options& options, const std::string& out, std::string& why)
{
    std::string named = out == "-" ? "png" : formatOfName(out);
    std::string* slot = named == "png"    ? &options.outputPng
                        : named == "y4m"  ? &options.y4mPath
                        : named == "avi"  ? &options.aviPath
                        : named == "mkv"  ? &options.mkvPath
                        : named == "mp4"  ? &options.mp4Path
                        : named == "webm" ? &options.webmPath
                                          : nullptr;
    if (!slot && named.empty())
        why = "cannot tell the format of " + out +
              " from its name: name it .png, .y4m, .avi, .mkv, .mp4 or .webm, or give "
              "--y4m, --avi, --mkv, --mp4 or --webm FILE";
    else if (!slot)
        why = out + ": kvdec does not write ." + named +
              " files; it writes .png, .y4m, .avi, .mkv, .mp4 and .webm";
    else if (!slot->empty())
        why = "two outputs of one format: " + *slot + " and " + out;
    else
        *slot = out;
    return why.empty();
}

// The outputs, once all are named: false with `why`.
bool outputsMakeSense(const Options& options, std::string& why)
{
    if (options.aviPath == "-")
        why = "an AVI file cannot go to standard output (its index and frame counts are written at the "
              "end); "
              "give --mkv - or --y4m -";
    else if ((options.y4mPath == "-") + (options.mkvPath == "-") + (options.outputPng == "-") +
                 (options.frameMd5Path == "-") + (options.mp4Path == "-") + (options.webmPath == "-") >
             1)
        why = "only one output can go to standard output";
    else if (options.crf > 51 && !options.mp4Path.empty())
        why = "--crf " + std::to_string(options.crf) + ": x264 takes a quality from 0 to 51";
    else if (!options.frameMd5Path.empty() && options.mkvPath.empty())
        why = "--framemd5 lists the frames of a Matroska file: give --mkv FILE too";
    else if (!options.info && options.outputDirectory.empty() && options.outputPng.empty() &&
             options.y4mPath.empty() && options.aviPath.empty() && options.mkvPath.empty() &&
             options.mp4Path.empty() && options.webmPath.empty() && !options.discard)
        why = "no output: give -o DIR, --y4m FILE, --avi FILE, --mkv FILE, --mp4 FILE, --webm FILE, "
              "OUTPUT.png or --null (or --info)";
    return why.empty();
}

// "-qy" is "-q -y", "-j4" is "-j 4", "-oDIR" is "-o DIR"; "--" ends options.
std::vector<std::string> expandShortOptions(int argc, char** argv)
{
    std::vector<std::string> args;
    bool ended = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (ended || arg.size() <= 2 || arg[0] != '-' || arg[1] == '-') {
            ended = ended || arg == "--";
            args.push_back(arg);
            continue;
        }
        for (size_t at = 1; at < arg.size(); ++at) {
            char c = arg[at];
            args.push_back(std::string("-") + c);
            if (c == 'j' || c == 'o' || c == 'i') {
                if (at + 1 < arg.size())
                    args.push_back(arg.substr(at + 1));
                break;
            }
        }
    }
    return args;
}

// --as mkv,avi,y4m,png: false with `why`.
bool parseForms(const std::string& v, std::vector<std::string>& forms, std::string& why)
{
    forms.clear();
    size_t at = 0;
    while (at <= v.size()) {
        size_t comma = std::min(v.find(',', at), v.size());
        std::string form = v.substr(at, comma - at);
        if (form != "mkv" && form != "avi" && form != "y4m" && form != "png" && form != "mp4" &&
            form != "webm") {
            why = "--as takes mkv, avi, y4m, png, mp4 and webm, comma-separated, not " + v;
            return false;
        }
        if (std::find(forms.begin(), forms.end(), form) == forms.end())
            forms.push_back(form);
        at = comma + 1;
    }
    return true;
}

// --shard K/N (0 <= K < N) or auto.
bool shardMakesSense(const std::string& v)
{
    if (v == "auto")
        return true;
    int k = -1, n = 0;
    char tail = 0;
    return std::sscanf(v.c_str(), "%d/%d%c", &k, &n, &tail) == 2 && n >= 1 && k >= 0 && k < n;
}

// The batch's own options, and the single-run ones it leaves no room for.
bool batchMakesSense(const Options& options, std::string& why)
{
    const BatchOptions& b = options.batch;
    if (!b.active()) {
        if (!b.forms.empty() || !b.reportPath.empty() || b.checksums || !b.shard.empty())
            why = "--as, --report, --checksums and --shard go with --out-dir DIR";
    } else if (b.inputs.empty())
        why = "--out-dir wants the clips or folders to convert";
    else if (!options.outputDirectory.empty() || !options.outputPng.empty() ||
             !options.y4mPath.empty() || !options.aviPath.empty() || !options.mkvPath.empty() ||
             !options.mp4Path.empty() || !options.webmPath.empty() || !options.frameMd5Path.empty() ||
             options.discard || options.info || options.yuy2Width > 0)
        why = "--out-dir names every clip's outputs itself: give --as FORMS instead of -o, --y4m, "
              "--avi, --mkv, --mp4, --webm, "
              "--framemd5, --null, --info, --size or an OUTPUT";
    else if (b.outDir == "-")
        why = "--out-dir takes a folder, not standard output";
    return why.empty();
}

bool parseFormat(const std::string& v, OutputFormat& format)
{
    for (OutputFormat f :
         {OutputFormat::rgb24, OutputFormat::rgb32, OutputFormat::rgb555, OutputFormat::yuy2})
        if (v == formatName(f)) {
            format = f;
            return true;
        }
    return false;
}
} // namespace

bool outputNamesContradict(const Options& options, std::string& why)
{
    return nameContradicts(options.y4mPath, "y4m", "--y4m", why) ||
           nameContradicts(options.aviPath, "avi", "--avi", why) ||
           nameContradicts(options.mkvPath, "mkv", "--mkv", why) ||
           nameContradicts(options.mp4Path, "mp4", "--mp4", why) ||
           nameContradicts(options.webmPath, "webm", "--webm", why);
}

OutputFormat decodeFormat(const Options& options)
{
    if (options.formatGiven)
        return options.format;
    const bool copies = !options.mp4Path.empty() || !options.webmPath.empty();
    const bool others = !options.outputDirectory.empty() || !options.outputPng.empty() ||
                        !options.y4mPath.empty() || !options.aviPath.empty() ||
                        !options.mkvPath.empty() || options.discard;
    return copies && !others ? OutputFormat::yuy2 : options.format;
}

const char* formatName(OutputFormat format)
{
    switch (format) {
    case OutputFormat::rgb24:
        return "rgb24";
    case OutputFormat::rgb32:
        return "rgb32";
    case OutputFormat::rgb555:
        return "rgb555";
    case OutputFormat::yuy2:
        return "yuy2";
    }
    return "?";
}

ParseResult parseOptions(int argc, char** argv, Options& options)
{
    std::vector<std::string> args = expandShortOptions(argc, argv);
    const size_t count = args.size();
    std::vector<std::string> positional;
    size_t positionalCount = 0;
    bool optionsEnded = false, inputNamed = false;
    for (size_t i = 0; i < count; ++i) {
        std::string arg = args[i];
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            positional.push_back(arg);
            ++positionalCount;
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
        bool takesValue = is("-o") || is("-i") || is("--y4m") || is("--avi") || is("--mkv") ||
                          is("--library") || is("--format") || is("--path") || is("--size") ||
                          is("-j", "--jobs") || is("--framemd5") || is("--png-level") ||
                          is("--out-dir") || is("--as") || is("--report") || is("--shard") ||
                          is("--mp4") || is("--webm") || is("--crf") || is("--preset");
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
            else if (is("--progress"))
                options.progress = true;
            else if (is("--info"))
                options.info = true;
            else if (is("--null"))
                options.discard = true;
            else if (is("--checksums"))
                options.batch.checksums = true;
            else
                return malformed("unknown option " + arg);
            continue;
        }
        std::string v;
        if (hasInline)
            v = inlineValue;
        else if (i + 1 < count)
            v = args[++i];
        else
            return malformed("missing value for " + name);
        if (v.empty())
            return malformed("empty value for " + name);
        if (is("--out-dir") || is("--as") || is("--report") || is("--shard")) { // many clips
            std::string why;
            if (is("--out-dir"))
                options.batch.outDir = v;
            else if (is("--report"))
                options.batch.reportPath = v;
            else if (is("--shard")) {
                if (!shardMakesSense(v))
                    return malformed("--shard wants K/N with 0 <= K < N, or auto, not " + v);
                options.batch.shard = v;
            } else if (!parseForms(v, options.batch.forms, why))
                return malformed(why);
        } else if (is("--crf") || is("--preset")) { // the access copies' encoding
            char tail = 0;
            if (is("--preset")) {
                if (!knownPreset(v))
                    return malformed("--preset wants one of x264's presets (ultrafast, superfast, "
                                     "veryfast, faster, fast, medium, slow, slower, veryslow, "
                                     "placebo), not " +
                                     v);
                options.preset = v;
            } else if (std::sscanf(v.c_str(), "%d%c", &options.crf, &tail) != 1 || options.crf < 0 ||
                       options.crf > 63)
                return malformed("--crf wants a quality from 0 to 63 (x264 takes up to 51), not " + v);
        } else if (is("--framemd5") || is("--png-level")) { // the outputs' encoding
            char tail = 0;
            if (is("--framemd5"))
                options.frameMd5Path = v;
            else if (std::sscanf(v.c_str(), "%d%c", &options.pngLevel, &tail) != 1 ||
                     options.pngLevel < 0 || options.pngLevel > 9)
                return malformed("--png-level wants a level from 0 to 9, not " + v);
        } else if (is("-o")) {
            if (v == "-")
                return malformed(
                    "-o takes a folder for PNG frames, not standard output; give --y4m - or "
                    "--mkv - for a stream, or - as OUTPUT for a single frame's PNG");
            options.outputDirectory = v;
        } else if (is("-i")) {
            if (inputNamed)
                return malformed("more than one -i: " + v);
            inputNamed = true;
            // The input goes first; a name given before -i is the output.
            positional.insert(positional.begin(), v);
            ++positionalCount;
        } else if (is("--y4m"))
            options.y4mPath = v;
        else if (is("--avi"))
            options.aviPath = v;
        else if (is("--mkv"))
            options.mkvPath = v;
        else if (is("--mp4"))
            options.mp4Path = v;
        else if (is("--webm"))
            options.webmPath = v;
        else if (is("--library"))
            options.library = v;
        else if (is("--format")) {
            if (!parseFormat(v, options.format))
                return malformed("unknown --format " + v + " (rgb24, rgb32, rgb555, yuy2)");
            options.formatGiven = true;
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
            if (std::sscanf(v.c_str(), "%d%c", &options.jobs, &tail) != 1 || options.jobs < 1 ||
                options.jobs > 64)
                return malformed("--jobs wants a count from 1 to 64, not " + v);
        }
    }
    std::string why;
    if (options.batch.active() || !options.batch.forms.empty() || !options.batch.reportPath.empty() ||
        options.batch.checksums || !options.batch.shard.empty()) {
        options.batch.inputs = positional;
        if (options.batch.forms.empty())
            options.batch.forms = {"mkv"};
        if (!batchMakesSense(options, why))
            return malformed(why);
        return ParseResult::run;
    }
    if (positionalCount == 0)
        return malformed("no input file");
    if (positionalCount > 2)
        return malformed("too many arguments: " + positional[2]);
    options.input = positional[0];
    if (positionalCount == 2) {
        if (!assignOutput(options, positional[1], why))
            return malformed(why);
    }

    if (!outputsMakeSense(options, why))
        return malformed(why);
    return ParseResult::run;
}

} // namespace kv::tools
