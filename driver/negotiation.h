#pragma once

#include "codec_instance.h"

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

// Decompression end: ICERR_ERROR when nothing was begun.
LRESULT end(CodecInstance* instance);
