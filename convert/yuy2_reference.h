#pragma once
// Packed YUY2 frames to 16-, 24- and 32-bit RGB bitmaps.

#include <cstdint>

#include "platform.h"

struct CodecInstance;

// Convert the w x |h| YUY2 frame of the source header (rows top first, 2w
// bytes apart) into the destination, its bottom row at destinationStart, so
// that it stands upright in bottom-up and top-down bitmaps. ICERR_OK when the
// frame was written; ICERR_BADFORMAT, with nothing written, when the
// destination's depth is not the routine's or the frame does not fit it at
// (x, y). Of an odd-width row the whole pixel pairs are converted and the
// last column is left as it was. The instance is not used.
int convertYuy2To16(const CodecInstance* instance, const BITMAPINFOHEADER* source,
                    const uint8_t* sourceBits, const BITMAPINFOHEADER* destination,
                    uint8_t* destinationBits, int32_t x, int32_t y);
int convertYuy2To24(const CodecInstance* instance, const BITMAPINFOHEADER* source,
                    const uint8_t* sourceBits, const BITMAPINFOHEADER* destination,
                    uint8_t* destinationBits, int32_t x, int32_t y);
int convertYuy2To32(const CodecInstance* instance, const BITMAPINFOHEADER* source,
                    const uint8_t* sourceBits, const BITMAPINFOHEADER* destination,
                    uint8_t* destinationBits, int32_t x, int32_t y);
