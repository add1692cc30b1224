#pragma once
// Parsers of the marker segments the decoder uses (SOF0, SOS, DQT, DRI, DNL)
// and the plane geometry derived from the frame header.
//
// A header beyond the decoder's limits is not stored: it sets
// d.state.headerRefused, and the frame fails before another block is
// written. So the records always hold a geometry that fits the output buffer.

#include <cstdint>

#include "jpeg/decoder_record.h"

void parseFrameHeader(JpegDecoder& d);
void parseScanHeader(JpegDecoder& d);
void parseQuantTables(JpegDecoder& d);
void parseRestartInterval(JpegDecoder& d);
void parseLineCount(JpegDecoder& d);
// Skips a segment by its length field, whatever that says.
void skipSegment(JpegDecoder& d);

// Derives component sizes, plane offsets and MCU counts from the sampling
// factors, width and height. Returns the sum of the plane sizes, which may
// exceed the output buffer (the caller decides).
int64_t computeFrameGeometry(FrameHeader& frame);
