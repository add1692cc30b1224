#pragma once
// The pictures every benchmark works on, made once at start-up: a synthetic
// scene coded as 4:2:0 JPEG frames, and the decoded planes of the largest one
// as planar and packed YUY2 input for the colour conversions.

#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

using Bytes = std::vector<uint8_t>;

struct FrameSize {
    int32_t width;
    int32_t height;
};

// The three frame sizes of the decode benchmarks, largest first.
constexpr FrameSize decodeSizes[] = {{640, 480}, {352, 288}, {176, 144}};
constexpr FrameSize conversionSize = decodeSizes[0];

// "640x480": the last part of every benchmark name.
std::string sizeName(FrameSize size);

// Gradients, noise and hard edges as packed R, G, B bytes, top row first;
// another `noiseSeed` gives the same scene with other noise, as the next
// frame of a still camera.
constexpr uint32_t defaultNoiseSeed = 0x9E3779B9u;
Bytes syntheticPicture(FrameSize size, uint32_t noiseSeed = defaultNoiseSeed);

// The picture coded by TurboJPEG at the given quality with 4:2:0 sampling
// and the standard Huffman tables, or with tables made for the frame
// (libjpeg's optimised coding, as cjpeg -optimize) when `ownTables` is set.
// Empty when the encoder fails.
Bytes encodeJpeg420(FrameSize size, int quality = 75, bool ownTables = false,
                    uint32_t noiseSeed = defaultNoiseSeed);
// The same for a picture given as packed R, G, B bytes, top row first.
Bytes encodeRgbJpeg420(const Bytes& rgb, FrameSize size, int quality, bool ownTables = false);
// A frame decoded by TurboJPEG into packed R, G, B bytes, top row first
// (accurate transform); empty on failure.
Bytes decodeToRgb(const Bytes& jpeg, FrameSize size);

// The planes Y, Cb, Cr packed one after the other, as the codec's decoder
// leaves them (libjpeg-turbo's accurate integer decode). Empty on failure.
Bytes decodePlanesAccurate(const Bytes& jpeg, FrameSize size);

// The same picture as packed YUY2, top row first, each chroma row serving
// two picture rows.
Bytes yuy2FromPlanes(const Bytes& planes, FrameSize size);

// Header of a 4:2:0 JPEG source frame of `bytes` bytes.
BITMAPINFOHEADER jpegSourceHeader(FrameSize size, uint32_t bytes);
// Header of a packed YUY2 source frame.
BITMAPINFOHEADER yuy2SourceHeader(FrameSize size);
// Header of a bottom-up BI_RGB bitmap of the given depth.
BITMAPINFOHEADER rgbHeader(FrameSize size, int32_t bitCount);
// Header of a YUY2 bitmap.
BITMAPINFOHEADER yuy2BitmapHeader(FrameSize size);

// Room for the largest bitmap any benchmark writes (640 x 480 x 4 bytes).
constexpr size_t bitmapCapacity = 640 * 480 * 4;
