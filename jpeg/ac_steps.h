#pragma once
// The bit-serial steps of a block's AC coefficients (T.81 F.2.2.2): one loop
// for the block decoders of both coefficient forms.

#include <cstdint>

#include "jpeg/decoder_record.h"
#include "jpeg/entropy_decoder.h"

namespace kv::jpeg {

// The bit-serial AC decode's result as it is defined (callers and tests
// read it): 0 complete; blockFailed when the data runs out or a code matches
// nothing; the position a run reached (64 or more) when it passes 63. The
// block decoders turn it into their own end of a block, and that into a
// DecodeOutcome.
constexpr int32_t blockFailed = 65;

// From zigzag position 1 on, each coefficient goes to put(k, value). Returns
// 0 at the block's end (EOB, or position 63 done), otherwise the failure.
template <class Put>
int32_t decodeAcSteps(JpegDecoder& d, const HuffmanTable& acTable, Put&& put)
{
    for (int32_t k = 1; k < 64;) {
        if (d.reader.position > d.reader.size)
            return blockFailed; // the data, and the EOI put after it, are used up
        const int32_t rs = decodeSymbol(d, acTable);
        if (d.state.decodeStatus == statusHuffmanMismatch) {
            d.state.decodeStatus = statusClear;
            return blockFailed;
        }
        const int32_t r = rs >> 4;
        const int32_t s = rs & 15;
        if (s != 0) {
            k += r;
            if (k >= 64)
                return k;
            put(k, extendValue(receive(d, s), s));
            ++k;
        } else if (r == 15) {
            k += 16; // ZRL
        } else {
            return 0; // EOB
        }
    }
    return 0;
}

} // namespace kv::jpeg
