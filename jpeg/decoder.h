#pragma once
// The JPEG frame decoder's entry points: one baseline frame in, planar samples
// out, plus the process-wide lifetime of the decoder's records and tables.

#include <cstdint>

#include "jpeg/records.h"

// Capacity of the output buffer: 640 x 480 at 4:2:0.
constexpr uint32_t frameBufferSize = 460800;

// Written by the driver at every open: 1 selects the packed 16-bit path (16-bit
// quantisation tables and blocks, the fast IDCTs), 0 the reference one. The
// form of a quantisation table is the one selected when its DQT segment is
// read.
extern int32_t decoderUseFastPath;

// How many values at a time the transforms may compute: 0 plain code, 1 the
// 128-bit packed instructions, 2 the 256-bit ones. Written with
// decoderUseFastPath; each path's results are the same at every level (the
// reference IDCT's packed forms included).
extern int32_t decoderVectorLevel;

// Allocates the three records and builds the built-in Huffman tables.
// Returns 1 on success, 0 when an allocation failed (what was obtained is
// released again). Calling it while the decoder exists changes nothing.
int createDecoder();

// Frees every table and the three records. Safe to call when nothing exists.
void releaseDecoder();

// Decodes one frame of `size` bytes into `output` (frameBufferSize bytes).
// Returns 1 and stores the decoded size on success, 0 on failure. The frame is
// decoded with the built-in Huffman tables; only when that fails, and the
// frame's DHT segments (all well formed) define a table unlike the built-in
// one of its slot, is it decoded again with its own tables (own_huffman.h).
int decodeFrame(const uint8_t* data, uint32_t size, uint8_t* output, int32_t* decodedSizeOut);

// The process-wide frame header (null while the decoder does not exist), so
// that the caller can check the layout of a decoded frame.
const FrameHeader* currentFrameHeader();

// Test seam: the next `successes` allocations of the decoder succeed, every
// later one fails; -1 turns failures off again.
void decoderFailAllocationAfter(int successes);
