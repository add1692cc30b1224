#pragma once
// The bit-serial steps of a block's AC coefficients (T.81 F.2.2.2): one loop
// for the block decoders of both coefficient forms and for the fast decoder
// when it hands a block over part way.

#include <cstdint>

#include "jpeg/decode_state.h"
#include "jpeg/entropy_decoder.h"
#include "jpeg/records.h"
#include "jpeg/stream_reader.h"

// What a block fails with when the data runs out or a code matches nothing;
// a run past position 63 fails with the position it reached (64 or more).
constexpr int32_t blockFailed = 65;

// From zigzag position k on, each coefficient goes to put(k, value). Returns
// 0 at the block's end (EOB, or position 63 done), otherwise the failure.
template <class Put>
int32_t decodeAcSteps(const HuffmanTable& acTable, int32_t k, Put&& put)
{
    while (k < 64) {
        if (streamReader.position > streamReader.size)
            return blockFailed;  // the data, and the EOI put after it, are used up
        const int32_t rs = decodeSymbol(acTable);
        if (decodeState.decodeStatus == statusHuffmanMismatch) {
            decodeState.decodeStatus = 0;
            return blockFailed;
        }
        const int32_t r = rs >> 4;
        const int32_t s = rs & 15;
        if (s != 0) {
            k += r;
            if (k >= 64)
                return k;
            put(k, extendValue(receive(s), s));
            ++k;
        } else if (r == 15) {
            k += 16;  // ZRL
        } else {
            return 0;  // EOB
        }
    }
    return 0;
}
