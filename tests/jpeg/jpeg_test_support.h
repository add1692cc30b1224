#pragma once
// Shared helpers of the decoder tests: synthetic images, baseline 4:2:0
// encoding with libjpeg (standard Annex K tables), libjpeg-turbo's planes as
// the oracle, guarded output buffers and small stream editing tools.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jpeg/decoder.h"
#include "jpeg/decoder_testing.h"

using Bytes = std::vector<uint8_t>;

enum class Pattern { gradient, noise, edges, flat, photo };
const char* patternName(Pattern p);

struct Image {
    int width;
    int height;
    Bytes rgb; // 3 bytes a pixel, rows top to bottom
};
Image makeImage(Pattern pattern, int width, int height, uint32_t seed = 1);

struct EncodeSettings {
    int quality = 75;
    int restartMcus = 0;        // restart interval in MCUs (0: none)
    int restartRows = 0;        // restart interval in MCU rows (0: none)
    bool huffmanTables = true;  // false: no DHT segment (abbreviated tables)
    bool separateScans = false; // three single-component scans
};
// Baseline, 4:2:0, standard Huffman tables, no optimised coding.
Bytes encodeJpeg(const Image& image, const EncodeSettings& settings);

// The oracle corpus: every size (640 x 480 down to 17 x 9) meets every
// pattern, with qualities, restart intervals, DHT segments and scans varied.
struct OracleCase {
    Pattern pattern;
    int width;
    int height;
    EncodeSettings settings;
};
std::vector<OracleCase> oracleCases();
std::string caseName(const OracleCase& c);
// The image a case encodes.
Image oracleImage(const OracleCase& c);

// The same coefficients coded again (libjpeg's lossless transcode, restart
// interval kept): with the standard tables when `optimize` is false, with
// tables made for the frame otherwise; with `tablesFrom` given, slot
// `fromSlot`'s tables are that frame's and the other slot's the standard
// ones. In one interleaved scan, or with `separateScans` in one scan per
// component. Empty when libjpeg refuses a frame.
Bytes transcodeTables(const Bytes& jpeg, bool optimize, const Bytes& tablesFrom = {}, int fromSlot = 0,
                      bool separateScans = false);

// Frames coded with tables of their own, by the encoders users meet, run as
// programs in a scratch directory (empty when a program fails):
// cjpeg -optimize, baseline 4:2:0, with a restart interval of `restartMcus`
// MCUs when non-zero;
Bytes cjpegOptimized(const Image& image, int quality, int restartMcus = 0);
// FFmpeg's MJPEG encoder at its defaults (Huffman tables made per frame) on
// 4:2:0 full-range input, at a fixed quantiser scale when `qscale` > 0.
Bytes ffmpegMjpeg(const Image& image, int qscale = 0);

// Frames with tables of their own, made once per process: cjpeg -optimize
// (with and without a restart interval) and FFmpeg's MJPEG encoder (at its
// default and at a fine quantiser) at 640x480, 352x288, 320x240 and 321x241,
// over varied pictures.
struct NamedFrame {
    std::string name;
    int width;
    int height;
    Bytes jpeg;
};
const std::vector<NamedFrame>& ownTableFrames();

// Planes packed with no padding: Y w x h, then Cb, Cr ceil(w/2) x ceil(h/2).
struct Planes {
    int width = 0;
    int height = 0;
    Bytes y, cb, cr;
};
// libjpeg-turbo's planes with the accurate integer IDCT, cropped to the image.
bool referencePlanes(const Bytes& jpeg, Planes& out);
// The planes of a 4:2:0 frame in the decoder's output layout.
Planes planesFromOutput(const uint8_t* output, int width, int height);

// The decoder's output buffer with guard bytes on both sides, pre-filled with
// a pattern so that untouched areas can be recognised.
struct GuardedOutput {
    static constexpr size_t guard = 4096;
    static constexpr uint8_t fill = 0x5A;
    Bytes bytes;
    GuardedOutput();
    uint8_t* data() { return bytes.data() + guard; }
    bool guardsIntact() const;
    bool untouched() const; // every byte still holds the fill pattern
};

// Marker segments of a stream up to and including the first SOS.
struct Segment {
    int code;
    size_t offset; // of the 0xFF
    size_t length; // the length field (0 for bare markers)
};
std::vector<Segment> listSegments(const Bytes& jpeg);
// Offset of the first segment with this code; fails the test if absent.
size_t segmentOffset(const Bytes& jpeg, int code);

// Writes entropy-coded bits MSB first, stuffing a zero after each 0xFF and
// padding the last byte with 1-bits.
struct BitWriter {
    Bytes bytes;
    uint32_t accumulator = 0;
    int count = 0;
    void put(uint32_t bits, int length);
    void putString(const char* bits); // e.g. "1010 0011" (spaces ignored)
    Bytes finish();
};

// The widest instruction level (a VectorLevel) this processor and system
// run: 1 (128-bit lanes), 2 with AVX2, 3 with AVX-512 (F, BW, DQ, VL).
// On x86 only.
int32_t highestVectorLevel();

// A decoder record on the heap, set up as an instance's is: on the path
// `fast` at `vectorLevel`, decoding into `frameBuffer` (may be null: then
// decodeInto gives the buffer).
std::unique_ptr<kv::jpeg::JpegDecoder> makeDecoder(int fast = 0, int vectorLevel = 0,
                                                   uint8_t* frameBuffer = nullptr);

// Decodes one frame with `d` into `output` (frameBufferSize bytes);
// `decodedSize`, when given, takes the planes' size of a decoded frame and is
// left as it was otherwise.
kv::jpeg::DecodeOutcome decodeInto(kv::jpeg::JpegDecoder& d, const Bytes& jpeg, uint8_t* output,
                                   int32_t* decodedSize = nullptr,
                                   kv::convert::PlanarImage* image = nullptr);

// Outcomes print as their numbers (decode_outcome.h); in the enumeration's
// namespace, where the test framework looks for the printer.
namespace kv::jpeg {
inline void PrintTo(DecodeOutcome outcome, std::ostream* os)
{
    *os << "DecodeOutcome " << int32_t(outcome);
}
} // namespace kv::jpeg

// A fresh decoder for each test, on the reference path at the plain level.
class DecoderTest : public ::testing::Test {
protected:
    std::unique_ptr<kv::jpeg::JpegDecoder> decoder = makeDecoder();
    kv::jpeg::JpegDecoder& d = *decoder;
};
