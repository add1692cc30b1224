/*
 * Writes a YUV4MPEG2 file by hand: a header line, then each frame's raw planes behind a FRAME
 * line. Between openY4m and closeY4m the data sits in a pending file, which closeY4m commits and
 * abandonY4m drops.
 */
#include "y4m_writer.h"

#include <cerrno>
#include <cstring>

bool openY4m(Y4mWriter& writer, const std::string& path, int width, int height, bool chroma422,
             int rateNumerator, int rateDenominator, std::string& error)
{
    if (!openPending(writer.file, path)) {
        error = std::strerror(errno);
        return false;
    }
    if (std::fprintf(writer.file.stream, "YUV4MPEG2 W%d H%d F%d:%d Ip A1:1 %s\n", width, height,
                     rateNumerator, rateDenominator, chroma422 ? "C422" : "C444") < 0) {
        error = std::strerror(errno);
        abandonPending(writer.file);
        return false;
    }
    return true;
}

// The planes are written as given, so their size and layout must match the header. After a failure
// the file is still pending, and the caller has to abandon it.
bool writeY4mFrame(Y4mWriter& writer, const std::vector<uint8_t>& planes, std::string& error)
{
    if (std::fputs("FRAME\n", writer.file.stream) < 0 ||
        std::fwrite(planes.data(), 1, planes.size(), writer.file.stream) != planes.size()) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool closeY4m(Y4mWriter& writer, std::string& error)
{
    if (!commitPending(writer.file)) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

void abandonY4m(Y4mWriter& writer) { abandonPending(writer.file); }
