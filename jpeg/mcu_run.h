#pragma once
// The MCU-run decoder of interleaved 4:2:0 scans: whole MCUs (four Y
// blocks, then Cb and Cr) decoded in one function with the bit buffer and
// the DC predictors held in locals from MCU to MCU, transformed into the
// planes, and only the coefficients stored cleared again. It decodes exactly
// what the block path (entropy_buffered.h, then block_output.h) decodes: it
// reads only bytes before the next marker, decodes the last bits before it
// only where a code and its magnitude bits lie wholly within them, and an
// MCU it cannot finish (a code that may reach past those bits, one that
// decodes to nothing, a run past a block's end, a DC category above 15) it
// leaves as it found it, the buffer open at the MCU's start, for the block
// path to decode again.

#include <cstdint>

#include "jpeg/decoder_record.h"

namespace kv::jpeg {

// Decodes up to `count` MCUs of the current scan from d.state.mcuCount on,
// when it is an interleaved scan of three distinct components sampled 2 x 2,
// 1 x 1, 1 x 1 and blocks go through the buffered decoder, on either path
// (the blocks are the same JPEG coefficients; each path transforms them its
// own way). The caller asks for no MCU past the next restart boundary, and
// counts the MCUs. Returns how many it decoded and wrote: fewer
// than `count` when it stopped before an MCU, 0 when it does not take the
// scan there.
int32_t decodeMcuRun420(JpegDecoder& d, int32_t count);

} // namespace kv::jpeg
