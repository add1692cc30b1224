// --report: one JSON object a line for every clip of a batch, then one that
// sums the run up, so that the shards' reports concatenate into one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert_clip.h"

namespace kv::tools {

struct ReportOutput {
    std::string form; // mkv, avi, y4m, png
    std::string path;
    int64_t bytes = 0;
    std::string sha256;                                     // --checksums
    std::vector<std::pair<std::string, std::string>> files; // png: each frame's name and SHA-256
    int64_t fileCount = 0;                                  // png: frames in the folder
};

struct ReportClip {
    std::string source;
    std::string sourceSha256;
    std::string status; // converted, partial, failed, skipped, interrupted
    bool ran = false;   // frame counts known (not skipped)
    double elapsed = 0;
    ClipResult result;
    std::vector<ReportOutput> outputs;
};

// `text` (a line naming files) as it may reach a terminal: control
// characters, C1 controls and bytes that are not UTF-8 as \xHH, a backslash
// doubled, so that a name never sends the terminal an escape sequence.
std::string printable(const std::string& text);

// The lowercase hex SHA-256 of a file's bytes, "" when it cannot be read.
std::string fileSha256(const std::string& path);

// One clip's line, and the closing summary's (with its own newline each).
std::string reportLine(const ReportClip& clip, bool checksums);
std::string summaryLine(const std::vector<ReportClip>& clips, int shard, int shards, size_t found,
                        double elapsed, int status);

} // namespace kv::tools
