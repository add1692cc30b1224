#pragma once
// The compressed data source: one frame's bytes read forwards in place, as
// bytes, big-endian words and entropy-coded bytes.
//
// The two positions just after the data read as an EOI marker (0xFF 0xD9), so
// that a scan cut short meets the end of the image; every later position reads
// as 0, and a word that reaches past the data reads as 0: nothing outside the
// frame is ever touched.
//
// The reader acts on nothing it reads. A marker met inside entropy-coded data
// is recorded in markerMet for the decoder to handle (entropy_decoder.h);
// while blocks are skipped the entropy byte source feeds zero bits.

#include <cstdint>

namespace kv::jpeg {

struct StreamReader {
    const uint8_t* data;
    int32_t size;
    int32_t position;       // next byte to read; may pass size
    uint32_t bitBuffer;     // latest entropy bytes, the newest in the low 8 bits
    int32_t bitIndex;       // next bit to take from bitBuffer, -1 when empty
    int32_t skipBlocks;     // blocks are skipped after a resynchronisation: entropy bytes read as 0
    int32_t restartsActive; // the frame uses restart intervals: markers in the data are not reported
    int32_t markerMet;      // code of a marker met in entropy-coded data and not yet handled, else 0
};

// Starts reading a new frame: position 0, the bit reader cleared, no flag set.
void setSource(StreamReader& r, const uint8_t* data, int32_t size);

int32_t nextByte(StreamReader& r);
int32_t nextWord(StreamReader& r);
// The marker code at position (0 if the word there is not a marker), without
// moving position.
int32_t peekMarkerCode(const StreamReader& r);

// The next byte of entropy-coded data: drops the zero of a stuffed 0xFF 0x00;
// of a marker 0xFF m returns m and, unless restart intervals are in force,
// records it in markerMet. Returns 0 without reading while blocks are skipped.
int32_t nextEntropyByte(StreamReader& r);

// Clears the bit reader: a partly used or a pushed-back byte is dropped.
inline void resetBits(StreamReader& r)
{
    r.bitBuffer = 0;
    r.bitIndex = -1;
}
// Puts a whole byte back: the next bit comes from it, and the next marker read
// takes it as its first byte. bitIndex 7 always means such a byte.
inline void pushBackByte(StreamReader& r, int32_t byte)
{
    r.bitBuffer = uint32_t(byte) & 0xFF;
    r.bitIndex = 7;
}

} // namespace kv::jpeg
