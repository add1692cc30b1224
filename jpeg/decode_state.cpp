#include "jpeg/decode_state.h"

DecodeState decodeState = {};

void resetDecodeState(uint8_t* output)
{
    decodeState = DecodeState{};
    decodeState.output = output;
    // No SOI seen yet: a frame without one counts as closed.
    decodeState.imageClosed = 1;
}
