// The codec's shared library, loaded once and counted: every instance a
// program or plug-in opens shares the one load, enabled for the first
// reference and disabled and freed after the last, as a compression manager
// does. (Each program and plug-in links its own copy of the client: two
// plug-ins in one process each hold a load of their own.) The load, the arithmetic-path choice read at
// open and the YUY2 output switch that steers negotiation are the process's; they change under one lock
// (processLock). Frames decode without it, each instance on its own decoder.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "client/formats.h"
#include "driver/arithmetic_path.h"
#include "driver/frame_report.h"
#include "platform.h"

namespace kv::tools {

typedef LRESULT (*DriverEntry)(DWORD_PTR, HDRVR, UINT, LPARAM, LPARAM);

// One reference to the process's load, and the arithmetic path instances
// opened through it take.
struct CodecLibrary {
    DriverEntry entry = nullptr;
    Kv5820FrameReportProc frameReport = nullptr;   // null: the library gives no reasons
    Kv5820SetArithmeticPathProc setPath = nullptr; // null: the library takes no path
    ArithmeticPath path = ArithmeticPath::automatic;
    bool loaded = false; // this reference is counted
};

// Takes a reference to the load, loading `libraryPath` for the first one
// (later ones share whatever library the first loaded). A `path` other
// than automatic needs the library's kv5820SetArithmeticPath.
bool loadCodec(CodecLibrary& library, const std::string& libraryPath, ArithmeticPath path,
               std::string& error);
// Drops the reference (every instance opened through it closed first);
// the last one disables and frees the library.
void unloadCodec(CodecLibrary& library);

// Held while the process's share of the codec changes.
std::mutex& processLock();

// libkv5820.so in the folder of the running program's executable file
// (symlinks followed), else in `argv0`'s folder.
std::string defaultLibraryPath(const char* argv0);
// For a plug-in: libkv5820.so in the first of `folders` (relative to the
// folder of the shared object that holds `anchor`) that has one, else the
// bare name for the dynamic loader's search path.
std::string libraryNear(const void* anchor, const std::vector<std::string>& folders);

} // namespace kv::tools
