#pragma once
// Huffman decoding of bits, symbols and one 8 x 8 block's coefficients
// (T.81 F.2.2), bit-serially with the decode tables of huffman_tables.h.
//
// The bits come from the decoder's stream reader. A marker the reader reports
// inside the entropy-coded data is acted on (markers.h) before its byte goes
// into the bit buffer, and the data goes on after the markers it brought.

#include <cstdint>

#include "jpeg/decoder_record.h"
#include "jpeg/extend.h"

namespace kv::jpeg {

// The next bit (0 or 1), most significant bit of each byte first.
int32_t readBit(JpegDecoder& d);
// The next n bits (1 to 16), the first read the most significant.
int32_t receive(JpegDecoder& d, int32_t n);

// The next symbol of `table`; on a code that matches nothing within 16 bits:
// resynchronise, decodeStatus = statusHuffmanMismatch, result 0.
int32_t decodeSymbol(JpegDecoder& d, const HuffmanTable& table);
// Decodes one DC difference into d.dcPredictor and returns the new value.
int32_t decodeDc(JpegDecoder& d, const HuffmanTable& dcTable);
// Fills entries 1 to 63 of a 32-bit block (natural order); entry 0 is the
// caller's. Returns 0 on success, 64 or more when the block fails.
int32_t decodeAc32(JpegDecoder& d, int32_t* block, const HuffmanTable& acTable);

// The same for a 16-bit block; counts in d.outsideCount the coefficients
// stored outside the top-left 4 x 4 corner (natural index z with (z & 7) >= 4
// or z >= 32) and on success returns that count (0 to 48), which tells the
// frame decoder whether the corner transform will do.
int32_t decodeAc16(JpegDecoder& d, int16_t* block, const HuffmanTable& acTable);

} // namespace kv::jpeg
