#pragma once

#include <atomic>
#include <cstdint>

#include "codec_instance.h"
#include "convert/destination.h"
#include "frame_outcome.h"
#include "frame_report.h"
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
    // or a FramePathOutcome (notTaken before the first); written and read
    // only while decodeBusy is held.
    int32_t outcome;
};

// A decoder for the arithmetic path `fast` at `vectorLevel` (a VectorLevel),
// its kernels chosen here once; null when the memory is not there.
FrameDecoder* createFrameDecoder(int32_t fast, int32_t vectorLevel);
// Null is ignored.
void releaseFrameDecoder(FrameDecoder* decoder);

// Rebuilds the fixed set of luma rows of a 352-wide frame (those with both
// neighbours inside the plane) as the average of their neighbours: rows of
// `stride` bytes from `luma` on, `rows` of them.
void fillCifRows(uint8_t* luma, ptrdiff_t stride, int32_t width, int32_t rows);

// A 'JPG ' or 'XJPG' frame: decode with the instance's decoder, convert into
// the destination (`placed` when the caller has checked it for this frame,
// else checked here). ICERR_OK once the destination holds the frame. A frame
// that arrives while another frame of the same instance is inside is dropped
// (ICERR_ERROR, nothing written); frames of different instances decode at
// the same time.
LRESULT jpegFrame(const CodecInstance* instance, const BITMAPINFOHEADER* source,
                  const uint8_t* sourceBits, const BITMAPINFOHEADER* destination,
                  uint8_t* destinationBits, int32_t x, int32_t y,
                  const convert::CheckedDestination* placed);

// The latest frame's report (frame_report.h); false while a frame is inside.
bool readFrameReport(const CodecInstance& instance, KvFrameReport& report);

} // namespace kv::driver
