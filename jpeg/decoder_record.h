#pragma once
// One decoder: everything a decode reads or writes, but the frame's bytes and
// the read-only built-in tables, lives in this record, and every function of
// the decoder receives it. Records of different decoders share nothing
// writable, so frames on different decoders decode at the same time.
//
// The record is plain data: set it up with initDecoder (decoder.h) on memory
// of any contents, and do not copy it: the quantisation table pointers of
// `tables` and `frameStart` lead into its own storage once a DQT segment has
// been read, and the frame's own Huffman tables (own_huffman.h) point into
// themselves once built.

#include <cstdint>

#include "jpeg/bit_buffer.h"
#include "jpeg/decode_state.h"
#include "jpeg/kernels.h"
#include "jpeg/own_huffman.h"
#include "jpeg/records.h"
#include "jpeg/stream_reader.h"

namespace kv::jpeg {

// Capacity of a decoder's frame buffer: 640 x 480 at 4:2:0.
constexpr uint32_t frameBufferSize = 460800;

// What the buffered block decoder keeps between blocks (entropy_buffered.h).
struct BufferedEntropyState {
    // The buffer left open by the last block that ended in the buffered decoder:
    // the reader has not been given its position yet.
    BitBuffer buffer;
    int32_t open;
    // The open buffer reads the stretch of the data staged from staging.from;
    // where that stretch does not end at the next marker or the end of the
    // data, the buffer moves on to the next stretch, between blocks, once its
    // `next` has passed advanceAt.
    uintptr_t advanceAt;
    // Bytes of the data per staged stretch (1 to stagingCapacity): set by
    // initDecoder, shortened only by tests (decoder_testing.h).
    int32_t stretchBytes;
    Staging staging;
};

// What a frame's decode changes and the next frame starts from, as it stood
// when the frame's first pass began, so that a second pass with the frame's
// own Huffman tables starts from the same state. The small records are
// copied at the start of every frame; a quantisation table only when a DQT
// segment first overwrites it during the frame (segments.cpp), which leaves
// frames without DQT segments nothing to copy.
struct FrameStartState {
    FrameHeader frame;
    ScanHeader scan;
    int32_t dcPredictor;
    int32_t outsideCount;
    uint32_t keptQuant; // bit t: fast form of table t kept; bit 16 + t: its reference form
    int16_t* fastQuant[tableIdCount];
    ReferenceQuant* referenceQuant[tableIdCount];
    alignas(16) int16_t fastQuantSteps[tableIdCount][64];
    ReferenceQuant referenceQuantTables[tableIdCount]; // steps and layout, as they were
};

struct JpegDecoder {
    StreamReader reader;
    DecodeState state;
    FrameHeader frame;
    ScanHeader scan;
    int32_t dcPredictor;  // running DC value of the scan component being decoded
    int32_t outsideCount; // of the last 16-bit block the bit-serial decoder finished
    BufferedEntropyState bufferedEntropy;
    DecoderKernels kernels;
    // 1: blocks go through the buffered block decoder; 0: bit-serially
    // throughout, the decoder's definition (set through decoder_testing.h).
    int32_t useBufferedEntropy;
    // 1: interleaved 4:2:0 scans go MCU by MCU through the MCU-run decoder
    // (mcu_run.h) where it can take them; 0: block by block throughout (set
    // through decoder_testing.h).
    int32_t useMcuRuns;
    uint8_t* frameBuffer; // frameBufferSize bytes: the planes of the latest frame
    int32_t referenceBlock[64];
    alignas(16) int16_t block16[64];
    // The next block of the same block row, decoded ahead so that both go
    // through the two-block transform together.
    alignas(16) int16_t block16Ahead[64];
    // The six blocks of a 4:2:0 MCU for the MCU-run decoder (four Y, Cb,
    // Cr): all zero between MCUs, as it clears what it stored.
    alignas(32) int16_t mcuBlocks[6][64];
    uint8_t edgeBlock[64]; // a block on a plane's right or bottom edge
    TableSet tables;
    OwnHuffmanTables ownHuffman; // the frame's own Huffman tables (own_huffman.h)
    FrameStartState frameStart;
    FrameFacts facts; // the latest frame's header, for its outcome's reason
};

} // namespace kv::jpeg
