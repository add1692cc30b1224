#pragma once
// The compressed data source: one frame's bytes read forwards in place, as
// bytes, big-endian words and entropy-coded bits.
//
// The two positions just after the data read as an EOI marker (0xFF 0xD9), so
// that a scan cut short meets the end of the image; every later position reads
// as 0, and a word that reaches past the data reads as 0: nothing outside the
// frame is ever touched.

#include <cstdint>

struct StreamReader {
    const uint8_t* data;
    int32_t size;
    int32_t position;     // next byte to read; may pass size
    uint32_t bitBuffer;   // latest entropy bytes, the newest in the low 8 bits
    int32_t bitIndex;     // next bit to take from bitBuffer, -1 when empty
};

extern StreamReader streamReader;

// Starts reading a new frame and clears the bit reader.
void setSource(const uint8_t* data, int32_t size);

int32_t nextByte();
int32_t nextWord();
// The marker code at position (0 if the word there is not a marker), without
// moving position.
int32_t peekMarkerCode();

// Entropy-coded data: drops the zero of a stuffed 0xFF 0x00 and hands a
// marker met inside the data to the marker parser (unless restart intervals
// are in force). Returns 0 without reading while blocks are skipped.
int32_t nextEntropyByte();
int32_t readBit();
// The next n bits (1 to 16), the first read the most significant.
int32_t receive(int32_t n);

// Clears the bit reader: a partly used or a pushed-back byte is dropped.
void resetBits();
// Puts a whole byte back: the next bit comes from it, and the next marker read
// takes it as its first byte. bitIndex 7 always means such a byte.
void pushBackByte(int32_t byte);
