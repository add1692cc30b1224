#pragma once
// An instance's JPEG decoder and the steps every front end of the codec takes
// with it: the VfW frame path (jpeg_frame.h) and the Media Foundation
// transform (driver/mf/) decode through the same record and the same rules.

#include <cstddef>
#include <cstdint>

#include "convert/planar_image.h"
#include "frame_outcome.h"
#include "jpeg/decoder_record.h"

namespace kv::driver {

// An instance's JPEG decoder: the decoder's record and the frame buffer it
// decodes into (the last decoded frame, planes Y, Cb, Cr), in one block from
// the platform's local heap.
struct FrameDecoder {
    jpeg::JpegDecoder decoder;
    alignas(16) uint8_t frameBuffer[jpeg::frameBufferSize];
    void* allocation; // the block as LocalAlloc gave it, for LocalFree
    // What became of the latest frame that reached the path, a DecodeOutcome
    // or a FramePathOutcome (notTaken before the first); written and read only
    // while the owner's frame guard is held.
    int32_t outcome;
};

// A decoder for the arithmetic path `fast` at `vectorLevel` (a VectorLevel),
// its kernels chosen here once; null when the memory is not there.
FrameDecoder* createFrameDecoder(int32_t fast, int32_t vectorLevel);
// Null is ignored.
void releaseFrameDecoder(FrameDecoder* decoder);

// Whether frames of this size are decoded at all: upright, with 4:2:0 planes
// that fit the frame buffer.
bool frameFitsDecoder(int32_t width, int32_t height);

// Rebuilds the fixed set of luma rows of a 352-wide frame (those with both
// neighbours inside the plane) as the average of their neighbours: rows of
// `stride` bytes from `luma` on, `rows` of them.
void fillCifRows(uint8_t* luma, ptrdiff_t stride, int32_t width, int32_t rows);

// Decodes a frame of `size` bytes that the stream says is width x height into
// the decoder's frame buffer and hands over its planes, the fixed rows of a
// 352-wide frame rebuilt: the number of `decoded`, or of why the frame gives
// no image (the decoder's reason, or the path's: not 4:2:0, not the stream's
// size). Nothing is written but the decoder's record and frame buffer.
int32_t decodePlanes(FrameDecoder& frameDecoder, const uint8_t* data, uint32_t size, int32_t width,
                     int32_t height, convert::PlanarImage& image);

// What the header of the latest frame that reached the path said, for its
// outcome's words; nothing for a frame the decoder did not take.
jpeg::FrameFacts latestFrameFacts(const FrameDecoder& frameDecoder);

} // namespace kv::driver
