/*
 * Names the temporaries of unfinished output and clears away those left by runs that have ended.
 * temporaryNameFor puts the process id in the name, and removeStaleTemporaries reads it back to
 * ask whether that process still runs. Both depend on the same marker, so a change to it leaves
 * older temporaries unrecognised.
 */
#include "temporary_names.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kv::tools {

namespace {
const char marker[] = ".kvdec-";

// Whether `pid` is a running kvdec: a pid reused by another program
// leaves the temporary without a writer.
bool kvdecRunning(long pid)
{
    // Zero and negative ids address process groups in kill, so they are refused first. Signal 0
    // only tests for existence, and any error but ESRCH, such as a lack of permission, still means
    // that the process exists.
    if (pid <= 0 || (kill(pid_t(pid), 0) != 0 && errno == ESRCH))
        return false;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!comm || !std::getline(comm, name))
        return true; // cannot tell: keep it
    return name.rfind("kvdec", 0) == 0;
}
} // namespace

std::string folderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string temporaryNameFor(const std::string& path)
{
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    // The temporary stays in the target's folder, so a rename stays within one directory: for
    // process 123, out/clip.avi gives out/.clip.avi.kvdec-123.
    return folder + "." + baseNameOf(path) + marker + std::to_string(getpid());
}

void removeStaleTemporaries(const std::string& directory,
                            const std::function<bool(const std::string&)>& wanted)
{
    DIR* dir = opendir(directory.c_str());
    if (!dir)
        return;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        size_t at = name.rfind(marker);
        if (name.size() < 2 || name[0] != '.' || at == std::string::npos || at < 2)
            continue;
        // In .clip.avi.kvdec-123 the marker is found at 9 and is 7 long, so the digits start at 16
        // and NAME is the 8 characters from 1 on.
        std::string digits = name.substr(at + sizeof marker - 1);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
            digits.size() > 9)
            continue;
        long pid = std::atol(digits.c_str());
        if (pid == long(getpid()) || kvdecRunning(pid) || !wanted(name.substr(1, at - 1)))
            continue;
        // A folder is a batch's PNG frames of one clip, never finished.
        std::error_code ec;
        std::filesystem::remove_all(directory + "/" + name, ec);
    }
    closedir(dir);
}

} // namespace kv::tools
