#pragma once
// The frame path's own outcomes: a frame the decoder decoded that the path
// still does not convert. In the form of the decoder's table
// (jpeg/decode_outcome.h), numbered after its outcomes: the host library
// reports either kind in one number (driver/frame_report.h).

#include <cstdint>

#include "jpeg/decode_outcome.h"

namespace kv::driver {

#define KV_FRAME_PATH_OUTCOMES(X)                          \
    /* Decoded, but not three components sampled 4:2:0. */ \
    X(notPlanar420, 16, true, "{layout}")                  \
    /* Decoded, but not the size of the source bitmap. */  \
    X(otherSize, 17, false, "sized {size}, not the stream's {streamSize}")

enum class FramePathOutcome : int32_t {
#define KV_OUTCOME_ENUMERATOR(name, number, lasts, words) name = number,
    KV_FRAME_PATH_OUTCOMES(KV_OUTCOME_ENUMERATOR)
#undef KV_OUTCOME_ENUMERATOR
};

inline constexpr jpeg::OutcomeWords framePathOutcomeWords[] = {
#define KV_OUTCOME_WORDS(name, number, lasts, words) {number, lasts, words},
    KV_FRAME_PATH_OUTCOMES(KV_OUTCOME_WORDS)
#undef KV_OUTCOME_WORDS
};

// One number space: no outcome of the frame path has a number of the
// decoder's.
constexpr bool numbersApart()
{
    for (const jpeg::OutcomeWords& path : framePathOutcomeWords)
        for (const jpeg::OutcomeWords& decoder : jpeg::decodeOutcomeWords)
            if (path.number == decoder.number)
                return false;
    return true;
}
static_assert(numbersApart(), "a frame path outcome numbered like one of the decoder's");

// The number a frame's outcome is held and reported in.
constexpr int32_t outcomeNumber(jpeg::DecodeOutcome o) { return int32_t(o); }
constexpr int32_t outcomeNumber(FramePathOutcome o) { return int32_t(o); }

} // namespace kv::driver
