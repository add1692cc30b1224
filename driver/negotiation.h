#pragma once

#include "codec_instance.h"
#include "convert/destination.h"

namespace kv::driver {

// The argument list shared by the decompression query, begin and frame rows.
// A size of -1 stands for the header's own size.
struct DecompressRequest {
    CodecInstance* instance;
    DWORD flags;
    BITMAPINFOHEADER* source;
    void* sourceBits;
    int32_t sourceX, sourceY, sourceWidth, sourceHeight;
    BITMAPINFOHEADER* destination;
    void* destinationBits;
    int32_t destinationX, destinationY, destinationWidth, destinationHeight;
};

// Where a frame goes, placed once for the frame by decompressFrame and handed
// to its route: `fits` is false when the destination cannot take a frame of
// the source's size (the route says so in its turn, after its own checks).
struct PlacedDestination {
    bool fits = false;
    convert::CheckedDestination at{};
};

// The request of the plain query and begin messages: whole frames, no offsets.
DecompressRequest plainRequest(CodecInstance* instance, BITMAPINFOHEADER* source,
                               BITMAPINFOHEADER* destination);
// The request carried by an ICDECOMPRESSEX record.
DecompressRequest extendedRequest(CodecInstance* instance, const ICDECOMPRESSEX* record);

LRESULT checkInput(const BITMAPINFOHEADER* header);
// The decompression query. With `placed` and the request's destination bits,
// an accepted destination is also placed for the frame (checkDestination),
// so that a frame not begun has its destination checked once; `placed` is
// set to whether that was done.
LRESULT query(const DecompressRequest& request, convert::CheckedDestination* placed = nullptr,
              bool* wasPlaced = nullptr);
LRESULT getFormat(const BITMAPINFOHEADER* input, BITMAPINFOHEADER* output);
LRESULT getPalette(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output);
LRESULT begin(const DecompressRequest& request, convert::CheckedDestination* placed = nullptr,
              bool* wasPlaced = nullptr);
// Decompression end: ICERR_ERROR when nothing was begun.
LRESULT end(CodecInstance* instance);

} // namespace kv::driver
