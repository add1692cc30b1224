/*
 * Shares one dlopen handle among the callers in a process and finds the library file to open.
 * loadCodec loads on the first reference and copies the entry points into the caller's
 * CodecLibrary; unloadCodec drops the reference and frees the library at the last one. Both take
 * processLock themselves, so a caller must not already hold it.
 */
#include "client/library.h"

#include <dlfcn.h>
#include <unistd.h>

namespace kv::tools {
namespace {
// The process's one load and how many references it has.
struct Load {
    void* handle = nullptr;
    DriverEntry entry = nullptr;
    Kv5820FrameReportProc frameReport = nullptr;
    Kv5820SetArithmeticPathProc setPath = nullptr;
    // Zero means nothing is loaded, and the next loadCodec starts afresh.
    int references = 0;
};

Load& processLoad()
{
    static Load load;
    return load;
}

// Under processLock: the first reference's load. Left empty on failure.
bool loadLibrary(Load& load, const std::string& libraryPath, ArithmeticPath path, std::string& error)
{
    // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
    // keeps the library's names out of later symbol lookups.
    load.handle = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!load.handle) {
        error = std::string("cannot load the codec: ") + dlerror();
        return false;
    }
    load.entry = reinterpret_cast<DriverEntry>(dlsym(load.handle, "DriverProc"));
    load.frameReport = reinterpret_cast<Kv5820FrameReportProc>(dlsym(load.handle, "kv5820FrameReport"));
    // Without a choice an open takes the processor check's path.
    load.setPath =
        reinterpret_cast<Kv5820SetArithmeticPathProc>(dlsym(load.handle, "kv5820SetArithmeticPath"));
    bool ok = true;
    // DRV_LOAD is sent last, once the entry and the path choice are known to be usable, so the
    // earlier failures have no driver state to undo.
    if (!load.entry) {
        error = libraryPath + " exports no DriverProc";
        ok = false;
    } else if (path != ArithmeticPath::automatic && !load.setPath) {
        error = libraryPath + " cannot be told which arithmetic path to take";
        ok = false;
    } else if (load.entry(0, nullptr, DRV_LOAD, 0, 0) == 0) {
        error = "the codec failed to load";
        ok = false;
    }
    if (!ok) {
        dlclose(load.handle);
        // Clears the pointers into the closed library, so a later attempt begins from an empty
        // load.
        load = Load{};
        return false;
    }
    load.entry(0, nullptr, DRV_ENABLE, 0, 0);
    return true;
}
} // namespace

std::mutex& processLock()
{
    static std::mutex lock;
    return lock;
}

bool loadCodec(CodecLibrary& library, const std::string& libraryPath, ArithmeticPath path,
               std::string& error)
{
    std::lock_guard<std::mutex> lock(processLock());
    Load& load = processLoad();
    // A second call on a loaded reference is not counted again, so one unloadCodec still balances
    // it.
    if (library.loaded)
        return true;
    if (load.references == 0) {
        if (!loadLibrary(load, libraryPath, path, error))
            return false;
    } else if (path != ArithmeticPath::automatic && !load.setPath) {
        error = libraryPath + " cannot be told which arithmetic path to take";
        return false;
    }
    ++load.references;
    library.entry = load.entry;
    library.frameReport = load.frameReport;
    library.setPath = load.setPath;
    library.path = path;
    library.loaded = true;
    return true;
}

void unloadCodec(CodecLibrary& library)
{
    std::lock_guard<std::mutex> lock(processLock());
    Load& load = processLoad();
    // Testing loaded first keeps a reference that was never taken, or was already dropped, from
    // lowering the count.
    if (library.loaded && --load.references == 0) {
        // Undoes the load in reverse: disable, free, then close, since the entry cannot be called
        // after dlclose.
        load.entry(0, nullptr, DRV_DISABLE, 0, 0);
        load.entry(0, nullptr, DRV_FREE, 0, 0);
        dlclose(load.handle);
        load = Load{};
    }
    library = CodecLibrary{};
}

std::string defaultLibraryPath(const char* argv0)
{
    // The executable file itself, symlinks followed: an installed tool is a
    // link in /usr/bin to its copy beside the library.
    std::string self;
    char buffer[4096];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink adds no terminator and cuts a long path silently, so a completely filled buffer is
    // treated as a failure.
    if (length > 0 && size_t(length) < sizeof buffer)
        self.assign(buffer, size_t(length));
    else
        self = argv0;
    size_t slash = self.rfind('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/libkv5820.so";
}

std::string libraryNear(const void* anchor, const std::vector<std::string>& folders)
{
    Dl_info info{};
    // dladdr names the shared object that contains the anchor's address, which in a plug-in is not
    // the running program.
    if (dladdr(anchor, &info) && info.dli_fname) {
        std::string self = info.dli_fname;
        size_t slash = self.rfind('/');
        std::string dir = slash == std::string::npos ? std::string(".") : self.substr(0, slash);
        for (const std::string& folder : folders) {
            std::string candidate = dir + "/" + folder + "/libkv5820.so";
            if (access(candidate.c_str(), F_OK) == 0)
                return candidate;
        }
    }
    // Without a slash in the name, dlopen searches the system's library folders.
    return "libkv5820.so";
}

} // namespace kv::tools
