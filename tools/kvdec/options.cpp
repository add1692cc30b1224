/*
 * Turns kvdec's command line into an Options value, or prints the reason it cannot. One table,
 * optionTable, holds each option's names, value, help rows and effect, and the parser, the help
 * text and the messages all read it. parseOptions splits combined short options, looks each
 * argument up in the table, applies it to the caller's Options, and collects the bare names. Once
 * the whole line is read it hands those names out as input and output or as a batch's inputs, and
 * then checks the combination, since options may come in any order. The functions after the
 * unnamed namespace answer later questions about the filled Options from the same table.
 */
#include "options.h"

#include "access_copy.h"
#include "report.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

namespace kv::tools {

#ifndef KV_VERSION
// A build that passes no version still compiles, and --version then prints "kvdec unknown".
#define KV_VERSION "unknown"
#endif

namespace {
// Also printed by malformed() between the reason and the hint about --help, so it has to keep its
// final newline or the hint would run on from the last usage line.
const char usageLine[] = "Usage: kvdec [options] [--] INPUT [OUTPUT.png|.y4m|.avi|.mkv|.mp4|.webm]\n"
                         "   or: kvdec --out-dir DIR [--as FORMS] [--report FILE] [options] INPUT...\n";

const char description[] =
    "Decodes 'JPG ', 'XJPG' and 'YUY2' AVI clips, single JPEG frames and raw YUY2\n"
    "frames with the kv5820 codec into PNG frames, a Y4M stream, an uncompressed\n"
    "AVI file or a Matroska file (FFV1, lossless). AVI and Matroska outputs keep\n"
    "every audio stream of the clip. Every frame keeps its place in the clip's\n"
    "timing: a frame not decoded is held in AVI and Matroska and repeated in Y4M.\n"
    "A 'JPG ' stream header of 24 bits (as FFmpeg writes) is offered to the codec\n"
    "as 16 bits, said once. Frames a header declares are held only as far as the\n"
    "file's index lists them.\n";

const char closing[] =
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
    "Short options combine (-qy, -j4).\n";

// The groups of --help, in order: a title, and a paragraph after the rows.
enum class Section { input, outputs, batch, decoding, other };
// `after` may be null, and printHelp then goes straight on to the next section.
struct SectionText {
    Section section;
    const char* title;
    const char* after;
};
// printHelp prints the sections in this order and finds an option's rows only through its section.
// A Section value without an entry here would leave its options out of --help, although they would
// still parse.
const SectionText sections[] = {
    {Section::input, "Input:", nullptr},
    {Section::outputs, "Outputs (any number at once; FILE may be - for standard output):",
     "Files are written under a temporary name beside them (.NAME.kvdec-PID) and\n"
     "renamed into place when whole; a symlink stays a link to the replaced file.\n"
     "FIFOs and devices are written in place. An output that is the input, two\n"
     "outputs naming one file, and a FILE whose extension names another format\n"
     "are refused before anything is decoded.\n"},
    {Section::batch, "Many clips (--out-dir):", nullptr},
    {Section::decoding, "Decoding:", nullptr},
    {Section::other, "Other:", nullptr},
};

// Which runs an option goes with.
enum class Scope {
    // Allowed in both kinds of run; the default for a row that names no scope. batchMakesSense
    // looks for the other two scopes only.
    any,
    batch,  // only with --out-dir
    single, // a single run's own: --out-dir names every clip's outputs itself
};

// A command line as parsed so far.
struct Parse {
    // The caller's own object: options write into it as they are met, so after a malformed line it
    // holds whatever was set before the error.
    Options& options;
    std::vector<std::string> positional; // INPUT and OUTPUT, or a batch's inputs
    bool inputNamed = false;             // -i was given
};

// What an option does with its value ("" for a switch): run to go on, done
// when it answered (--help, --version), malformed with `why`.
using Apply = ParseResult (*)(Parse& parse, const std::string& value, std::string& why);

// One option, as FFmpeg's OptionDef: its names, its value, its rows in
// --help and what it does. The parser, --help (and so the manual page) and
// the checks of which options go together all read this table.
struct OptionDef {
    // A row may have either name, both or neither. One with neither (OUTPUT) exists for --help
    // alone, because findOption cannot match it.
    char shortName = 0;             // 'j' for -j; 0: none
    const char* longName = nullptr; // "--jobs"; null: none
    const char* value = nullptr;    // the value's name in --help ("N"); null: a switch
    Section section = Section::other;
    Scope scope = Scope::any;
    const char* help = nullptr;  // its --help rows, a newline between them
    const char* label = nullptr; // --help's left column where it is not the names and value
    // What it sets, where that is all it does: a switch's flag, a value's
    // text, or an output file (with the format its name must not contradict).
    bool Options::*flag = nullptr;
    // parseOptions tries flag, text, file and apply in that order and uses the first one set, so a
    // row with a name needs one of the four: with none, the null `apply` would be called. Setting
    // two would leave the later one unused.
    std::string Options::*text = nullptr;
    std::string Options::*file = nullptr;
    // A row with a `form` must have a `file` too: assignOutput, formOutput, decodeFormat and
    // outputNamesContradict go from the form to the file member without testing it for null.
    const char* form = nullptr;      // "mkv": the extension OUTPUT is chosen by, --as's name
    const char* formTitle = nullptr; // "Matroska"
    bool accessCopy = false;         // an access copy: decoded in YUY2 unless --format
    Apply apply = nullptr;
};

// Declared ahead because the --help row in the table calls it, while its body reads the table.
void printHelp();

// Reads a whole number between low and high, both included. The slot is written before the range
// is tested, so a refused value can stay in it; callers stop on malformed.
ParseResult setInteger(int& slot, const std::string& v, int low, int high)
{
    // Catches trailing text: "12" converts one item and passes, while "12x" converts two and is
    // refused.
    char tail = 0;
    return std::sscanf(v.c_str(), "%d%c", &slot, &tail) == 1 && slot >= low && slot <= high
               ? ParseResult::run
               : ParseResult::malformed;
}

// These three are used by the table's lambdas, but their bodies depend on the table or on helpers
// that come after it.
bool shardMakesSense(const std::string& v);
bool parseForms(const std::string& v, std::vector<std::string>& forms, std::string& why);
bool parseFormat(const std::string& v, OutputFormat& format);

// The order of rows shows: it is the order within a section of --help, of the names in messages
// and of outputFiles. Designated initializers must follow the order in which OptionDef declares
// its fields, or the row does not compile.
const OptionDef optionTable[] = {
    // ---- Input
    {.shortName = 'i',
     .value = "INPUT",
     .section = Section::input,
     .help = "an AVI file, one JPEG frame, or one raw YUY2 frame (--size)",
     .label = "INPUT, -i INPUT",
     .apply =
         [](Parse& p, const std::string& v, std::string& why) {
             // A flag is needed, as the list alone cannot tell an -i name from a bare one.
             if (p.inputNamed) {
                 why = "more than one -i: " + v;
                 return ParseResult::malformed;
             }
             // "kvdec out.mkv -i clip.avi" thus ends with clip.avi, out.mkv in the list, which
             // parseOptions reads as INPUT and OUTPUT. In a batch the -i name simply becomes the
             // first input.
             p.inputNamed = true;
             // The input goes first; a name given before -i is the output.
             p.positional.insert(p.positional.begin(), v);
             return ParseResult::run;
         }},
    {.longName = "--size",
     .value = "WxH",
     .section = Section::input,
     .scope = Scope::single,
     .help = "INPUT is one raw YUY2 frame of that size, W x H x 2 bytes (a\n"
             "file of any other size is refused; not for an AVI file or a\n"
             "JPEG frame; kvmux --yuy2 packs many frames into a clip)",
     .apply =
         [](Parse& p, const std::string& v, std::string& why) {
             Options& o = p.options;
             // As in setInteger, the extra character exposes trailing text: "640x480" converts two
             // items, "640x480p" three, which is refused. The two sizes must be positive as well.
             char tail = 0;
             if (std::sscanf(v.c_str(), "%dx%d%c", &o.yuy2Width, &o.yuy2Height, &tail) == 2 &&
                 o.yuy2Width > 0 && o.yuy2Height > 0)
                 return ParseResult::run;
             why = "--size wants WIDTHxHEIGHT, not " + v;
             return ParseResult::malformed;
         }},
    // ---- Outputs
    {.shortName = 'o',
     .value = "DIR",
     .section = Section::outputs,
     .scope = Scope::single,
     .help = "PNG frames DIR/frame-NNNNNN.png, numbered by source frame;\n"
             "the codec's RGB (with --format yuy2 too)",
     .apply =
         [](Parse& p, const std::string& v, std::string& why) {
             // Elsewhere "-" means standard output, but a folder of numbered files cannot go
             // there, so the message points to the forms that can.
             if (v == "-") {
                 why = "-o takes a folder for PNG frames, not standard output; give --y4m - or "
                       "--mkv - for a stream, or - as OUTPUT for a single frame's PNG";
                 return ParseResult::malformed;
             }
             p.options.outputDirectory = v;
             return ParseResult::run;
         }},
    {.section = Section::outputs,
     .help = "chosen by its extension: .y4m, .avi, .mkv, .mp4, .webm, or (a\n"
             "single frame) .png; - is one PNG on standard output",
     .label = "OUTPUT"},
    {.longName = "--y4m",
     .value = "FILE",
     .section = Section::outputs,
     .scope = Scope::single,
     .help = "a YUV4MPEG2 stream, limited range: with --format yuy2 the codec's\n"
             "own samples (4:2:2); else 4:4:4 BT.601 computed from the clamped\n"
             "RGB, whose luma is not the frame's own (--format yuy2 keeps it)",
     .file = &Options::y4mPath,
     .form = "y4m",
     .formTitle = "Y4M"},
    {.longName = "--avi",
     .value = "FILE",
     .section = Section::outputs,
     .scope = Scope::single,
     .help = "an uncompressed AVI file, audio copied (not to a pipe)",
     .file = &Options::aviPath,
     .form = "avi",
     .formTitle = "AVI"},
    {.longName = "--mkv",
     .value = "FILE",
     .section = Section::outputs,
     .scope = Scope::single,
     .help = "Matroska, video in FFV1 in the codec's output colours, audio copied;\n"
             "FFV1 version 3, range coder, slice CRCs (the archive form)",
     .file = &Options::mkvPath,
     .form = "mkv",
     .formTitle = "Matroska"},
    {.longName = "--mp4",
     .value = "FILE",
     .section = Section::outputs,
     .scope = Scope::single,
     .help = "an access copy: H.264 (libx264) and AAC, 4:2:0 BT.601 limited range,\n"
             "index at the front; to a pipe, fragmented MP4",
     .file = &Options::mp4Path,
     .form = "mp4",
     .formTitle = "MP4",
     .accessCopy = true},
    {.longName = "--webm",
     .value = "FILE",
     .section = Section::outputs,
     .scope = Scope::single,
     .help = "an access copy: VP9 (libvpx) and Opus, 4:2:0 BT.601 limited range",
     .file = &Options::webmPath,
     .form = "webm",
     .formTitle = "WebM",
     .accessCopy = true},
    {.longName = "--crf",
     .value = "N",
     .section = Section::outputs,
     .help = "the access copies' quality: x264's CRF 0 to 51 (default 18), VP9's\n"
             "0 to 63 (default 28); lower is better and larger",
     .apply =
         [](Parse& p, const std::string& v, std::string& why) {
             // The wider VP9 range is taken here, because an --mp4 may still follow on the line.
             // outputsMakeSense applies x264's limit of 51 once the outputs of a single run are
             // known.
             ParseResult r = setInteger(p.options.crf, v, 0, 63);
             if (r == ParseResult::malformed)
                 why = "--crf wants a quality from 0 to 63 (x264 takes up to 51), not " + v;
             return r;
         }},
    {.longName = "--preset",
     .value = "P",
     .section = Section::outputs,
     .help = "x264's preset for MP4 (default fast), ultrafast to placebo; VP9 takes\n"
             "the same names for its speed (fast: cpu-used 4)",
     .apply =
         [](Parse& p, const std::string& v, std::string& why) {
             // Tested while parsing, so a misspelt preset ends as a malformed command line before
             // any clip is opened.
             if (!knownPreset(v)) {
                 why = "--preset wants one of x264's presets (ultrafast, superfast, veryfast, faster, "
                       "fast, medium, slow, slower, veryslow, placebo), not " +
                       v;
                 return ParseResult::malformed;
             }
             p.options.preset = v;
             return ParseResult::run;
         }},
    {.longName = "--null",
     .section = Section::outputs,
     .scope = Scope::single,
     .help = "decode every frame and write nothing",
     .flag = &Options::discard},
    {.shortName = 'y',
     .longName = "--overwrite",
     .section = Section::outputs,
     .help = "overwrite existing output files (refused otherwise)",
     .flag = &Options::overwrite},
    {.longName = "--framemd5",
     .value = "FILE",
     .section = Section::outputs,
     .scope = Scope::single,
     .help = "with --mkv: the MD5 of every frame in FFmpeg's framemd5 form, so\n"
             "'ffmpeg -i FILE.mkv -map 0:v -f framemd5 -' checks the file later",
     .file = &Options::frameMd5Path},
    {.longName = "--png-level",
     .value = "N",
     .section = Section::outputs,
     .help = "zlib level for the PNG frames, 0 (none) to 9 (smallest; default 4)",
     .apply =
         [](Parse& p, const std::string& v, std::string& why) {
             ParseResult r = setInteger(p.options.pngLevel, v, 0, 9);
             if (r == ParseResult::malformed)
                 why = "--png-level wants a level from 0 to 9, not " + v;
             return r;
         }},
    // ---- Many clips
    {.longName = "--out-dir",
     .value = "DIR",
     .section = Section::batch,
     .help = "convert every INPUT (files, and the .avi files under folders) into\n"
             "DIR, mirroring each folder's tree, one output per clip named after\n"
             "it; clips are converted at once on the --jobs instances, a clip\n"
             "whose outputs all exist is skipped (unless -y, or it was partial:\n"
             "partial and failed clips are converted again on every run)",
     .apply =
         [](Parse& p, const std::string& v, std::string&) {
             // The value cannot be empty here: parseOptions refuses an empty value for every
             // option that takes one.
             p.options.batch.outDir = v;
             return ParseResult::run;
         }},
    {.longName = "--as",
     .value = "FORMS",
     .section = Section::batch,
     .scope = Scope::batch,
     .help = "the outputs of each clip, comma-separated: mkv (default), avi,\n"
             "y4m, mp4, webm, png (a folder of frames, renamed into place when\n"
             "whole)",
     .apply =
         [](Parse& p, const std::string& v, std::string& why) {
             // parseForms clears the list first, so of several --as options the last one counts;
             // they do not add up.
             return parseForms(v, p.options.batch.forms, why) ? ParseResult::run
                                                              : ParseResult::malformed;
         }},
    {.longName = "--report",
     .value = "FILE",
     .section = Section::batch,
     .scope = Scope::batch,
     .help = "one JSON line per clip (sizes, frame counts, reasons, status) and a\n"
             "summary line; - for standard output",
     .apply =
         [](Parse& p, const std::string& v, std::string&) {
             p.options.batch.reportPath = v;
             return ParseResult::run;
         }},
    {.longName = "--checksums",
     .section = Section::batch,
     .scope = Scope::batch,
     .help = "the report gives the SHA-256 of every source and output",
     .apply =
         [](Parse& p, const std::string&, std::string&) {
             p.options.batch.checksums = true;
             return ParseResult::run;
         }},
    {.longName = "--shard",
     .value = "K/N",
     .section = Section::batch,
     .scope = Scope::batch,
     .help = "only clip i of the sorted list where i mod N = K (0 <= K < N);\n"
             "auto: K and N from SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT\n"
             "(a Slurm job array), or JOB_COMPLETION_INDEX and JOB_COMPLETIONS",
     .apply =
         [](Parse& p, const std::string& v, std::string& why) {
             // Only the form of the text is tested. It is stored as given, "auto" included, and no
             // environment variable is read at this point.
             if (!shardMakesSense(v)) {
                 why = "--shard wants K/N with 0 <= K < N, or auto, not " + v;
                 return ParseResult::malformed;
             }
             p.options.batch.shard = v;
             return ParseResult::run;
         }},
    // ---- Decoding
    {.longName = "--format",
     .value = "F",
     .section = Section::decoding,
     .help = "the codec's output: rgb24 (default), rgb32, rgb555, yuy2",
     .apply =
         [](Parse& p, const std::string& v, std::string& why) {
             if (!parseFormat(v, p.options.format)) {
                 why = "unknown --format " + v + " (rgb24, rgb32, rgb555, yuy2)";
                 return ParseResult::malformed;
             }
             // Tells an explicit "--format rgb24" from the same value by default. Without it
             // decodeFormat would choose yuy2 for a lone --mp4 even when the user had asked for
             // RGB.
             p.options.formatGiven = true;
             return ParseResult::run;
         }},
    {.longName = "--path",
     .value = "P",
     .section = Section::decoding,
     .help = "arithmetic: auto (default: the processor's answer), reference, fast",
     .apply =
         [](Parse& p, const std::string& v, std::string& why) {
             // Compared exactly, so case matters and abbreviations are refused.
             if (v == "auto")
                 p.options.path = ArithmeticPath::automatic;
             else if (v == "reference")
                 p.options.path = ArithmeticPath::reference;
             else if (v == "fast")
                 p.options.path = ArithmeticPath::fast;
             else {
                 why = "unknown --path " + v + " (auto, reference, fast)";
                 return ParseResult::malformed;
             }
             return ParseResult::run;
         }},
    {.shortName = 'j',
     .longName = "--jobs",
     .value = "N",
     .section = Section::decoding,
     .help = "decode on N codec instances at once, and encode Matroska, the\n"
             "access copies and PNG frames on N threads, 1 to 64 (default:\n"
             "the processor count, at most 8); any N gives the same outputs",
     .apply =
         [](Parse& p, const std::string& v, std::string& why) {
             ParseResult r = setInteger(p.options.jobs, v, 1, 64);
             if (r == ParseResult::malformed)
                 why = "--jobs wants a count from 1 to 64, not " + v;
             return r;
         }},
    {.longName = "--strict",
     .section = Section::decoding,
     .help = "stop at the first frame that does not decode",
     .flag = &Options::strict},
    {.longName = "--library",
     .value = "FILE",
     .section = Section::decoding,
     .help = "the codec library (default: libkv5820.so beside kvdec)",
     .text = &Options::library},
    // ---- Other
    {.longName = "--info",
     .section = Section::other,
     .scope = Scope::single,
     .help = "describe the stream, its audio and whether its frames\n"
             "decode; decode nothing",
     .flag = &Options::info},
    {.shortName = 'q',
     .longName = "--quiet",
     .help = "print nothing but errors",
     .flag = &Options::quiet},
    {.longName = "--progress",
     .help = "progress lines also when standard error is not a terminal",
     .flag = &Options::progress},
    {.shortName = 'v',
     .longName = "--verbose",
     .help = "a line for every frame held or not decoded",
     .flag = &Options::verbose},
    {.shortName = 'h',
     .longName = "--help",
     .help = "this text",
     .apply =
         [](Parse&, const std::string&, std::string&) {
             // Acts at once: arguments after --help are never looked at, while an error before it
             // on the line is reported instead of the help.
             printHelp();
             return ParseResult::done;
         }},
    {.longName = "--version",
     .help = "kvdec's version",
     .apply =
         [](Parse&, const std::string&, std::string&) {
             std::printf("kvdec %s\n", KV_VERSION);
             return ParseResult::done;
         }},
};

// The option `name` ("-j", "--jobs") names; null for none.
const OptionDef* findOption(const std::string& name)
{
    // The match is exact, without abbreviated long names. A short name matches only a
    // two-character argument, which is why expandShortOptions has to split "-qy" before the
    // lookup.
    for (const OptionDef& o : optionTable)
        if ((o.shortName && name.size() == 2 && name[0] == '-' && name[1] == o.shortName) ||
            (o.longName && name == o.longName))
            return &o;
    return nullptr;
}

// How an option is named in a message: its long name where it has one.
std::string nameOf(const OptionDef& o)
{
    // Relies on the row having at least one name, which holds for rows from findOption and for
    // those namesOf lets through.
    return o.longName ? o.longName : std::string("-") + o.shortName;
}

// "a, b, c and d".
std::string listed(const std::vector<std::string>& names, const char* last)
{
    std::string text;
    // `last` stands before the final name only, and the first name gets nothing before it: with "
    // or ", {a, b, c} gives "a, b or c" and {a} gives "a". An empty list gives an empty text.
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? last : ", ") + names[i];
    return text;
}

// Every option of `scope`, named as in messages, in the table's order.
std::vector<std::string> namesOf(Scope scope)
{
    std::vector<std::string> names;
    // Rows without a name are passed over, since nameOf would have nothing to print for them.
    for (const OptionDef& o : optionTable)
        if (o.scope == scope && (o.shortName || o.longName))
            names.push_back(nameOf(o));
    return names;
}

// Goes through the sections and, for each, through the whole table, so rows of one section need
// not stand together in the table to be printed together.
void printHelp()
{
    std::fputs(usageLine, stdout);
    std::printf("\n%s\n", description);
    // The rows' text starts in column 22, below the longest left column.
    constexpr int textColumn = 21;
    for (const SectionText& s : sections) {
        std::printf("%s\n", s.title);
        for (const OptionDef& o : optionTable) {
            if (o.section != s.section)
                continue;
            // A label replaces the column built from names and value. Otherwise the parts are
            // joined as they exist, for example "-j, --jobs N", "-o DIR" or "--strict".
            std::string left = o.label ? o.label : "";
            if (!o.label) {
                if (o.shortName)
                    left = std::string("-") + o.shortName + (o.longName ? ", " : "");
                if (o.longName)
                    left += o.longName;
                if (o.value)
                    left += std::string(" ") + o.value;
            }
            std::string rows = o.help;
            size_t at = 0;
            // Splits the help text at its newlines. For "ab\ncd" (5 characters) the first pass
            // ends at 2 and goes on at 3, the second ends at 5 and sets `at` to 6, which ends the
            // loop. A missing newline makes find return npos, which min brings down to the text's
            // length.
            for (bool first = true; at <= rows.size(); first = false) {
                size_t end = std::min(rows.find('\n', at), rows.size());
                // The left column is padded to the text column, and later rows of the same option
                // get blanks there so their text lines up. A left column longer than that would
                // push its text to the right rather than be cut.
                std::printf("%-*s%s\n", textColumn, first ? ("  " + left).c_str() : "",
                            rows.substr(at, end - at).c_str());
                at = end + 1;
            }
        }
        std::fputs("\n", stdout);
        if (s.after)
            std::printf("%s\n", s.after);
    }
    std::fputs(closing, stdout);
}

// Reports on standard error and returns the status, so that parseOptions can write `return
// malformed(...)`; main turns it into exit status 2. The text passes through printable because it
// often quotes an argument.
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
    // A dot counts only in the last part of the path: "v1.avi/clip" says nothing, nor does "clip"
    // or "clip.", while "v1.avi/clip.mkv" says mkv.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot + 1 == path.size())
        return "";
    std::string ext = path.substr(dot + 1);
    // Lowers ASCII letters by hand, so CLIP.MKV counts as mkv whatever the locale.
    for (char& c : ext)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // Other spellings are brought to the one name used in the table's `form` fields, so "--mkv
    // sound.mka" is no contradiction.
    if (ext == "mka")
        return "mkv";
    if (ext == "jpeg")
        return "jpg";
    if (ext == "yuv4mpeg")
        return "y4m";
    // Holds formats kvdec does not write as well. They let "out.mov" be refused by name, both as
    // OUTPUT and after --mkv. An extension not listed here, such as that of "clip.v2", says
    // nothing and is accepted after an option that states the format.
    static const char* const known[] = {"png", "jpg", "avi", "mkv", "y4m", "mp4",  "webm",
                                        "mov", "m4v", "gif", "bmp", "tif", "tiff", "webp",
                                        "ppm", "yuv", "ts",  "flv", "ogv"};
    for (const char* k : known)
        if (ext == k)
            return ext;
    return "";
}

// The output file options whose names say their format, in the table's order.
std::vector<const OptionDef*> formOptions()
{
    // The pointers stay valid for the whole run, as the table is static. --framemd5 has a file but
    // no form, so it is left out and its file may have any name.
    std::vector<const OptionDef*> found;
    for (const OptionDef& o : optionTable)
        if (o.form)
            found.push_back(&o);
    return found;
}

// A form --as takes: png or an output file option's.
bool isForm(const std::string& form)
{
    if (form == pngForm)
        return true;
    for (const OptionDef* o : formOptions())
        if (form == o->form)
            return true;
    return false;
}

// OUTPUT's extension picks the format, as in ffmpeg; false with `why`.
bool assignOutput(Options& options, const std::string& out, std::string& why)
{
    // A bare "-" has no extension to go by and means one PNG on standard output.
    std::string named = out == "-" ? "png" : formatOfName(out);
    // Points at the member of `options` that will take the name and stays null while no format
    // fits. PNG is set apart because no table row writes to outputPng.
    std::string* slot = named == "png" ? &options.outputPng : nullptr;
    std::vector<std::string> extensions{".png"}, names;
    for (const OptionDef* o : formOptions()) {
        if (named == o->form)
            slot = &(options.*o->file);
        extensions.push_back(std::string(".") + o->form);
        names.push_back(o->longName);
    }
    // The failures are told apart by what is known: no recognised extension, a recognised one that
    // kvdec does not write ("out.mov"), or a slot already filled, as by "--mkv a.mkv clip.avi
    // b.mkv". Only the last branch stores the name.
    if (!slot && named.empty())
        why = "cannot tell the format of " + out + " from its name: name it " +
              listed(extensions, " or ") + ", or give " + listed(names, " or ") + " FILE";
    else if (!slot)
        why = out + ": kvdec does not write ." + named + " files; it writes " +
              listed(extensions, " and ");
    else if (!slot->empty())
        why = "two outputs of one format: " + *slot + " and " + out;
    else
        *slot = out;
    // Success is read from `why`, so the caller must pass it in empty. The other checks that end
    // this way have the same need.
    return why.empty();
}

// The outputs, once all are named: false with `why`.
bool outputsMakeSense(const Options& options, std::string& why)
{
    // Covers the file options, the --framemd5 list and the single PNG, so the count of "-" below
    // catches two of any of them. The first problem found is the one reported.
    const std::vector<NamedOutput> files = outputFiles(options);
    if (options.aviPath == "-")
        why = "an AVI file cannot go to standard output (its index and frame counts are written at the "
              "end); "
              "give --mkv - or --y4m -";
    else if (std::count_if(files.begin(), files.end(),
                           [](const NamedOutput& f) { return f.path == "-"; }) > 1)
        why = "only one output can go to standard output";
    else if (options.crf > 51 && !options.mp4Path.empty())
        why = "--crf " + std::to_string(options.crf) + ": x264 takes a quality from 0 to 51";
    else if (!options.frameMd5Path.empty() && options.mkvPath.empty())
        why = "--framemd5 lists the frames of a Matroska file: give --mkv FILE too";
    else if (!options.info && files.empty() && options.outputDirectory.empty() && !options.discard) {
        // Reached when nothing would be written, --null was not given and the run is not an --info
        // one. The names come from the table, so a new output form appears in the message by
        // itself.
        std::vector<std::string> names{"-o DIR"};
        for (const OptionDef* o : formOptions())
            names.push_back(std::string(o->longName) + " FILE");
        names.push_back("OUTPUT.png");
        names.push_back("--null (or --info)");
        why = "no output: give " + listed(names, " or ");
    }
    return why.empty();
}

// "-qy" is "-q -y", "-j4" is "-j 4", "-oDIR" is "-o DIR"; "--" ends options.
std::vector<std::string> expandShortOptions(int argc, char** argv)
{
    std::vector<std::string> args;
    bool ended = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Passed on unchanged: anything after "--", plain names, long options, and arguments of up
        // to two characters, which covers "-" and "-q".
        if (ended || arg.size() <= 2 || arg[0] != '-' || arg[1] == '-') {
            ended = ended || arg == "--";
            args.push_back(arg);
            continue;
        }
        // Takes the letters one at a time: "-qyj4" becomes "-q", "-y", "-j", "4".
        for (size_t at = 1; at < arg.size(); ++at) {
            char c = arg[at];
            args.push_back(std::string("-") + c);
            // A letter no option has is passed on like the others, and parseOptions then reports
            // it as unknown.
            const OptionDef* option = findOption(std::string("-") + c);
            // An option with a value takes the rest of the argument whole, so the "y" in "-oyes"
            // is not read as -y. With nothing left, as in "-yj", the value is the next argument,
            // which parseOptions fetches.
            if (option && option->value) {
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
    // `<=` gives the text after a final comma its own pass, so "mkv," does not slip through as
    // "mkv": the empty name is looked up as well.
    while (at <= v.size()) {
        size_t comma = std::min(v.find(',', at), v.size());
        std::string form = v.substr(at, comma - at);
        if (!isForm(form)) {
            std::vector<std::string> names;
            for (const OptionDef* o : formOptions())
                names.push_back(o->form);
            names.push_back(pngForm);
            why = "--as takes " + listed(names, " and ") + ", comma-separated, not " + v;
            return false;
        }
        // A form named twice is kept once, at its first place: "mkv,avi,mkv" gives mkv, avi.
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
    // "3/8" converts two items and passes; "8/8" fails on K < N, "0/0" on N >= 1, and "3/8x"
    // converts a third item. K counts from 0, so "0/1" is the whole list.
    int k = -1, n = 0;
    char tail = 0;
    return std::sscanf(v.c_str(), "%d/%d%c", &k, &n, &tail) == 2 && n >= 1 && k >= 0 && k < n;
}

// Whether an option of `scope` was given.
bool anyGiven(const std::vector<const OptionDef*>& given, Scope scope)
{
    return std::any_of(given.begin(), given.end(),
                       [&](const OptionDef* o) { return o->scope == scope; });
}

// The batch's own options, and the single-run ones it leaves no room for.
bool batchMakesSense(const Options& options, const std::vector<const OptionDef*>& given,
                     std::string& why)
{
    const BatchOptions& b = options.batch;
    // Comes here without --out-dir when parseOptions saw a batch option such as --report, so the
    // user is told what it belongs to.
    if (!b.active()) {
        if (anyGiven(given, Scope::batch))
            why = listed(namesOf(Scope::batch), " and ") + " go with --out-dir DIR";
    } else if (b.inputs.empty())
        why = "--out-dir wants the clips or folders to convert";
    else if (anyGiven(given, Scope::single)) {
        // The OUTPUT argument is no option with a scope, so it is added to the list by hand. In a
        // batch such a name is not detected as an output: it counts as one more input.
        std::vector<std::string> names = namesOf(Scope::single);
        names.push_back("an OUTPUT");
        why = "--out-dir names every clip's outputs itself: give --as FORMS instead of " +
              listed(names, " or ");
    } else if (b.outDir == "-")
        why = "--out-dir takes a folder, not standard output";
    return why.empty();
}

// Compares with formatName, so --format accepts exactly the names that function gives. `format` is
// left alone when none fits.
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

// Compares each output option's file name with the data the option writes: "--mkv out.avi" is
// refused, while "--mkv out", "--mkv -" and an unused option pass because their names say nothing.
// True means a contradiction, the reverse of the checks above. main calls it for single runs and
// exits with 2.
bool outputNamesContradict(const Options& options, std::string& why)
{
    for (const OptionDef* o : formOptions()) {
        const std::string& path = options.*o->file;
        std::string named = formatOfName(path);
        if (named.empty() || named == o->form)
            continue;
        why = std::string(o->longName) + " " + path + ": the name says ." + named + ", but " +
              o->longName + " writes " + o->formTitle + " data; name it ." + o->form;
        return true;
    }
    return false;
}

// Gives the member that holds a form's output path, for reading or setting; the pointer lasts as
// long as `options`. For png it is the folder of frames, not outputPng, which takes a single
// picture. Null for a name parseForms would refuse.
std::string* formOutput(Options& options, const std::string& form)
{
    if (form == pngForm)
        return &options.outputDirectory;
    for (const OptionDef* o : formOptions())
        if (form == o->form)
            return &(options.*o->file);
    return nullptr;
}

// Lists the outputs in use, in the table's order with the PNG last, each beside the name a message
// can give it. The folder given with -o is not a file and is not in the list.
std::vector<NamedOutput> outputFiles(const Options& options)
{
    std::vector<NamedOutput> files;
    for (const OptionDef& o : optionTable)
        if (o.file && !(options.*o.file).empty())
            files.push_back({o.longName, options.*o.file});
    if (!options.outputPng.empty())
        files.push_back({"the PNG output", options.outputPng});
    return files;
}

// Picks the format the codec is asked for. An explicit --format wins; failing that, a run that
// makes only access copies decodes in yuy2. So --mp4 alone gives yuy2, but --mp4 with --mkv gives
// options.format, since every output is fed from the one choice made here.
OutputFormat decodeFormat(const Options& options)
{
    if (options.formatGiven)
        return options.format;
    bool copies = false;
    // PNG outputs and --null have no row with a form, so the loop below would miss them; each
    // counts as an output that is not an access copy.
    bool others = !options.outputDirectory.empty() || !options.outputPng.empty() || options.discard;
    for (const OptionDef* o : formOptions())
        if (!(options.*o->file).empty())
            (o->accessCopy ? copies : others) = true;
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
    // Reached only by a value that is none of the enumerators; the switch has no default, so a
    // compiler can warn when a new format lacks a name.
    return "?";
}

// Returns run with `options` filled, done when --help or --version has answered, or malformed
// after printing the reason. Each argument is applied as it is met; checks that depend on several
// options wait until the loop is over.
ParseResult parseOptions(int argc, char** argv, Options& options)
{
    std::vector<std::string> args = expandShortOptions(argc, argv);
    const size_t count = args.size();
    Parse parse{options, {}};
    // Remembers which rows were used, as the values in `options` cannot show it: the batch checks
    // need the scope of each option given.
    std::vector<const OptionDef*> given;
    bool optionsEnded = false;
    for (size_t i = 0; i < count; ++i) {
        std::string arg = args[i];
        // A lone "-" is a name, not an option, and so is an empty argument. After "--" even a name
        // that starts with a dash is taken as a file.
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            parse.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // --name=value is --name value.
        std::string name = arg, v;
        bool hasInline = false;
        // Split at the first "=", so "--mkv=a=b.mkv" gives the value "a=b.mkv". Short options are
        // not split this way: "-j=4" has already become "-j" and "=4", which setInteger refuses.
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            name = arg.substr(0, arg.find('='));
            v = arg.substr(arg.find('=') + 1);
            hasInline = true;
        }
        const OptionDef* option = findOption(name);
        if (!option)
            return malformed(hasInline ? "option " + name + " takes no value" : "unknown option " + arg);
        if (!option->value) {
            if (hasInline)
                return malformed("option " + name + " takes no value");
        } else if (!hasInline) {
            if (i + 1 == count)
                return malformed("missing value for " + name);
            // The next argument is taken whatever it looks like, which lets "--y4m -" name
            // standard output, and the index moves on so it is not read again as an argument.
            v = args[++i];
        }
        // Refused in both spellings, "--mkv=" and "--mkv ''", because an empty path in `options`
        // means the output was not asked for.
        if (option->value && v.empty())
            return malformed("empty value for " + name);
        given.push_back(option);
        std::string why;
        if (option->flag)
            options.*option->flag = true;
        else if (option->text)
            options.*option->text = v;
        else if (option->file)
            options.*option->file = v;
        else if (ParseResult r = option->apply(parse, v, why); r != ParseResult::run)
            return r == ParseResult::malformed ? malformed(why) : r;
    }
    std::vector<std::string>& positional = parse.positional;
    std::string why;
    // A batch option without --out-dir takes this way too, so that batchMakesSense can explain it;
    // otherwise the line would be handled as a single run and the option quietly ignored.
    if (options.batch.active() || anyGiven(given, Scope::batch)) {
        options.batch.inputs = positional;
        // The default is filled in only now, after a possible --as has been read.
        if (options.batch.forms.empty())
            options.batch.forms = {"mkv"};
        if (!batchMakesSense(options, given, why))
            return malformed(why);
        return ParseResult::run;
    }
    if (positional.empty())
        return malformed("no input file");
    if (positional.size() > 2)
        return malformed("too many arguments: " + positional[2]);
    options.input = positional[0];
    // OUTPUT is assigned after every option has been applied, so a clash with --mkv or its like is
    // found wherever the option stood on the line.
    if (positional.size() == 2) {
        if (!assignOutput(options, positional[1], why))
            return malformed(why);
    }

    // Runs last because it judges all outputs together, the one named by OUTPUT included.
    if (!outputsMakeSense(options, why))
        return malformed(why);
    return ParseResult::run;
}

} // namespace kv::tools
