#pragma once
// What became of a frame: decoded, or the first reason it was not. Every
// step of the decoder (decodeFrame, the scan, the MCU, the block, the marker
// runs) answers with one; `decoded` means "done, go on". The host library
// reports it to the tools (driver/frame_report.h), so the values stay as
// numbered.

#include <cstdint>

namespace kv::jpeg {

enum class DecodeOutcome : int32_t {
    decoded = 0,
    notJpeg = 1,         // the data does not begin with a marker
    notBaseline = 2,     // a frame header other than SOF0 (FrameFacts::marker)
    precision = 3,       // SOF0 with samples of other than 8 bits
    components = 4,      // no component or more than four, an id above 3 or
                         // given twice, or a table id above 15
    sampling = 5,        // a sampling factor of 0 or above 4
    tooLarge = 6,        // planes beyond the frame buffer, or no columns
    scanHeader = 7,      // a scan of components or tables the frame does not have
    ownTables = 8,       // the frame brings Huffman tables of its own: the pass
                         // with the built-in ones stops (never a frame's answer
                         // unless every pass failed so)
    badTables = 9,       // a malformed DHT segment among the tables decoded with
    cutInHeaders = 10,   // the data ends before its first scan
    cutShort = 11,       // the data ends inside a scan, or after one without EOI
    scanCut = 12,        // the scan's data ends at the frame's EOI before its last MCU
    badHuffmanCode = 13, // a code that matches nothing, or a run past the block's end
    markerError = 14,    // a broken marker
    noMarker = 15,       // data, not a marker, where markers must stand
    // The codec's frame path adds these; decodeFrame never answers them.
    notPlanar420 = 16, // decoded, but not three components sampled 4:2:0
    otherSize = 17,    // decoded, but not the size of the source bitmap
    notTaken = 18,     // the path took no frame (busy, not loaded, no bits)
};

// What the frame's latest frame header said, as far as it was read, so that
// a refusal can be put in words. Reset at the start of every frame.
struct FrameFacts {
    int32_t marker; // SOFn code, 0 while the frame has none
    int32_t precision;
    int32_t width;
    int32_t height;
    int32_t componentCount; // Nf as the header gives it
    int32_t hSampling[4];   // of the first four components, in frame order
    int32_t vSampling[4];
    int32_t ownTables; // a well-formed DHT segment brought a table unlike the built-in one
};

} // namespace kv::jpeg
