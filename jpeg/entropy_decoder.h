#pragma once
// Huffman decoding of symbols and of one 8 x 8 block's coefficients
// (T.81 F.2.2), bit-serially with the decode tables of huffman_tables.h.

#include <cstdint>

#include "jpeg/records.h"

// Running DC value of the scan component being decoded.
extern int32_t dcPredictor;

// The next symbol of `table`; on a code that matches nothing within 16 bits:
// resynchronise, decodeStatus = statusHuffmanMismatch, result 0.
int32_t decodeSymbol(const HuffmanTable& table);
// Decodes one DC difference into dcPredictor and returns the new value.
int32_t decodeDc(const HuffmanTable& dcTable);
// Fills entries 1 to 63 of a 32-bit block (natural order); entry 0 is the
// caller's. Returns 0 on success, 64 or more when the block fails.
int32_t decodeAcReference(int32_t* block, const HuffmanTable& acTable);

// Coefficients stored into the current fast block outside its top-left
// 4 x 4 corner (natural index z with (z & 7) >= 4 or z >= 32).
extern int32_t outsideCount;
// The same for a 16-bit block; on success returns outsideCount (0 to 48),
// which tells the frame decoder whether the corner transform will do.
int32_t decodeAcFast(int16_t* block, const HuffmanTable& acTable);

// T.81 Figure F.12: the value of the s received bits v of category s.
int32_t extendValue(int32_t v, int32_t s);
