#include "outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pixels.h"
#include "png_writer.h"

namespace {
// The directory exists (or is made) and takes a new file.
bool prepareDirectory(const std::string& directory, std::string& error)
{
    struct stat st {};
    if (stat(directory.c_str(), &st) != 0) {
        if (errno != ENOENT || mkdir(directory.c_str(), 0777) != 0) {
            error = "cannot create output directory " + directory + ": " + std::strerror(errno);
            return false;
        }
    } else if (!S_ISDIR(st.st_mode)) {
        error = "output directory " + directory + " exists and is not a directory";
        return false;
    }
    std::string probe = directory + "/.kvdec-probe" + std::to_string(getpid());
    FILE* f = std::fopen(probe.c_str(), "wb");
    if (!f) {
        error = "cannot write into output directory " + directory + ": " + std::strerror(errno);
        return false;
    }
    std::fclose(f);
    std::remove(probe.c_str());
    return true;
}
} // namespace

std::string framePngPath(const std::string& directory, int64_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06lld.png", static_cast<long long>(index));
    return directory + name;
}

bool openOutputs(Outputs& outputs, const Options& options, const BITMAPINFOHEADER& bitmap,
                 int rateNumerator, int rateDenominator, std::string& error)
{
    const int w = bitmap.biWidth, h = std::abs(int(bitmap.biHeight));
    if (!options.outputDirectory.empty()) {
        if (!prepareDirectory(options.outputDirectory, error))
            return false;
        outputs.pngDirectory = options.outputDirectory;
    }
    outputs.pngFile = options.outputPng;
    if (!options.y4mPath.empty()) {
        if (!openY4m(outputs.y4mWriter, options.y4mPath, w, h, isYuy2Bitmap(bitmap), rateNumerator,
                     rateDenominator, error)) {
            error = "cannot write " + options.y4mPath + ": " + error;
            return false;
        }
        outputs.y4m = true;
    }
    if (!options.aviPath.empty()) {
        AviStreamFormat format;
        format.width = w;
        format.height = isYuy2Bitmap(bitmap) ? h : -h; // RGB rows go top-down
        format.tag = isYuy2Bitmap(bitmap) ? bitmap.biCompression : 0;
        format.bitCount = bitmap.biBitCount;
        format.rateNumerator = rateNumerator;
        format.rateDenominator = rateDenominator;
        if (!openAvi(outputs.aviWriter, options.aviPath, format, error)) {
            error = "cannot write " + options.aviPath + ": " + error;
            abandonOutputs(outputs);
            return false;
        }
        outputs.avi = true;
    }
    return true;
}

bool writeOutputs(Outputs& outputs, int64_t index, const BITMAPINFOHEADER& bitmap,
                  const uint8_t* bits, std::string& error)
{
    const int w = bitmap.biWidth, h = std::abs(int(bitmap.biHeight));
    if (!outputs.pngDirectory.empty() || !outputs.pngFile.empty()) {
        bitmapToRgb(bitmap, bits, outputs.scratch);
        std::string path = outputs.pngFile.empty() ? framePngPath(outputs.pngDirectory, index)
                                                   : outputs.pngFile;
        if (!writePng(path, w, h, outputs.scratch, error)) {
            error = "cannot write " + path + ": " + error;
            return false;
        }
    }
    if (outputs.y4m) {
        bitmapToYuvPlanes(bitmap, bits, outputs.scratch);
        if (!writeY4mFrame(outputs.y4mWriter, outputs.scratch, error)) {
            error = "cannot write " + outputs.y4mWriter.file.finalPath + ": " + error;
            return false;
        }
    }
    if (outputs.avi) {
        bitmapToTopDownFrame(bitmap, bits, outputs.scratch);
        if (!writeAviFrame(outputs.aviWriter, index, outputs.scratch.data(), outputs.scratch.size(),
                           error)) {
            error = "cannot write " + outputs.aviWriter.finalPath + ": " + error;
            return false;
        }
    }
    return true;
}

bool closeOutputs(Outputs& outputs, std::string& error)
{
    bool ok = true;
    if (outputs.y4m) {
        outputs.y4m = false;
        if (!closeY4m(outputs.y4mWriter, error)) {
            error = "cannot write " + outputs.y4mWriter.file.finalPath + ": " + error;
            ok = false;
        }
    }
    if (outputs.avi) {
        outputs.avi = false;
        std::string aviError;
        if (!closeAvi(outputs.aviWriter, aviError)) {
            if (ok)
                error = "cannot write " + outputs.aviWriter.finalPath + ": " + aviError;
            ok = false;
        }
    }
    return ok;
}

void abandonOutputs(Outputs& outputs)
{
    if (outputs.y4m)
        abandonY4m(outputs.y4mWriter);
    if (outputs.avi)
        abandonAvi(outputs.aviWriter);
    outputs.y4m = outputs.avi = false;
}
