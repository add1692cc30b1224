// kvinfo: loads the codec library as a host would, opens a decompressor and
// prints the codec's identity and state.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "client/formats.h"
#include "client/library.h"
#include "platform.h"

namespace kv::tools {

namespace {
// dlsym returns an untyped pointer, so this signature is all the compiler knows of DriverProc: an
// instance id, a driver handle, the message and its two parameters.
typedef LRESULT (*EntryPoint)(DWORD_PTR, HDRVR, UINT, LPARAM, LPARAM);

// Keeps ASCII and turns every other code unit into '?', so a character stored as two units prints
// as two marks. The text must end in a zero unit.
std::string narrow(const WCHAR* text)
{
    std::string out;
    for (; *text; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

const char usageText[] = "Usage: kvinfo [LIBRARY]\n";

void printHelp()
{
    std::fputs(usageText, stdout);
    std::fputs("\n"
               "Loads the kv5820 codec library as a Video for Windows host does, opens a\n"
               "decompressor and prints what the codec answers: DRV_LOAD, DRV_ENABLE,\n"
               "DRV_OPEN, its identity (ICM_GETINFO), its state (ICM_GETSTATE), DRV_CLOSE\n"
               "and DRV_FREE.\n"
               "\n"
               "Options:\n"
               "  LIBRARY            the codec library (default: libkv5820.so beside kvinfo's\n"
               "                     executable file, symbolic links followed)\n"
               "  -h, --help         this text\n"
               "  --version          kvinfo's version\n"
               "\n"
               "Exit status: 0 when the codec opens a decompressor, 1 when the library does\n"
               "not load, exports no DriverProc or refuses the open, 2 for a malformed\n"
               "command line.\n",
               stdout);
}

// The first character is the lowest byte: 0x32595559 gives "YUY2".
std::string fourcc(DWORD code)
{
    std::string out;
    for (int i = 0; i < 4; ++i)
        out += char((code >> (8 * i)) & 0xFF);
    return out;
}
} // namespace

} // namespace kv::tools

int main(int argc, char** argv)
{
    using namespace kv::tools;
    // argv[1] is null without an argument, and a std::string must not be built from a null
    // pointer.
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--help" || first == "-h") {
        printHelp();
        return 0;
    }
    if (first == "--version") {
        std::printf("kvinfo %s\n", KV_VERSION);
        return 0;
    }
    // A library's path never starts with '-' here: "./-x" names such a file.
    if (argc > 2 || (!first.empty() && first[0] == '-')) {
        std::fputs(usageText, stderr);
        return 2;
    }
    // Without an argument, the library beside kvinfo's executable file.
    const std::string defaultPath = defaultLibraryPath(argv[0]);
    const char* path = argc > 1 ? argv[1] : defaultPath.c_str();
    // RTLD_NOW resolves the library's functions at once, so one that is missing is reported here
    // and not in the middle of a later message.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "kvinfo: cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    auto entry = reinterpret_cast<EntryPoint>(dlsym(library, "DriverProc"));
    if (!entry) {
        std::fprintf(stderr, "kvinfo: %s exports no DriverProc\n", path);
        return 1;
    }
    // Messages to the library as a whole carry instance id 0. Their answers are printed and do not
    // affect the exit status.
    std::printf("DRV_LOAD   -> %ld\n", long(entry(0, nullptr, DRV_LOAD, 0, 0)));
    std::printf("DRV_ENABLE -> %ld\n", long(entry(0, nullptr, DRV_ENABLE, 0, 0)));
    ICOPEN open{};
    open.dwSize = sizeof open;
    open.fccType = ICTYPE_VIDEO;
    open.fccHandler = codecTag;
    open.dwFlags = ICMODE_DECOMPRESS;
    // A nonzero answer is the instance id that the messages below pass as their first argument; 0
    // means refused, with the reason read from open.dwError, which starts at zero.
    LRESULT id = entry(0, nullptr, DRV_OPEN, 0, LPARAM(&open));
    std::printf("DRV_OPEN   -> %s (error %ld)\n", id ? "instance" : "refused", long(open.dwError));
    // The open alone decides the exit status. After a refusal the instance messages are skipped,
    // but DRV_FREE and the unloading still take place.
    int status = id ? 0 : 1;
    if (id) {
        ICINFO info{};
        LRESULT got = entry(DWORD_PTR(id), nullptr, ICM_GETINFO, LPARAM(&info), sizeof info);
        std::printf("ICM_GETINFO -> %ld\n", long(got));
        std::printf("  type %s, handler %s, version 0x%08x, ICM version 0x%04x\n",
                    fourcc(info.fccType).c_str(), fourcc(info.fccHandler).c_str(),
                    unsigned(info.dwVersion), unsigned(info.dwVersionICM));
        std::printf("  name \"%s\", description \"%s\", driver \"%s\"\n", narrow(info.szName).c_str(),
                    narrow(info.szDescription).c_str(), narrow(info.szDriver).c_str());
        // The eight bytes are read as a four-character tag and two 16-bit numbers, low byte first:
        // bytes 0x2C 0x01 print as 300. The tag has no terminating zero, hence the %.4s.
        unsigned char state[8] = {};
        LRESULT size = entry(DWORD_PTR(id), nullptr, ICM_GETSTATE, LPARAM(state), sizeof state);
        std::printf("ICM_GETSTATE -> %ld: tag %.4s, pixel drop ratio %u, drop colour bits %u\n",
                    long(size), reinterpret_cast<char*>(state), unsigned(state[4] | state[5] << 8),
                    unsigned(state[6] | state[7] << 8));
        std::printf("DRV_CLOSE  -> %ld\n", long(entry(DWORD_PTR(id), nullptr, DRV_CLOSE, 0, 0)));
    }
    std::printf("DRV_FREE   -> %ld\n", long(entry(0, nullptr, DRV_FREE, 0, 0)));
    // The entry pointer leads into the library, so this must come after the last message.
    dlclose(library);
    return status;
}
