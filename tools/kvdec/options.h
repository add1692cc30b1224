// kvdec's command line.
#pragma once

#include <string>
#include <vector>

#include "client/formats.h"

namespace kv::tools {

// Measured on 640x480 frames (one thread, decoding included): level 4 is the
// knee: 14% smaller than levels 1 to 3 for about 12% more time, within 2% of
// zlib's default (6) in size and 6% faster; level 9 takes four times as long
// for 3% less.
constexpr int kDefaultPngLevel = 4;

// --out-dir: many clips in one run, each into its own outputs.
struct BatchOptions {
    std::string outDir;              // --out-dir DIR
    std::vector<std::string> inputs; // files and folders (searched for .avi files)
    std::vector<std::string> forms;  // --as: of mkv, avi, y4m, png, mp4, webm (default mkv)
    std::string reportPath;          // --report FILE: JSON Lines
    bool checksums = false;          // --checksums: SHA-256 in the report
    std::string shard;               // --shard K/N or auto ("" : every clip)
    bool active() const { return !outDir.empty(); }
};

struct Options {
    std::string input;
    std::string outputDirectory; // -o DIR: one PNG per frame
    std::string outputPng;       // single-frame input: one PNG
    std::string y4mPath;         // --y4m FILE
    std::string aviPath;         // --avi FILE
    std::string mkvPath;         // --mkv FILE
    std::string mp4Path;         // --mp4 FILE: an access copy, H.264 and AAC
    std::string webmPath;        // --webm FILE: an access copy, VP9 and Opus
    std::string library;         // --library: the codec's shared library
    OutputFormat format = OutputFormat::rgb24;
    bool formatGiven = false; // --format; without it access copies alone decode in YUY2
    ArithmeticPath path = ArithmeticPath::automatic;
    int yuy2Width = 0, yuy2Height = 0; // --size WxH: the input is one raw YUY2 frame
    int jobs = 0;                      // --jobs N (0: the default)
    bool discard = false;              // --null: decode, write nothing
    bool info = false;
    bool quiet = false;    // -q: errors only
    bool verbose = false;  // -v: a line for every frame not decoded
    bool progress = false; // --progress: progress lines also when stderr is no terminal
    bool strict = false;
    bool overwrite = false; // -y
    // The outputs' encoding.
    std::string frameMd5Path;        // --framemd5 FILE: the MD5 of every Matroska frame
    int pngLevel = kDefaultPngLevel; // --png-level N: zlib's level for the PNG frames
    int crf = -1;                    // --crf N: the access copies' quality (-1: their default)
    std::string preset;              // --preset P: the access copies' x264 preset ("": default)
    BatchOptions batch;
};

enum class ParseResult { run, done, malformed };
// Parses argv into `options`. `done`: --help or --version was answered (exit
// 0); `malformed`: why and the usage went to stderr (exit 2).
ParseResult parseOptions(int argc, char** argv, Options& options);

// The codec's output for these outputs: --format as given; without it, YUY2
// when every output is an access copy (its 4:2:0 planes come from YUY2
// without loss), else RGB 24.
OutputFormat decodeFormat(const Options& options);

// --as's name for -o's folder of PNG frames; every other form is an output
// file option's (its extension: mkv for --mkv).
inline constexpr const char* pngForm = "png";

// Where the output of an --as form goes in `options`: the output file
// option's FILE whose form it is (mkv: --mkv's), -o's folder for png; null
// for a form kvdec does not write.
std::string* formOutput(Options& options, const std::string& form);

// A --y4m, --avi, --mkv, --mp4 or --webm FILE whose extension names another format; `why`
// says so (checked after the outputs are known not to be the input).
bool outputNamesContradict(const Options& options, std::string& why);

// An output file the command line names: the option ("--mkv", or "the PNG
// output" for a single frame's OUTPUT.png) and its path ("-": standard output).
struct NamedOutput {
    const char* what;
    std::string path;
};
// Every output file `options` names (not -o's folder), in --help's order.
std::vector<NamedOutput> outputFiles(const Options& options);

const char* formatName(OutputFormat format);

} // namespace kv::tools
