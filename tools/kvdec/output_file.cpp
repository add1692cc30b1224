#include "output_file.h"

#include <unistd.h>

#include <cerrno>

bool openPending(PendingFile& file, const std::string& path)
{
    file.finalPath = path;
    // Same directory, so the rename never crosses file systems.
    file.tempPath = path + ".part" + std::to_string(getpid());
    file.stream = std::fopen(file.tempPath.c_str(), "wb");
    return file.stream != nullptr;
}

bool commitPending(PendingFile& file)
{
    if (!file.stream)
        return false;
    bool ok = std::fflush(file.stream) == 0 && !std::ferror(file.stream);
    int savedErrno = errno;
    ok = std::fclose(file.stream) == 0 && ok;
    file.stream = nullptr;
    if (ok && std::rename(file.tempPath.c_str(), file.finalPath.c_str()) == 0)
        return true;
    savedErrno = errno ? errno : savedErrno;
    std::remove(file.tempPath.c_str());
    errno = savedErrno;
    return false;
}

void abandonPending(PendingFile& file)
{
    if (file.stream)
        std::fclose(file.stream);
    file.stream = nullptr;
    if (!file.tempPath.empty())
        std::remove(file.tempPath.c_str());
}
