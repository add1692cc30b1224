#pragma once
// A 64-bit buffer over the entropy-coded bytes for the buffered decoder. It
// reads a copy of the data with the stuffed zeros taken out (Staging), a
// stretch at a time, and only bytes that lie before `end`: the next marker
// (an 0xFF not followed by a stuffed zero), the end of the data or the end of
// the stretch. So reading ahead has no effect beyond the bytes themselves,
// and its refill has no 0xFF to look for.
// It takes over the stream reader's state and gives it back exactly as the
// bit-serial reader would have left it after the same bits: bytes read ahead
// are given back, and the partly used byte goes back into the bit reader.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "jpeg/stream_reader.h"

namespace kv::jpeg {

struct BitBuffer {
    uint64_t bits;       // unread bits, the next one in bit 63 (see refill for the rest)
    int32_t count;       // how many bits of `bits` are unread
    const uint8_t* next; // next staged byte to take in
    const uint8_t* end;  // first byte that may not be read
    int32_t taken;       // bytes taken in since the take-over
    int32_t start;       // the reader's position at the take-over
    uint32_t heldByte;   // the reader's bitBuffer at the take-over
};

// The most bytes of one stretch of staged data.
constexpr int32_t stagingCapacity = 8192;

// A stretch of entropy-coded data copied with its stuffed zeros dropped:
// `bytes` holds the data from offset `from` on, each stuffed 0xFF 0x00 as the
// one 0xFF, and stuffedAt the index in `bytes` of each such 0xFF.
struct Staging {
    int32_t from;
    int32_t stuffedCount;
    uint16_t stuffedAt[stagingCapacity / 2 + 1]; // ascending
    alignas(64) uint8_t bytes[stagingCapacity];
};

// Offset in the data of the staged byte at `index` (up to the stretch's end):
// each stuffed 0xFF before it stands for two bytes of the data.
inline int32_t stagedSourceOffset(const Staging& s, int32_t index)
{
    const uint16_t* const before = std::lower_bound(s.stuffedAt, s.stuffedAt + s.stuffedCount, index);
    return s.from + index + int32_t(before - s.stuffedAt);
}

// The most bits one symbol with its magnitude bits can take (16 + 15).
constexpr int32_t symbolBitsMax = 31;

// Takes over the stream reader's bits at its position; the caller points
// `next` and `end` at the bytes the buffer reads from there.
inline void takeOver(BitBuffer& b, const StreamReader& r)
{
    const int32_t held = r.bitIndex + 1; // 0 to 8: unread bits of the current byte
    b.count = held;
    b.bits = held == 0 ? 0 : uint64_t(r.bitBuffer & ((1u << held) - 1)) << (64 - held);
    b.taken = 0;
    b.start = r.position;
    b.heldByte = r.bitBuffer;
}

// Which bytes of `word` are 0xFF: the top bit of each such byte, exactly
// (no borrow from one byte into the next).
inline uint64_t ffByteMask(uint64_t word)
{
    const uint64_t inverse = ~word;
    return ~(((inverse & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | inverse |
             0x7F7F7F7F7F7F7F7Full);
}

// Fills the buffer to at least 56 bits, or as far as `end` allows: a whole
// word at a time up to the last 7 bytes of the stretch, byte by byte there.
// Below the unread bits the buffer may hold the first bits of the bytes
// that follow them: they are never read, and taking those bytes in later
// sets the same bits again.
[[gnu::always_inline]] inline void refill(BitBuffer& b)
{
    // Any count: at 56 or more no byte is taken. No test of the count, which
    // would go either way as the data does.
    if (b.end - b.next >= 8) [[likely]] {
        uint64_t word;
        std::memcpy(&word, b.next, 8);
        const int32_t n = (63 - b.count) >>
                          3; // whole bytes that fit; the next one's first bits come too
        b.bits |= __builtin_bswap64(word) >> b.count;
        b.next += n;
        b.count += 8 * n;
        b.taken += n;
        return;
    }
    while (b.count < 56 && b.next < b.end) {
        b.bits |= uint64_t(*b.next) << (56 - b.count);
        b.next += 1;
        b.count += 8;
        b.taken += 1;
    }
}

inline uint32_t peekBits(const BitBuffer& b, int32_t n) { return uint32_t(b.bits >> (64 - n)); }

inline void dropBits(BitBuffer& b, int32_t n)
{
    b.bits <<= n;
    b.count -= n;
}

// n from 1 to 16.
inline uint32_t takeBits(BitBuffer& b, int32_t n)
{
    const uint32_t v = peekBits(b, n);
    dropBits(b, n);
    return v;
}

// Hands the position back to the stream reader; `staged` holds the bytes
// that `b` reads.
inline void giveBack(const BitBuffer& b, const Staging& staged, StreamReader& r)
{
    if (b.count >= 8 * b.taken) {
        // Nothing beyond the byte the reader held was used: it keeps that
        // byte (even a pushed-back one), with the bits still unread.
        const int32_t held = b.count - 8 * b.taken;
        r.position = b.start;
        r.bitBuffer = held == 0 ? 0 : b.heldByte;
        r.bitIndex = held - 1;
        return;
    }
    const int32_t partial = b.count & 7;
    const int32_t whole = b.count >> 3;
    const uint8_t* next = r.data + stagedSourceOffset(staged, int32_t(b.next - staged.bytes));
    const uint64_t ahead = b.bits << partial; // the whole bytes read ahead, oldest first
    // Each byte given back is one byte of the data, or two for a stuffed 0xFF.
    uint64_t ffBytes = ffByteMask(ahead);
    if (whole < 8)
        ffBytes &= ~(~0ull >> (8 * whole));
    next -= whole;
    for (; ffBytes != 0; ffBytes &= ffBytes - 1)
        next -= 1;
    r.position = int32_t(next - r.data);
    if (partial == 0) {
        r.bitBuffer = 0;
        r.bitIndex = -1;
    } else {
        r.bitBuffer = uint32_t(b.bits >> (64 - partial));
        r.bitIndex = partial - 1;
    }
}

} // namespace kv::jpeg
