// Where an output goes. A new or regular file is written under a temporary
// name beside its final one and renamed into place only when complete, so a
// reader never sees half a file and an interrupted run leaves every earlier
// file intact. Standard output ("-") and an existing FIFO, device or
// symlink are written in place: renaming over them would replace the node.
#pragma once

#include <cstdio>
#include <string>

struct OutputTarget {
    std::string path;      // as the user named it ("-": standard output)
    std::string writePath; // what is opened: the temporary name, or `path` itself
    bool standardOutput = false;
    bool temporary = false; // renamed to `path` when committed
};

// Decides how `path` is written. An existing regular file (through a symlink
// too) is refused unless `overwrite` (-y); so is a directory.
bool resolveTarget(OutputTarget& target, const std::string& path, bool overwrite, std::string& error);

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
