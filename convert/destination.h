#pragma once
// Where a conversion writes in the destination bitmap, and whether a frame
// fits there.

#include <cstddef>
#include <cstdint>

#include "platform.h"

namespace kv::convert {

// A bitmap tagged 'YUY2'.
constexpr DWORD yuy2Tag = mmioFOURCC('Y', 'U', 'Y', '2');

// The padded row length S: the row's bytes rounded up to a multiple of 4.
int64_t destinationStride(const BITMAPINFOHEADER* destination);

// Where the image's bottom row starts and the signed distance from one
// output row to the row above it in the image: negative for a top-down
// bitmap, which is written from its last row in memory towards its first.
struct OutputRows {
    uint8_t* outputStart;
    ptrdiff_t outputStep;
};

// The same as byte offsets from the bitmap's first byte.
struct OutputOffsets {
    int64_t start;
    int64_t step;
};

// The bottom row of the image placed x pixels right and y rows up (offsets
// of 0 or less move nothing). A top-down bitmap's last row is found from its
// geometry, |biHeight| rows of S, never from biSizeImage.
OutputOffsets destinationOffsets(const BITMAPINFOHEADER* destination, int32_t x, int32_t y);
OutputRows destinationStart(const BITMAPINFOHEADER* destination, uint8_t* bits, int32_t x, int32_t y);

// True when a width x height image at (x, y) lies inside the destination
// bitmap (biWidth pixels by |biHeight| rows of S; negative offsets count as
// 0) and the whole bitmap is addressable.
bool destinationHoldsRect(const BITMAPINFOHEADER* destination, int32_t x, int32_t y, int32_t width,
                          int32_t height);

// Whether an RGB routine writing bitCount bits per pixel may write a
// width x height frame at (x, y): bits present, the header's depth the
// routine's, and the frame inside the bitmap.
bool rgbDestinationAccepts(const BITMAPINFOHEADER* destination, const uint8_t* bits, int32_t bitCount,
                           int32_t x, int32_t y, int32_t width, int32_t height);

// YUY2 bitmaps are top-down whatever the sign of biHeight: the image's top
// row at y rows down and 2x bytes right of the first byte, each lower row
// one (positive) stride further.
OutputRows yuy2DestinationStart(const BITMAPINFOHEADER* destination, uint8_t* bits, int32_t x,
                                int32_t y);

// Whether a width x height frame may be written into a YUY2 bitmap at
// (x, y): bits present, the header tagged 'YUY2', the frame inside the
// bitmap, and x even so that no pixel pair is split.
bool yuy2DestinationAccepts(const BITMAPINFOHEADER* destination, const uint8_t* bits, int32_t x,
                            int32_t y, int32_t width, int32_t height);

// What a destination bitmap's pixels are: 5-5-5 words, B G R, B G R 0, or
// packed Y0 Cb Y1 Cr groups.
enum class PixelFormat : int32_t { rgb555, rgb24, rgb32, yuy2 };

// A destination that holds the frame: the image's top row starts at
// firstRow, and each next image row lies stride bytes further (negative for
// a bottom-up RGB bitmap, where the image's bottom row comes first in
// memory). Every row of the frame, width pixels of the format, lies inside
// the bitmap.
struct CheckedDestination {
    uint8_t* firstRow;
    ptrdiff_t stride;
    PixelFormat format;
};

// Whether a width x height frame can be converted into the destination at
// (x, y), and if so where it goes. Accepted: a BI_RGB bitmap of 16, 24 or 32
// bits, or a bitmap tagged 'YUY2' at an even x (odd would split a pixel
// pair; YUY2 bitmaps are top-down whatever the sign of biHeight); the frame
// inside the bitmap and bits present. False, with `checked` untouched,
// otherwise. The frame paths call this once per frame; the conversions
// trust what it found.
bool checkDestination(const BITMAPINFOHEADER* destination, uint8_t* bits, int32_t x, int32_t y,
                      int32_t width, int32_t height, CheckedDestination& checked);

} // namespace kv::convert
