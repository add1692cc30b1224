#pragma once
// The steps of buffered entropy decoding that the buffered block decoder
// (entropy_buffered.cpp) and the MCU-run decoder (mcu_run.cpp) share: the
// general symbol step, the magnitude bits, the position tables, and the
// buffer left open between blocks.

#include <cstddef>
#include <cstdint>

#include "jpeg/bit_buffer.h"
#include "jpeg/decoder_record.h"
#include "jpeg/huffman_lookahead.h"
#include "jpeg/huffman_tables.h"
#include "jpeg/records.h"

namespace kv::jpeg {

// The symbol at the front of the buffer (at least 16 bits buffered), with
// its code length; -1 when the bit-serial decoder must take it (no code).
inline int32_t symbolAt(const HuffmanLookahead& t, const BitBuffer& b, int32_t& length)
{
    const uint32_t e = t.symbol[peekBits(b, lookaheadBits)];
    if (e == lookaheadMismatch)
        return -1;
    if (e != lookaheadLonger) {
        length = int32_t(e >> 8);
        return int32_t(e & 0xFF);
    }
    // Lengths 12 to 16, the first whose MAXCODE the code does not exceed,
    // as the bit-serial decoder finds it; one comparison each.
    const HuffmanDecodeTable& d = *t.decode;
    const uint32_t window = peekBits(b, 16);
#pragma GCC unroll 8
    for (int32_t l = lookaheadBits + 1; l <= 16; ++l) {
        if (window < t.longerBound[l]) {
            const int32_t code = int32_t(window >> (16 - l));
            const int32_t j = d.valPtr[l] + code - d.minCode[l];
            if (code > d.maxCode[d.maxLength] || j < 0 || j >= t.definition->valueCount)
                return -1;
            length = l;
            return t.definition->huffVal[j];
        }
    }
    return -1;
}

// EXTEND for s from 1 to 15 without a branch: the sign of a coefficient is
// as good as random, so a branch on it mispredicts half the time.
inline int32_t extendBits(uint32_t v, int32_t s)
{
    const int32_t value = int32_t(v);
    const int32_t positive = (value >> (s - 1)) & 1; // the top bit of the s
    return value + ((positive - 1) & int32_t((~0u << s) + 1));
}

// By zigzag position: the natural index, and a count word: 1 where that
// index lies outside the top-left 4 x 4 corner (column 4 to 7, bit 2, or row
// 4 to 7, bit 5), 0 inside, plus storedOne for the coefficient itself. Their
// sum over a block's coefficients holds the outside count in its low 16 bits
// and is 0 only for a block with no AC coefficient. One record, so that one
// base register serves both in the AC loop; the count word-sized, so that
// counting is one add from memory.
constexpr uintptr_t storedOne = 1 << 16;
struct PositionTables {
    uintptr_t outside[64];
    uint8_t natural[64];
};
constexpr PositionTables positions = [] {
    PositionTables t{};
    for (int32_t k = 0; k < 64; ++k) {
        t.outside[k] = storedOne + ((naturalOrder[k] & 0x24) != 0 ? 1 : 0);
        t.natural[k] = naturalOrder[k];
    }
    return t;
}();

// The buffered decoder's buffer for the next block: the one left open, or one
// started at the reader's position when the reader's state allows the buffered
// decoder there (no skipping, no refusal or pending mismatch, a position
// inside the data, no more than a whole byte held). false when it does not:
// nothing has changed then. The caller either closes it again with
// keepEntropyBuffer or leaves it to the block decoder in the same way.
bool openEntropyBuffer(JpegDecoder& d, BitBuffer& b);

// Leaves `b` open for the next block (buffered or not: entropy_buffered.h): the
// reader has not been given its position yet, and the next block goes on
// with the buffer as it is. Giving the position back once for many blocks
// instead of once for each is what this saves.
inline void keepEntropyBuffer(JpegDecoder& d, const BitBuffer& b)
{
    d.bufferedEntropy.buffer = b;
    d.bufferedEntropy.open = 1;
}

} // namespace kv::jpeg
