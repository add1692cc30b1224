#pragma once
// The decoder's three records: the frame header with the plane geometry
// derived from it, the scan header with the DC predictors, and the tables by
// id. Each decoder (decoder_record.h) holds one of each; they keep their
// contents from frame to frame.

#include <cstdint>

namespace kv::jpeg {

// Arrays "by id" are indexed by the component identifier itself (0 to 3).
constexpr int32_t maxComponentId = 3;
constexpr int32_t componentIdCount = 4;
constexpr int32_t scanSlotCount = 16;
constexpr int32_t tableIdCount = 16;

struct FrameHeader {
    int32_t planeOffset[componentIdCount];   // by id: offset of the plane in the output
    int32_t precision;                       // P
    int32_t height;                          // Y (0 while a DNL segment is to supply it)
    int32_t width;                           // X
    int32_t restartInterval;                 // Ri of the latest DRI, 0 for none
    int32_t componentCount;                  // Nf
    int32_t componentIds[componentIdCount];  // Ci in frame order
    int32_t hSampling[componentIdCount];     // by id: H (0: not in the frame)
    int32_t vSampling[componentIdCount];     // by id: V
    int32_t quantSelector[componentIdCount]; // by id: Tq
    int32_t compWidth[componentIdCount];     // by id: plane width, also its row stride
    int32_t compHeight[componentIdCount];    // by id: plane height
    int32_t vMax;
    int32_t hMax;
    int32_t mcusPerRow; // MCU counts of an interleaved scan
    int32_t mcuRows;
};

struct ScanHeader {
    int32_t scanComponentCount; // Ns
    int32_t Ss;
    int32_t Se;
    int32_t Ah;
    int32_t Al;
    int32_t dcPredictors[scanSlotCount]; // by scan position
    int32_t mcusPerRow;                  // MCU counts of this scan
    int32_t mcuRows;
    int32_t scanIds[scanSlotCount];         // Cs in scan order
    int32_t acTableSelector[scanSlotCount]; // Ta
    int32_t dcTableSelector[scanSlotCount]; // Td
};

struct HuffmanSpec;
struct HuffmanDecodeTable;
struct HuffmanLookahead;
struct AcLookahead;

// One Huffman table: its definition (BITS, HUFFVAL) and its decode table,
// what the bit-serial decoder reads; with the buffered decoder's lookahead
// table, of the class's own shape (huffman_lookahead.h), in DcHuffmanTable
// and AcHuffmanTable (null: the bit-serial decoder takes every block of it).
// All are read only while frames are decoded; by default they are the
// shared built-in tables (huffman_tables.h).
struct HuffmanTable {
    const HuffmanSpec* definition;
    const HuffmanDecodeTable* decode;
};
struct DcHuffmanTable : HuffmanTable {
    const HuffmanLookahead* lookahead;
};
struct AcHuffmanTable : HuffmanTable {
    const AcLookahead* lookahead;
};

// A quantisation table of the reference path: its 64 steps in natural order,
// and the same steps laid out as the transforms on 16-bit operands take them
// (x86/idct_reference_madd.h), so that no block pays for the layout. Only
// prepareReferenceQuant (idct_reference.h) writes the layout, from the steps,
// and it runs wherever steps are written, so the two always agree.
struct ReferenceQuant {
    int32_t steps[64];
    // 1: every step lies in 0..32767, and the layout below holds them; 0:
    // the 16-bit form cannot take the table, and the layout is zero.
    int32_t narrow;
    // The steps as 16-bit values, row v at 8v (natural order).
    alignas(16) int16_t rows[64];
    // Rows 0 and 4 interleaved (step of row 0, step of row 4, column by
    // column) for the products of (f0 + f4), columns 0-3 then 4-7; and with
    // row 4 negated for (f0 - f4).
    alignas(16) int16_t evenSum[16];
    alignas(16) int16_t evenDifference[16];
};

// A quantisation table exists in a form once a DQT segment read on that
// form's path named its id: its pointer then leads to the storage of that id.
struct TableSet {
    int16_t* fastQuant[tableIdCount];             // by Tq; the packed path's form
    ReferenceQuant* referenceQuant[tableIdCount]; // by Tq
    AcHuffmanTable acTables[tableIdCount];
    DcHuffmanTable dcTables[tableIdCount];
    alignas(16) int16_t fastQuantSteps[tableIdCount][64];
    ReferenceQuant referenceQuantTables[tableIdCount];
};

// Zigzag position k -> natural (row-major) index, T.81 Figure A.6.
inline constexpr uint8_t naturalOrder[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

} // namespace kv::jpeg
