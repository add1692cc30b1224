/*
 * Counts the process's open codec instances under one mutex, so that openShared loads the library
 * when the first one needs it and closeShared unloads it with the last. beginShared holds the same
 * mutex while it negotiates.
 */
#include "codec_share.h"

#include <mutex>

namespace {
// What the process's instances share: the one load, and how many are open.
struct Share {
    std::mutex lock;
    CodecLibrary library;
    int instances = 0;
};

Share& share()
{
    // Built once, on the first call, even when several threads arrive together.
    static Share process;
    return process;
}
} // namespace

bool openShared(SharedInstance& instance, const std::string& libraryPath, std::string& error)
{
    Share& s = share();
    std::lock_guard<std::mutex> lock(s.lock);
    if (s.instances == 0 && !s.library.loaded) {
        if (!loadCodec(s.library, libraryPath, ArithmeticPath::automatic, error)) {
            // A failed load can leave the library handle open.
            unloadCodec(s.library);
            return false;
        }
    }
    if (!openCodec(instance.codec, s.library, error)) {
        if (s.instances == 0)
            unloadCodec(s.library);
        return false;
    }
    instance.opened = true;
    ++s.instances;
    return true;
}

bool beginShared(SharedInstance& instance, const BITMAPINFOHEADER& source, OutputFormat format,
                 std::string& error)
{
    std::lock_guard<std::mutex> lock(share().lock);
    bool begun = beginDecompression(instance.codec, source, format, error);
    // The switch only steers negotiation; frames go by their destination's format.
    if (format == OutputFormat::yuy2 && instance.codec.instance)
        instance.codec.entry(instance.codec.instance, nullptr, ICM_SET, 0, 0);
    return begun;
}

void closeShared(SharedInstance& instance)
{
    Share& s = share();
    std::lock_guard<std::mutex> lock(s.lock);
    closeCodec(instance.codec);
    // An instance that never opened was not counted, so closing it must not lower the count.
    if (instance.opened && --s.instances == 0)
        unloadCodec(s.library);
    instance.opened = false;
}
