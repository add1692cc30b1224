// Where an output goes. A new or regular file is written under a temporary
// name beside its final one (".NAME.kvdec-PID") and renamed into place only
// when complete, so a reader never sees half a file and an interrupted run
// leaves every earlier file intact. A symlink to a regular file is followed:
// the temporary goes beside the file it names and is renamed onto that file,
// so the link stays a link. Standard output ("-") and an existing FIFO or
// device are written in place: renaming over them would replace the node.
#pragma once

#include <cstdio>
#include <string>

namespace kv::tools {

struct OutputTarget {
    std::string path;      // as the user named it ("-": standard output)
    std::string finalPath; // the file renamed onto: `path`, or the file a symlink names
    std::string writePath; // what is opened: the temporary name, or `path` itself
    bool standardOutput = false;
    bool temporary = false; // renamed to `finalPath` when committed
};

// Decides how `path` is written. An existing regular file (through a symlink
// too) is refused unless `overwrite` (-y); so is a directory. With `sweep`,
// temporaries of the same file left by runs that are gone are removed (the
// frames of -o DIR are swept once, for the whole folder).
bool resolveTarget(OutputTarget& target, const std::string& path, bool overwrite, std::string& error,
                   bool sweep = true);

// The name libavformat opens the target by.
std::string avioName(const OutputTarget& target);

// Renames a temporary file into place; false with errno set.
bool commitTarget(const OutputTarget& target);
// Removes a temporary file; an in-place target is left as written.
void abandonTarget(const OutputTarget& target);

// A stdio stream on a target (the PNG frames).
struct PendingFile {
    OutputTarget target;
    FILE* stream = nullptr;
};
// Opens the target for writing; false (with errno set) on failure.
bool openPending(PendingFile& file, const OutputTarget& target);
// Flushes, closes and commits; false if any step failed, in which case a
// temporary file is removed.
bool commitPending(PendingFile& file);
void abandonPending(PendingFile& file);

} // namespace kv::tools
