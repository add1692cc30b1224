#pragma once

#include <atomic>
#include <cstdint>

#include "codec_instance.h"

constexpr int32_t cifRows = 288;

// The decoder's output: the last decoded frame, planes Y, Cb, Cr.
extern uint8_t frameBuffer[];
// 1 while a frame is inside the JPEG path; a second caller drops its frame.
extern std::atomic<uint32_t> decodeBusy;
extern int32_t decodedSizeSlot;

// Rebuilds the fixed set of luma rows of a 352-wide frame (those with both
// neighbours inside the plane) as the average of their neighbours.
void fillCifRows(const BITMAPINFOHEADER* source, uint8_t* planar);

// A 'JPG ' or 'XJPG' frame: decode into frameBuffer, convert into the
// destination. ICERR_OK once the destination holds the frame.
LRESULT jpegFrame(const CodecInstance* instance, const BITMAPINFOHEADER* source,
                  const uint8_t* sourceBits, const BITMAPINFOHEADER* destination,
                  uint8_t* destinationBits, int32_t x, int32_t y);
