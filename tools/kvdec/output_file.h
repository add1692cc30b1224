// Output files are written under a temporary name beside their final one and
// renamed into place only when complete, so a reader never sees half a file
// and an interrupted run leaves every earlier file intact.
#pragma once

#include <cstdio>
#include <string>

struct PendingFile {
    std::string finalPath;
    std::string tempPath;
    FILE* stream = nullptr;
};

// Opens `path`'s temporary twin for writing; false (with errno set) on failure.
bool openPending(PendingFile& file, const std::string& path);
// Flushes, closes and renames into place; false if any step failed, in which
// case the temporary file is removed.
bool commitPending(PendingFile& file);
// Closes and removes the temporary file; the final name is not touched.
void abandonPending(PendingFile& file);
