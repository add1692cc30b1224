// Reading the codec's destination bitmap: rows padded to 4 bytes, bottom-up
// for RGB (5-5-5 words, B G R bytes, or B G R 0), top-down pairs Y0 Cb Y1 Cr
// for YUY2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/bitmap.h"
#include "platform.h"

namespace kv::tools {

// An RGB bitmap as top-down 8-bit R G B, width x 3 bytes a row (YUY2
// bitmaps have no RGB of kvdec's own: the codec gives their RGB).
void bitmapToRgb(const BITMAPINFOHEADER& header, const uint8_t* bits, std::vector<uint8_t>& rgb);

// Y4M planes: the YUY2 samples as they are (4:2:2), or RGB turned into
// studio-range BT.601 Y, Cb, Cr at full resolution (4:4:4), which are
// computed from the clamped RGB and so not the frame's own samples.
void bitmapToYuvPlanes(const BITMAPINFOHEADER& header, const uint8_t* bits,
                       std::vector<uint8_t>& planes);

// The bitmap as 4:2:0 planes end to end (Y, Cb, Cr; studio-range BT.601),
// `width` x `height` (at least the bitmap's; the last column and row are
// repeated into the rest). Each chroma sample is the average of its 2 x 2
// block: from YUY2, the two rows' samples (the codec gives both rows of a
// block the same pair, so the planes give its picture back exactly); from
// RGB, the four pixels' Cb and Cr.
void bitmapToYuv420(const BITMAPINFOHEADER& header, const uint8_t* bits, uint8_t* planes, int width,
                    int height);

// The bitmap as an uncompressed AVI frame with top-down rows (the layout
// libavformat writes for a negative height), rows padded as the codec wrote
// them; 32-bit pixels made opaque (the codec leaves the fourth byte 0, which
// readers take for a transparent alpha).
void bitmapToAviFrame(const BITMAPINFOHEADER& header, const uint8_t* bits, std::vector<uint8_t>& frame);

// An RGB bitmap as top-down B G R 0 pixels, rows `outStride` bytes apart
// (5-bit samples widened as bitmapToRgb does); the fourth byte is always 0.
void bitmapToBgr0(const BITMAPINFOHEADER& header, const uint8_t* bits, uint8_t* out,
                  ptrdiff_t outStride);

} // namespace kv::tools
