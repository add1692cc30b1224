#pragma once

#include <atomic>
#include <cstdint>

#include "codec_instance.h"
#include "jpeg/decoder_record.h"

constexpr int32_t cifRows = 288;

// An instance's JPEG decoder: the decoder's record and the frame buffer it
// decodes into (the last decoded frame, planes Y, Cb, Cr), in one block from
// the platform's local heap.
struct FrameDecoder {
    JpegDecoder decoder;
    alignas(16) uint8_t frameBuffer[frameBufferSize];
    void* allocation;  // the block as LocalAlloc gave it, for LocalFree
};

// A decoder for the arithmetic path `fast` at `vectorLevel` (a VectorLevel),
// its kernels chosen here once; null when the memory is not there.
FrameDecoder* createFrameDecoder(int32_t fast, int32_t vectorLevel);
// Null is ignored.
void releaseFrameDecoder(FrameDecoder* decoder);

// Rebuilds the fixed set of luma rows of a 352-wide frame (those with both
// neighbours inside the plane) as the average of their neighbours.
void fillCifRows(const BITMAPINFOHEADER* source, uint8_t* planar);

// A 'JPG ' or 'XJPG' frame: decode with the instance's decoder, convert into
// the destination. ICERR_OK once the destination holds the frame. A frame
// that arrives while another frame of the same instance is inside is dropped
// (ICERR_ERROR, nothing written); frames of different instances decode at
// the same time.
LRESULT jpegFrame(const CodecInstance* instance, const BITMAPINFOHEADER* source,
                  const uint8_t* sourceBits, const BITMAPINFOHEADER* destination,
                  uint8_t* destinationBits, int32_t x, int32_t y);
