#pragma once
// Planar 4:2:0 frames (as the decoder leaves them) to 16-, 24- and 32-bit RGB
// and to YUY2 bitmaps.

#include <cstdint>

#include "platform.h"

struct CodecInstance;

// The frame is w x h from the source header, its planes laid out as
// planarLayout420(w, h) gives them from `planar` on. Every pixel is converted,
// odd sizes included, each with the chroma sample of its 2 x 2 block.
// ICERR_OK when the frame was written; ICERR_BADFORMAT, with nothing written,
// when the source height is negative, the destination's depth or format is
// not the routine's, or the frame does not fit the destination at (x, y).
// The instance is not used.

// RGB: the frame's bottom row at destinationStart, so the image stands
// upright in bottom-up and top-down bitmaps.
int convertPlanarTo16(const CodecInstance* instance, const BITMAPINFOHEADER* source,
                      const uint8_t* planar, const BITMAPINFOHEADER* destination,
                      uint8_t* destinationBits, int32_t x, int32_t y);
int convertPlanarTo24(const CodecInstance* instance, const BITMAPINFOHEADER* source,
                      const uint8_t* planar, const BITMAPINFOHEADER* destination,
                      uint8_t* destinationBits, int32_t x, int32_t y);
int convertPlanarTo32(const CodecInstance* instance, const BITMAPINFOHEADER* source,
                      const uint8_t* planar, const BITMAPINFOHEADER* destination,
                      uint8_t* destinationBits, int32_t x, int32_t y);

// YUY2: top-down whatever the sign of biHeight, the frame's top row y rows
// down and 2x bytes right of the bitmap's first byte; an odd x, which would
// split a pixel pair, is refused. Each 2 x 2 block's chroma pair is copied
// unchanged into both of its rows. Of an odd-width row the last pixel gets
// its luma and Cb byte only: its Cr byte would lie beyond the frame's row.
int convertPlanarToYuy2(const CodecInstance* instance, const BITMAPINFOHEADER* source,
                        const uint8_t* planar, const BITMAPINFOHEADER* destination,
                        uint8_t* destinationBits, int32_t x, int32_t y);
