#pragma once
// A frame's outcome in words a user can act on: its line of the one table of
// outcomes (jpeg/decode_outcome.h, frame_outcome.h) with the facts of the
// frame's header filled in. Every front end says why a frame gave no image in
// these words: the tools' client (kvdec, the GStreamer element, the VLC
// module) and the Media Foundation decoder. They are written into the
// caller's buffer; nothing is allocated.

#include <cstddef>
#include <cstdint>

#include "jpeg/decode_outcome.h"

namespace kv::driver {

// Room for the words of any outcome, whatever the frame's facts.
inline constexpr size_t outcomeWordsCapacity = 256;

// Writes the words for `outcome` (a DecodeOutcome or a FramePathOutcome
// number; a number neither has as notTaken) of a frame whose header said
// `facts`, in a stream of streamWidth x streamHeight (a negative height as
// its size), into `out`: at most capacity - 1 characters and a NUL. Returns
// the number of characters written.
size_t writeOutcomeWords(int32_t outcome, const jpeg::FrameFacts& facts, int32_t streamWidth,
                         int32_t streamHeight, char* out, size_t capacity);

// True when the outcome is a refusal the encoder makes for every frame it
// writes (the coding process, the sample precision, the components, the
// sampling); false for damage, a cut, a size, and a number neither table has.
bool outcomeLasts(int32_t outcome);

} // namespace kv::driver
