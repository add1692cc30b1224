/*
 * Feeds one source's frames and audio to the PNG frames, stream files and access copies a run
 * asked for. openOutputs resolves the targets before it starts the PNG pool and opens the writers;
 * the write functions then take frames and packets, and a run ends in closeOutputs, which commits,
 * or abandonOutputs, which drops. Streams and copies are written one after another by the calling
 * thread, while PNG frames go to the lanes of a pool. pngQueue holds the submitted PNG jobs oldest
 * first, so a PNG failure surfaces when its job is taken back, not when it is submitted.
 */
#include "outputs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pixels.h"
#include "png_writer.h"
#include "temporary_names.h"

namespace kv::tools {

namespace {
// The directory exists (or is made) and takes a new file.
bool prepareDirectory(const std::string& directory, std::string& error)
{
    struct stat st {};
    if (stat(directory.c_str(), &st) != 0) {
        // Only the last folder of the path is made: mkdir creates one level, so a missing parent
        // fails here too. The reason reported is stat's, or mkdir's when stat said ENOENT.
        if (errno != ENOENT || mkdir(directory.c_str(), 0777) != 0) {
            error = "cannot create output directory " + directory + ": " + std::strerror(errno);
            return false;
        }
    } else if (!S_ISDIR(st.st_mode)) {
        error = "output directory " + directory + " exists and is not a directory";
        return false;
    }
    // Making a real file also catches what mode bits do not show, such as a read-only mount. The
    // process id keeps two runs on one folder from using the same probe.
    std::string probe = directory + "/.kvdec-probe" + std::to_string(getpid());
    FILE* f = std::fopen(probe.c_str(), "wb");
    if (!f) {
        error = "cannot write into output directory " + directory + ": " + std::strerror(errno);
        return false;
    }
    std::fclose(f);
    std::remove(probe.c_str());
    // Frames half-written by runs that were killed.
    removeStaleTemporaries(directory, [](const std::string& name) {
        return name.rfind("frame-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".png";
    });
    return true;
}

// The first frame PNG a run would overwrite, or "".
std::string existingFramePng(const std::string& directory)
{
    DIR* dir = opendir(directory.c_str());
    // A folder that does not exist yet holds nothing to overwrite, so failing to open it counts as
    // no frame found.
    if (!dir)
        return "";
    std::string first;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // 14 characters are "frame-", at least four digits and ".png"; testing the size first
        // keeps size() - 4 from wrapping on short names. readdir returns names in no set order, so
        // the smallest is kept and the message names the same file each time.
        if (name.size() >= 14 && name.rfind("frame-", 0) == 0 &&
            name.substr(name.size() - 4) == ".png" &&
            name.find_first_not_of("0123456789", 6) == name.size() - 4 &&
            (first.empty() || name < first))
            first = name;
    }
    closedir(dir);
    return first.empty() ? "" : directory + "/" + first;
}
} // namespace

namespace {
// Runs on a lane, possibly beside other lanes. Each lane has its own scratch buffer, but bitmap,
// pngFile, pngDirectory and pngLevel are read without a lock, so they must not change once the
// pool has started.
bool writePngJob(Outputs& outputs, int lane, EncodeJob& job)
{
    std::vector<uint8_t>& rgb = outputs.pngScratch[size_t(lane)];
    bitmapToRgb(outputs.bitmap, job.data.data(), rgb);
    // An empty path means the frames go to a folder, and the copy is then resolved for this frame.
    // Overwriting is allowed because openOutputs has already refused existing frames without -y,
    // and sweeping is off because prepareDirectory did it for the whole folder.
    OutputTarget target = outputs.pngFile;
    if (target.path.empty() &&
        !resolveTarget(target, framePngPath(outputs.pngDirectory, job.index), true, job.error, false))
        return false;
    if (!writePng(target, outputs.bitmap.biWidth, std::abs(int(outputs.bitmap.biHeight)), rgb,
                  outputs.pngLevel, job.error)) {
        job.error = "cannot write " + target.path + ": " + job.error;
        return false;
    }
    return true;
}

// Takes back the oldest PNG frame; false with its error.
bool finishOldestPng(Outputs& outputs, std::string& error)
{
    // The queue holds pointers, so the job outlives its removal from the queue. Its result is read
    // before releaseJob hands it back to the pool.
    EncodeJob& job = *outputs.pngQueue.front();
    outputs.pngQueue.pop_front();
    awaitJob(job);
    bool ok = job.ok;
    if (!ok)
        error = job.error;
    releaseJob(job);
    return ok;
}
} // namespace

std::string framePngPath(const std::string& directory, int64_t index)
{
    // Index 42 gives "/frame-000042.png"; an index over six digits is written in full, not cut.
    // The longest 64-bit value takes 20 characters, which with the 11 fixed ones and the final
    // null just fills the 32 bytes.
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06lld.png", static_cast<long long>(index));
    return directory + name;
}

bool openOutputs(Outputs& outputs, const Options& options, const BITMAPINFOHEADER& bitmap,
                 const BITMAPINFOHEADER& rgbBitmap, int rateNumerator, int rateDenominator,
                 const AVFormatContext* source, int lanes, std::string& error)
{
    outputs.overwrite = options.overwrite;
    // Every name is checked before any file is made.
    struct Named {
        Container container;
        const std::string& path;
    } named[] = {{Container::y4m, options.y4mPath},
                 {Container::avi, options.aviPath},
                 {Container::mkv, options.mkvPath}};
    std::vector<std::pair<Container, OutputTarget>> targets;
    for (const Named& n : named) {
        if (n.path.empty())
            continue;
        OutputTarget target;
        if (!resolveTarget(target, n.path, options.overwrite, error))
            return false;
        struct stat st {};
        // stat follows symlinks, so a link to a FIFO is caught as well as the FIFO itself.
        if (n.container == Container::avi && stat(n.path.c_str(), &st) == 0 &&
            (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
            error = "an AVI file cannot be written into the pipe " + n.path +
                    " (its index and frame counts are written at the end); give --mkv or --y4m";
            return false;
        }
        targets.emplace_back(n.container, target);
    }
    std::vector<std::pair<AccessForm, OutputTarget>> copyTargets;
    for (auto [form, path] : {std::pair{AccessForm::mp4, &options.mp4Path},
                              std::pair{AccessForm::webm, &options.webmPath}}) {
        if (path->empty())
            continue;
        OutputTarget target;
        if (!resolveTarget(target, *path, options.overwrite, error))
            return false;
        copyTargets.emplace_back(form, target);
    }
    if (!options.outputPng.empty() &&
        !resolveTarget(outputs.pngFile, options.outputPng, options.overwrite, error))
        return false;
    // The path stays empty when no frame MD5 file was asked for, which is what the stream loop
    // tests before handing the target to the Matroska writer.
    OutputTarget frameMd5;
    if (!options.frameMd5Path.empty() &&
        !resolveTarget(frameMd5, options.frameMd5Path, options.overwrite, error))
        return false;
    if (!options.outputDirectory.empty()) {
        // One existing frame refuses the whole run. This comes before prepareDirectory so that a
        // refused run neither creates the folder nor sweeps it.
        if (!options.overwrite) {
            std::string existing = existingFramePng(options.outputDirectory);
            if (!existing.empty()) {
                error =
                    existing + " exists; give -y to overwrite the frames in " + options.outputDirectory;
                return false;
            }
        }
        if (!prepareDirectory(options.outputDirectory, error))
            return false;
        outputs.pngDirectory = options.outputDirectory;
    }
    outputs.writesPng = !options.outputPng.empty() || !options.outputDirectory.empty();
    if (outputs.writesPng) {
        // The fields the lanes read are filled in before the pool starts. The outer scratch vector
        // gets its final size here too, since growing it later would move the buffers while lanes
        // use them.
        outputs.bitmap = rgbBitmap;
        outputs.pngLevel = options.pngLevel;
        outputs.pngScratch.resize(size_t(lanes));
        // The job function keeps a reference to `outputs`, so the object must stay at its address
        // until stopLanes has run.
        startEncodePool(outputs.png, lanes, [&outputs](int lane, EncodeJob& job) {
            return writePngJob(outputs, lane, job);
        });
    }
    for (auto& [container, target] : targets) {
        auto writer = std::make_unique<StreamWriter>();
        if (!openStream(
                *writer, container, target, bitmap, rateNumerator, rateDenominator, source, lanes,
                container == Container::mkv && !frameMd5.path.empty() ? &frameMd5 : nullptr, error)) {
            error = "cannot write " + target.path + ": " + error;
            // From here on lanes may be running and earlier streams open, so a failure has to undo
            // them; the returns above this loop come before either exists.
            abandonOutputs(outputs);
            return false;
        }
        outputs.streams.push_back(std::move(writer));
    }
    AccessSettings settings;
    settings.crf = options.crf;
    settings.preset = options.preset;
    for (auto& [form, target] : copyTargets) {
        auto copy = std::make_unique<AccessCopy>();
        if (!openAccessCopy(*copy, form, target, bitmap, rateNumerator, rateDenominator, source, lanes,
                            settings, error)) {
            error = "cannot write " + target.path + ": " + error;
            abandonOutputs(outputs);
            return false;
        }
        outputs.copies.push_back(std::move(copy));
    }
    return true;
}

bool writeDecodedFrame(Outputs& outputs, int64_t index, const BITMAPINFOHEADER& bitmap,
                       const uint8_t* bits, const uint8_t* rgbBits, std::string& error)
{
    if (outputs.writesPng) {
        // When the pool's next job is still given out, the oldest frames are taken back until it
        // is free. This bounds the frames held in memory, and an error returned here belongs to an
        // earlier frame than `index`.
        while (nextJob(outputs.png).given)
            if (!finishOldestPng(outputs, error))
                return false;
        const BITMAPINFOHEADER& rgb = outputs.bitmap;
        // The size covers whole rows with their padding. biHeight is negative for a top-down
        // bitmap, hence the absolute value.
        size_t size = bitmapRowBytes(rgb) * size_t(std::abs(int(rgb.biHeight)));
        outputs.pngQueue.push_back(&submitJob(outputs.png, index, rgbBits, size));
    }
    // The first failure returns at once, so the outputs after it have not received this frame and
    // the outputs no longer agree.
    for (auto& stream : outputs.streams)
        if (!writeDecoded(*stream, index, bitmap, bits, error)) {
            error = "cannot write " + stream->target.path + ": " + error;
            return false;
        }
    for (auto& copy : outputs.copies)
        if (!accessDecoded(*copy, index, bitmap, bits, error)) {
            error = "cannot write " + copy->target.path + ": " + error;
            return false;
        }
    return true;
}

// PNG output gets nothing for a held frame, so its number is skipped: if frame 7 is held, this run
// writes no frame-000007.png.
bool writeHeldFrame(Outputs& outputs, int64_t index, std::string& error)
{
    for (auto& stream : outputs.streams)
        if (!writeHeld(*stream, index, error)) {
            error = "cannot write " + stream->target.path + ": " + error;
            return false;
        }
    for (auto& copy : outputs.copies)
        if (!accessHeld(*copy, index, error)) {
            error = "cannot write " + copy->target.path + ": " + error;
            return false;
        }
    return true;
}

// The same packet is passed to each output in turn, so none of them may use it up. The access
// copies were given `source` when they were opened.
bool writeAudio(Outputs& outputs, AVPacket* packet, const AVFormatContext* source, std::string& error)
{
    for (auto& stream : outputs.streams)
        if (!copyAudio(*stream, packet, source, error)) {
            error = "cannot write " + stream->target.path + ": " + error;
            return false;
        }
    for (auto& copy : outputs.copies)
        if (!accessAudio(*copy, packet, error)) {
            error = "cannot write " + copy->target.path + ": " + error;
            return false;
        }
    return true;
}

// Goes on after a failure so that each remaining output still gets its chance to be finished. Only
// the first error is kept: if a stream and then a copy fail, the message names the stream.
bool closeOutputs(Outputs& outputs, std::string& error)
{
    bool ok = true;
    // The queue is drained before the lanes stop, so that the result of each submitted frame is
    // seen. No frame may be written after this.
    while (!outputs.pngQueue.empty()) {
        std::string pngError;
        if (!finishOldestPng(outputs, pngError) && ok) {
            error = pngError;
            ok = false;
        }
    }
    stopLanes(outputs.png);
    for (auto& stream : outputs.streams) {
        // The path is copied first so that the message does not depend on what closing leaves in
        // the stream.
        std::string path = stream->target.path, streamError;
        if (!closeStream(*stream, streamError) && ok) {
            error = "cannot write " + path + ": " + streamError;
            ok = false;
        }
    }
    outputs.streams.clear();
    for (auto& copy : outputs.copies) {
        std::string path = copy->target.path, copyError;
        if (!closeAccessCopy(*copy, copyError) && ok) {
            error = "cannot write " + path + ": " + copyError;
            ok = false;
        }
    }
    outputs.copies.clear();
    return ok;
}

// Also runs when no PNG was asked for, so stopLanes has to accept a pool that was never started.
// The lists are emptied, so a second call finds no writer to abandon.
void abandonOutputs(Outputs& outputs)
{
    stopLanes(outputs.png); // frames in hand are finished (or not) whole
    // These are plain pointers to jobs of the pool: clearing them frees no job, and errors of
    // frames not yet taken back go unreported.
    outputs.pngQueue.clear();
    for (auto& stream : outputs.streams)
        abandonStream(*stream);
    outputs.streams.clear();
    for (auto& copy : outputs.copies)
        abandonAccessCopy(*copy);
    outputs.copies.clear();
}

} // namespace kv::tools
