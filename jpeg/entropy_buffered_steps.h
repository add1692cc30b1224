#pragma once
// The steps of buffered entropy decoding that the buffered block decoder
// (entropy_buffered.cpp) and the MCU-run decoder (mcu_run.cpp) share, as
// each writes them once: the symbol, the DC step, the common and the general
// AC step, the position tables, and the buffer left open between blocks.
// The steps work on the caller's own BitBuffer, a local: forced inline, they
// keep it in registers (through a pointer to memory it would stay there).

#include <cstddef>
#include <cstdint>

#include "jpeg/bit_buffer.h"
#include "jpeg/decoder_record.h"
#include "jpeg/extend.h"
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

// How the DC step took a block's difference.
enum class DcStep : int32_t {
    fromEntry, // whole from one lookahead entry: at most lookaheadBits taken
    general,   // through the symbol and its magnitude bits
    stopped,   // a code the lookahead cannot decode, or a category above 15
};

// The DC difference at the front of `b` (more than symbolBitsMax bits
// buffered) added to `predictor`, wrapping at 32 bits as the bit-serial
// decoder does; where it stops, `predictor` is unchanged and the caller
// starts the block again from its start.
[[gnu::always_inline]] inline DcStep dcStep(BitBuffer& b, const HuffmanLookahead& look,
                                            int32_t& predictor)
{
    const int32_t entry = look.coefficient[peekBits(b, lookaheadBits)];
    if (entry != 0) [[likely]] {
        dropBits(b, entry & 0xFF);
        predictor = int32_t(uint32_t(predictor) + uint32_t(entry >> 16));
        return DcStep::fromEntry;
    }
    int32_t length = 0;
    const int32_t s = symbolAt(look, b, length);
    if (s < 0 || s > 15)
        return DcStep::stopped;
    dropBits(b, length);
    const int32_t diff = s == 0 ? 0 : extendBits(takeBits(b, s), s);
    predictor = int32_t(uint32_t(predictor) + uint32_t(diff));
    return DcStep::general;
}

// The common AC step at zigzag position k (at least lookaheadBits
// buffered): one or two coefficients whose codes and magnitudes lie in the
// lookahead, one table entry and one comparison. Stores them through
// put(position, value, counted) and moves k past them: true. `counted` is
// all ones for a coefficient stored, 0 where the step stores the first one
// again in the second's place (a single coefficient: no branch on which).
// false, with the table entry in `entry`, for anything else (pairEndStep),
// or k already at the block's end.
template <class Put>
[[gnu::always_inline]] inline bool commonAcStep(BitBuffer& b, const AcLookahead& look, size_t& k,
                                                uint64_t& entry, Put&& put)
{
    entry = look.pair[peekBits(b, lookaheadBits)];
    const size_t first = k + ((entry >> 8) & 0xFF);
    const size_t next = first + ((entry >> 16) & 0xFF);
    if (next > 64) [[unlikely]]
        return false;
    const uintptr_t secondCounted = 0 - ((uintptr_t(entry) >> 30) & 1);
    put(next - 1, int32_t(int64_t(entry) >> 48), secondCounted); // the positions are first - 1, next - 1
    put(first - 1, int32_t(int16_t(entry >> 32)), ~uintptr_t{0});
    k = next;
    dropBits(b, int32_t(entry & pairBitsMask));
    return true;
}

// The block's end, with an entry commonAcStep left at zigzag position k
// below 64 that has an EOB (pairEnds): its coefficient stored, if it has
// one, and both codes taken: true. One path for both forms, with no branch
// on which: an EOB alone stores its value 0 at position 0, uncounted, where
// the caller puts the DC value back after the block's end. false where the
// coefficient lies at position 63: the block ends there, and the code after
// it is the next block's (pairEndStep).
template <class Put>
[[gnu::always_inline]] inline bool endOfBlockStep(BitBuffer& b, size_t& k, uint64_t entry, Put&& put)
{
    const size_t step = size_t(entry >> 8) & 0x1F; // 0 for an EOB alone
    const size_t first = k + step;
    if (first >= 64) [[unlikely]]
        return false;
    const uintptr_t stored = 0 - uintptr_t(step != 0);
    put((first - 1) & stored, int32_t(int16_t(entry >> 32)), stored);
    k = first;
    dropBits(b, int32_t(entry & pairBitsMask));
    return true;
}

// How a pair entry that commonAcStep did not take leaves the block.
enum class PairEnd : int32_t {
    next,       // its first coefficient stored, k moved on: the second code comes next
    endOfBlock, // an EOB, alone or after its first coefficient
    general,    // for the general step: a symbol beyond the lookahead, a ZRL, a run past 63
};

// At zigzag position k below 64, with the entry commonAcStep left: an EOB
// alone, a coefficient then EOB (only inside the block: a coefficient at
// position 63 ends it, and the code after it is the next block's), or a
// coefficient whose second code does not fit the block. Nothing has been
// taken for a general one.
template <class Put>
[[gnu::always_inline]] inline PairEnd pairEndStep(BitBuffer& b, size_t& k, uint64_t entry, Put&& put)
{
    const uint32_t step = uint32_t(entry >> 8) & 0xFF;
    if (step == acEndOfBlockStep) {
        dropBits(b, int32_t(entry & pairBitsMask));
        return PairEnd::endOfBlock;
    }
    const size_t first = k + step;
    if (first > 64)
        return PairEnd::general; // acGeneralStep, or the first run passes 63
    put(first - 1, int32_t(int16_t(entry >> 32)), ~uintptr_t{0});
    k = first;
    if ((uint32_t(entry >> 16) & 0xFF) == acEndOfBlockStep && first < 64) {
        dropBits(b, int32_t(entry & pairBitsMask));
        return PairEnd::endOfBlock;
    }
    dropBits(b, int32_t((entry >> 24) & pairFirstBitsMask));
    return PairEnd::next;
}

// How the general AC step left the block.
enum class AcStep : int32_t {
    next,       // a coefficient or a ZRL: k moved on
    endOfBlock, // EOB
    stopped,    // a code the lookahead cannot decode, or a run past position 63
};

// The general AC step at zigzag position k (below 64; more than
// symbolBitsMax bits buffered): the symbol, then its coefficient through
// put(position, value, counted), a ZRL, or EOB. The symbol comes from
// `entry`, the pair entry at k, where it holds it (pairSymbol), without a
// second lookup.
template <class Put>
[[gnu::always_inline]] inline AcStep generalAcStep(BitBuffer& b, const HuffmanLookahead& look, size_t& k,
                                                   Put&& put, uint64_t entry = 0)
{
    int32_t length = 0;
    int32_t rs;
    if ((entry & pairSymbol) != 0) {
        rs = int32_t(entry >> 32) & 0xFF;
        length = int32_t(entry >> 40) & 0x0F;
    } else {
        rs = symbolAt(look, b, length);
        if (rs < 0)
            return AcStep::stopped;
    }
    dropBits(b, length);
    const int32_t run = rs >> 4;
    const int32_t s = rs & 15;
    if (s != 0) {
        k += run;
        if (k >= 64)
            return AcStep::stopped;
        put(k, extendBits(takeBits(b, s), s), ~uintptr_t{0});
        ++k;
        return AcStep::next;
    }
    if (run == 15) {
        k += 16; // ZRL
        return AcStep::next;
    }
    return AcStep::endOfBlock;
}

// The steps again for the last bits before a marker or the end of the data,
// where the buffer holds fewer bits than the steps above may look at: a
// step is taken only when the code and its magnitude bits lie within the
// bits buffered, and then it decodes what the bit-serial decoder decodes
// there, since a prefix code's symbol and length follow from its own bits
// alone. Anything else (a code that may reach past them, one the lookahead
// cannot decode) stops, and the caller starts the block again elsewhere.
// Whatever lies in `bits` below the count is never decisive.

// The DC difference, as dcStep; false where it stops, `predictor` unchanged.
[[gnu::always_inline]] inline bool tailDcStep(BitBuffer& b, const HuffmanLookahead& look,
                                              int32_t& predictor)
{
    const int32_t entry = look.coefficient[peekBits(b, lookaheadBits)];
    if (entry != 0) {
        if ((entry & 0xFF) > b.count)
            return false;
        dropBits(b, entry & 0xFF);
        predictor = int32_t(uint32_t(predictor) + uint32_t(entry >> 16));
        return true;
    }
    int32_t length = 0;
    const int32_t s = symbolAt(look, b, length);
    if (s < 0 || s > 15 || length + s > b.count)
        return false;
    dropBits(b, length);
    const int32_t diff = s == 0 ? 0 : extendBits(takeBits(b, s), s);
    predictor = int32_t(uint32_t(predictor) + uint32_t(diff));
    return true;
}

// One AC step at zigzag position k (below 64), as commonAcStep and
// generalAcStep together: next, endOfBlock, or stopped.
template <class Put>
[[gnu::always_inline]] inline AcStep tailAcStep(BitBuffer& b, const HuffmanLookahead& look, size_t& k,
                                                Put&& put)
{
    const int32_t entry = look.coefficient[peekBits(b, lookaheadBits)];
    const int32_t step = (entry >> 8) & 0xFF;
    if (step != acGeneralStep) {
        if ((entry & 0xFF) > b.count)
            return AcStep::stopped;
        if (step == acEndOfBlockStep) {
            dropBits(b, entry & 0xFF);
            return AcStep::endOfBlock;
        }
        const size_t next = k + size_t(step);
        if (next > 64)
            return AcStep::stopped; // a run past position 63
        put(next - 1, entry >> 16, ~uintptr_t{0});
        k = next;
        dropBits(b, entry & 0xFF);
        return AcStep::next;
    }
    int32_t length = 0;
    const int32_t rs = symbolAt(look, b, length);
    if (rs < 0 || length + (rs & 15) > b.count)
        return AcStep::stopped;
    return generalAcStep(b, look, k, put);
}

// A buffer started at the reader's position into d.bufferedEntropy.buffer
// (not yet open), when the reader's state allows the buffered decoder there
// (no skipping, no refusal or pending mismatch, a position inside the data,
// no more than a whole byte held): true. false when it does not, and nothing
// has changed. The one admission test. The buffer goes through the record,
// not through the caller's: a local whose address is passed on would stay in
// memory throughout the caller's loop.
bool startEntropyBuffer(JpegDecoder& d);

// Moves d.bufferedEntropy.buffer on to the next staged stretch of the
// data. Only between blocks, with no copy of the buffer kept
// to go back to: the bytes of the stretch it leaves are gone.
void advanceStretch(JpegDecoder& d);

// Whether the buffer is to move on to the next stretch before the next
// block or MCU: it has read into the last part of a
// stretch that is not the last before the marker.
[[gnu::always_inline]] inline bool stretchRunsOut(const JpegDecoder& d, const BitBuffer& b)
{
    return uintptr_t(b.next) >= d.bufferedEntropy.advanceAt;
}

// The buffered decoder's buffer for the next block: the one left open (only
// buffered blocks have run since it was opened: nothing else has read the
// data or changed the decoder's state), or one started as above. The caller
// either closes it again with keepEntropyBuffer or leaves it to the block
// decoder in the same way.
[[gnu::always_inline]] inline bool openEntropyBuffer(JpegDecoder& d, BitBuffer& b)
{
    BufferedEntropyState& session = d.bufferedEntropy;
    if (!session.open && !startEntropyBuffer(d)) [[unlikely]]
        return false;
    b = session.buffer;
    session.open = 0;
    return true;
}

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
