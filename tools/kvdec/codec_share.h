// The codec in a plug-in, whose host opens and closes decoders on threads of
// its own, each decoder with its own instance. The codec's tables, its
// arithmetic-path hook and its YUY2 output switch are the process's: the
// library is loaded and enabled for the first instance and disabled and
// freed after the last, and a negotiation (which steers the YUY2 switch)
// runs for one instance at a time. Frames decode without any lock, each
// instance on its own decoder.
#pragma once

#include <string>

#include "codec.h"

struct SharedInstance {
    Codec codec;
    bool opened = false; // counted among the process's open instances
};

// Loads the library from `libraryPath` unless it is loaded, and opens an
// instance on the processor check's path.
bool openShared(SharedInstance& instance, const std::string& libraryPath, std::string& error);
// Negotiates and begins, as beginDecompression does, under the process's
// lock; the YUY2 switch is left off for whoever negotiates next.
bool beginShared(SharedInstance& instance, const BITMAPINFOHEADER& source, OutputFormat format,
                 std::string& error);
// Ends and closes the instance; frees the library after the last one.
void closeShared(SharedInstance& instance);
