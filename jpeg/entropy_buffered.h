#pragma once
// The buffered block decoder: block entropy decoding with a 64-bit bit buffer refilled several bytes
// at a time, 11-bit lookahead tables, and coefficient value and sign taken with
// the code. It gives exactly what the bit-serial decoder of entropy_decoder.h
// gives (coefficients, DC predictor, reader position, success or failure):
// it runs only over bytes that lie before the next marker, and a block it
// cannot finish (near a marker or the end of the data, on a code it cannot
// decode, on a run past the block's end) the bit-serial decoder decodes
// again from the block's start.

#include <cstdint>

#include "jpeg/decoder_record.h"

namespace kv::jpeg {

// The two coefficient forms a block is decoded into: 32-bit on the
// reference path, 16-bit on the fast one.
struct Coefficients32 {
    int32_t* block; // 64 entries, the DC value whole
};
struct Coefficients16 {
    int16_t* block; // 64 entries, the low 16 bits of each value
    // Coefficients stored outside the top-left 4 x 4 corner, or dcOnlyBlock
    // when the block's first AC code is its end: every sample is then the
    // same, and the block output fills it (block_output.h).
    int32_t outsideCount;
};
constexpr int32_t dcOnlyBlock = -1;

// Decodes one block: the DC difference into d.dcPredictor, stored as entry 0,
// then entries 1 to 63 (and, in the 16-bit form, the outside count). decoded
// when the block is complete; otherwise why it failed: the data ran out
// (cutShort, or scanCut when the frame ends with EOI), a code matched
// nothing or a run passed the block's end (badHuffmanCode), or a marker
// inside the block brought a header the decoder refuses (that refusal).
DecodeOutcome decodeBlock(JpegDecoder& d, Coefficients32& out, const DcHuffmanTable& dcTable,
                          const AcHuffmanTable& acTable);
DecodeOutcome decodeBlock(JpegDecoder& d, Coefficients16& out, const DcHuffmanTable& dcTable,
                          const AcHuffmanTable& acTable);

// The same as decodeBlock for the 16-bit form when the block can be decoded
// entirely within the open buffer (see below): then true, and the block is
// complete. Otherwise false, with no effect but on out.block's entries, and
// decodeBlock takes the block. Lets the caller decode a block ahead while the
// one before it is not yet transformed: nothing this does can meet a marker.
bool decodeBlockInBuffer(JpegDecoder& d, Coefficients16& out, const DcHuffmanTable& dcTable,
                         const AcHuffmanTable& acTable);

// A block that ends in the buffered decoder leaves the bit buffer open for the
// next block, and the stream reader behind it. Gives the reader its position
// (what the bit-serial decoder would have left); call it before anything
// other than decodeBlock uses the reader.
void syncBufferedEntropy(JpegDecoder& d);

// Forgets what is known about the current frame's data, the open buffer
// included; decodeFrame calls it when a frame starts.
void resetBufferedEntropy(JpegDecoder& d);

} // namespace kv::jpeg
