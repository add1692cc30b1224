#pragma once
// Parsers of the marker segments the decoder uses (SOF0, SOS, DQT, DHT, DRI, DNL)
// and the plane geometry derived from the frame header.
//
// A header beyond the decoder's limits is not stored: the parser notes why
// (refuseFrame, decode_state.h), and the frame fails with that outcome before
// another block is written. So the records always hold a geometry that fits
// the output buffer.

#include <cstdint>

#include "jpeg/decoder_record.h"

namespace kv::jpeg {

void parseFrameHeader(JpegDecoder& d);
void parseScanHeader(JpegDecoder& d);
void parseQuantTables(JpegDecoder& d);
void parseRestartInterval(JpegDecoder& d);
void parseLineCount(JpegDecoder& d);
// DHT: every table is read and checked, then taken as the own tables' mode
// says (own_huffman.h). A malformed segment refuses the frame only when the
// tables are to be used (badTables). The reader moves on by the length field.
void parseHuffmanTables(JpegDecoder& d);
// Skips a segment by its length field, whatever that says.
void skipSegment(JpegDecoder& d);

// Derives component sizes, plane offsets and MCU counts from the sampling
// factors, width and height. Returns the sum of the plane sizes, which may
// exceed the output buffer (the caller decides).
int64_t computeFrameGeometry(FrameHeader& frame);

} // namespace kv::jpeg
