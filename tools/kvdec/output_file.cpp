/*
 * Settles how an output path is written and carries that decision through to the end.
 * resolveTarget inspects the path and fills an OutputTarget; the caller then writes to writePath
 * and finishes with commitTarget or abandonTarget. The PendingFile functions wrap the same steps
 * round a stdio stream. The `temporary` flag steers both endings: for a target written in place,
 * neither touches the file.
 */
#include "output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "temporary_names.h"

namespace kv::tools {

bool resolveTarget(OutputTarget& target, const std::string& path, bool overwrite, std::string& error,
                   bool sweep)
{
    target = OutputTarget{};
    target.path = path;
    if (path == "-") {
        if (isatty(STDOUT_FILENO)) {
            error = "standard output is a terminal; send it into a file or a pipe";
            return false;
        }
        target.standardOutput = true;
        return true;
    }
    struct stat linked {
    }, resolved{};
    // lstat sees the link itself and stat what it leads to; it takes both to tell apart a dangling
    // link, a link to a regular file and a link to a device.
    bool exists = lstat(path.c_str(), &linked) == 0;
    bool resolves = stat(path.c_str(), &resolved) == 0;
    if (exists && S_ISLNK(linked.st_mode) && !resolves) {
        error = path + " is a symlink to nothing; name the file it should make";
        return false;
    }
    if (resolves && S_ISDIR(resolved.st_mode)) {
        error = path + " is a directory";
        return false;
    }
    if (resolves && S_ISREG(resolved.st_mode) && !overwrite) {
        error = path + " exists; give -y to overwrite it";
        return false;
    }
    target.temporary = !exists || S_ISREG(resolved.st_mode);
    target.finalPath = path;
    if (target.temporary && S_ISLNK(linked.st_mode)) {
        // The file the link names is replaced; the link itself stays.
        char* real = realpath(path.c_str(), nullptr);
        if (!real) {
            error = "cannot follow the symlink " + path + ": " + std::strerror(errno);
            return false;
        }
        target.finalPath = real;
        std::free(real);
    }
    if (target.temporary && sweep) {
        std::string name = baseNameOf(target.finalPath);
        removeStaleTemporaries(folderOf(target.finalPath),
                               [&](const std::string& n) { return n == name; });
    }
    // Same directory, so the rename never crosses file systems.
    target.writePath = target.temporary ? temporaryNameFor(target.finalPath) : path;
    return true;
}

std::string avioName(const OutputTarget& target)
{
    // "file:" keeps a name with a colon from being read as a protocol.
    return target.standardOutput ? "pipe:1" : "file:" + target.writePath;
}

bool commitTarget(const OutputTarget& target)
{
    if (!target.temporary)
        return true;
    if (std::rename(target.writePath.c_str(), target.finalPath.c_str()) == 0)
        return true;
    // remove may change errno, and the caller is to see why the rename failed.
    int saved = errno;
    std::remove(target.writePath.c_str());
    errno = saved;
    return false;
}

void abandonTarget(const OutputTarget& target)
{
    // writePath is still empty if resolveTarget gave up after setting `temporary`, as when
    // realpath fails.
    if (target.temporary && !target.writePath.empty())
        std::remove(target.writePath.c_str());
}

bool openPending(PendingFile& file, const OutputTarget& target)
{
    file.target = target;
    file.stream = target.standardOutput ? stdout : std::fopen(target.writePath.c_str(), "wb");
    return file.stream != nullptr;
}

bool commitPending(PendingFile& file)
{
    if (!file.stream)
        return false;
    // ferror catches a write that failed earlier, even if this last flush succeeds.
    bool ok = std::fflush(file.stream) == 0 && !std::ferror(file.stream);
    int savedErrno = errno;
    // fclose stands before `ok` so that the stream is closed even when the flush failed. Standard
    // output stays open for the rest of the process.
    if (!file.target.standardOutput)
        ok = std::fclose(file.stream) == 0 && ok;
    file.stream = nullptr;
    // The rename is tried only after a clean flush and close, so a failed write does not replace
    // the earlier file.
    if (ok && commitTarget(file.target))
        return true;
    savedErrno = errno ? errno : savedErrno;
    abandonTarget(file.target);
    errno = savedErrno;
    return false;
}

void abandonPending(PendingFile& file)
{
    if (file.stream && !file.target.standardOutput)
        std::fclose(file.stream);
    file.stream = nullptr;
    abandonTarget(file.target);
}

} // namespace kv::tools
