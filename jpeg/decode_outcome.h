#pragma once
// What became of a frame: decoded, or the first reason it was not. Every
// step of the decoder (decodeFrame, the scan, the MCU, the block, the marker
// runs) answers with one; `decoded` means "done, go on".
//
// One line per outcome: its name; its number (the host library reports it to
// the tools, driver/frame_report.h, so the numbers stay); whether it lasts
// (a refusal an encoder makes for every frame it writes: the coding
// process, the precision, the components, the sampling; not damage or a
// cut); its words for a user. A name in braces stands for a fact of the
// frame's header, put in words by driver/outcome_words.cpp;
// {fact|words}: the fact's words, or these where the fact has none.
// The frame path's own outcomes are the driver's (driver/frame_outcome.h).

#include <cstdint>

#define KV_DECODE_OUTCOMES(X)                                                                      \
    X(decoded, 0, false, "decoded")                                                                \
    /* The data does not begin with a marker. */                                                   \
    X(notJpeg, 1, false, "not a JPEG frame (it does not start with a start-of-image marker)")      \
    /* A frame header other than SOF0 (FrameFacts::marker). */                                     \
    X(notBaseline, 2, true, "{process}")                                                           \
    X(precision, 3, true, "{precision}-bit samples; the codec decodes 8-bit baseline frames only") \
    /* No component or more than four, an id above 3 or given twice, or a table id above 15. */    \
    X(components, 4, true,                                                                         \
      "{components|component identifiers or tables beyond the codec's in its frame header}")       \
    /* A sampling factor of 0 or above 4. */                                                       \
    X(sampling, 5, true, "{layout}")                                                               \
    /* Planes beyond the frame buffer, or no columns. */                                           \
    X(tooLarge, 6, false, "larger than the codec's frame buffer ({frameBuffer} at 4:2:0)")         \
    /* A scan of components or tables the frame does not have, or no frame header. */              \
    X(scanHeader, 7, false,                                                                        \
      "{noFrameHeader|a scan of components or tables its frame header does not have}")             \
    /* The frame brings Huffman tables of its own: the pass with the built-in ones stops */        \
    /* (never a frame's answer unless every pass failed so). */                                    \
    X(ownTables, 8, false, "damaged entropy-coded data{ownTables}")                                \
    /* A malformed DHT segment among the tables decoded with. */                                   \
    X(badTables, 9, false, "Huffman tables of its own that are malformed")                         \
    X(cutInHeaders, 10, false, "cut short (it ends inside its headers)")                           \
    /* The data ends inside a scan, or after one without EOI. */                                   \
    X(cutShort, 11, false, "cut short (no end-of-image marker)")                                   \
    /* The scan's data ends at the frame's EOI before its last MCU. */                             \
    X(scanCut, 12, false, "damaged entropy-coded data{ownTables}")                                 \
    /* A code that matches nothing, or a run past the block's end. */                              \
    X(badHuffmanCode, 13, false, "damaged entropy-coded data{ownTables}")                          \
    X(markerError, 14, false, "damaged entropy-coded data{ownTables}")                             \
    /* Data, not a marker, where markers must stand. */                                            \
    X(noMarker, 15, false, "damaged entropy-coded data{ownTables}")                                \
    /* No frame was taken: no frame buffer or no data here; on the frame path, the path */         \
    /* did not hand the frame to the decoder (busy, not loaded, no bits). */                       \
    X(notTaken, 18, false, "not taken by the codec")

namespace kv::jpeg {

enum class DecodeOutcome : int32_t {
#define KV_OUTCOME_ENUMERATOR(name, number, lasts, words) name = number,
    KV_DECODE_OUTCOMES(KV_OUTCOME_ENUMERATOR)
#undef KV_OUTCOME_ENUMERATOR
};

// An outcome's line of the table (the frame path's lines have the same form).
struct OutcomeWords {
    int32_t number;
    bool lasts;
    const char* words;
};
inline constexpr OutcomeWords decodeOutcomeWords[] = {
#define KV_OUTCOME_WORDS(name, number, lasts, words) {number, lasts, words},
    KV_DECODE_OUTCOMES(KV_OUTCOME_WORDS)
#undef KV_OUTCOME_WORDS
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
