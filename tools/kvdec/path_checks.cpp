/*
 * Refuses a run whose outputs would land on its input or on each other, judging by the files
 * behind the names rather than by spelling. checkOutputPaths compares the named outputs with the
 * input, then searches the -o folder for a frame that is the input, and last compares the outputs
 * in pairs. It only looks at the disk and creates nothing, so the answer holds for the moment of
 * the call.
 */
#include "path_checks.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "temporary_names.h"

namespace kv::tools {

namespace {
// Inode numbers repeat between file systems, so the device must match too. Hard links to one file
// compare equal.
bool sameNode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A name that does not exist yet, made comparable: its folder resolved.
std::string canonicalNew(const std::string& path)
{
    // realpath fails on a missing file, so only the folder is resolved and the name put back. If
    // `link` points to `dir`, link/a.mkv and dir/a.mkv come out the same. When the folder is
    // missing too, the name is compared as written.
    char* folder = realpath(folderOf(path).c_str(), nullptr);
    if (!folder)
        return path;
    std::string name = std::string(folder) + "/" + baseNameOf(path);
    std::free(folder);
    return name;
}

// Two names for one file, FIFO or new name; a device such as /dev/null
// takes any number of writers.
bool sameDestination(const std::string& a, const std::string& b)
{
    struct stat sa {
    }, sb{};
    bool ea = stat(a.c_str(), &sa) == 0, eb = stat(b.c_str(), &sb) == 0;
    // Must come before the comparison of the names, or /dev/null given twice would be refused.
    if (ea && S_ISCHR(sa.st_mode))
        return false;
    if (a == b)
        return true;
    if (ea && eb)
        return sameNode(sa, sb);
    // If just one of the two exists, they are taken as different.
    return !ea && !eb && canonicalNew(a) == canonicalNew(b);
}

bool isFrameName(const std::string& name)
{
    // The first character after "frame-" that is not a digit must be the dot of the final ".png":
    // in "frame-000012.png" it is at 12, which is 16 - 4.
    return name.size() >= 14 && name.rfind("frame-", 0) == 0 && name.substr(name.size() - 4) == ".png" &&
           name.find_first_not_of("0123456789", 6) == name.size() - 4;
}

// A frame PNG in `directory` that is the input file, or "".
std::string inputAmongFrames(const std::string& directory, const struct stat& input)
{
    DIR* dir = opendir(directory.c_str());
    if (!dir)
        return "";
    std::string found;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        struct stat st {};
        if (isFrameName(name) && stat((directory + "/" + name).c_str(), &st) == 0 &&
            sameNode(st, input)) {
            found = directory + "/" + name;
            break;
        }
    }
    closedir(dir);
    return found;
}
} // namespace

bool checkOutputPaths(const Options& options, std::string& error)
{
    std::vector<std::pair<const char*, std::string>> files;
    for (const NamedOutput& output : outputFiles(options))
        if (output.path != "-")
            files.emplace_back(output.what, output.path);
    struct stat input {};
    // An input that stat cannot find has no node to compare, and only the outputs are then checked
    // against each other.
    if (stat(options.input.c_str(), &input) == 0) {
        for (auto& [what, path] : files) {
            struct stat st {};
            if (stat(path.c_str(), &st) == 0 && sameNode(st, input)) {
                error = path + " is the input " + options.input +
                        " (the same file); kvdec never writes over its input";
                return false;
            }
        }
        // The frames of a folder are not in `files`, so they need a search of their own.
        if (!options.outputDirectory.empty()) {
            std::string frame = inputAmongFrames(options.outputDirectory, input);
            if (!frame.empty()) {
                error = "-o " + options.outputDirectory + " would write over the input " +
                        options.input + " (" + frame + "); give another folder";
                return false;
            }
        }
    }
    for (size_t i = 0; i < files.size(); ++i)
        for (size_t j = i + 1; j < files.size(); ++j)
            if (sameDestination(files[i].second, files[j].second)) {
                error = std::string(files[i].first) + " and " + files[j].first + " both name " +
                        files[j].second + "; give each output its own file";
                return false;
            }
    return true;
}

} // namespace kv::tools
