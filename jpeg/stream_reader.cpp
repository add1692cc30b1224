#include "jpeg/stream_reader.h"

#include "jpeg/decode_state.h"
#include "jpeg/markers.h"

StreamReader streamReader = {};

void setSource(const uint8_t* data, int32_t size)
{
    streamReader.data = data;
    streamReader.size = size;
    streamReader.position = 0;
    resetBits();
}

void resetBits()
{
    streamReader.bitBuffer = 0;
    streamReader.bitIndex = -1;
}

void pushBackByte(int32_t byte)
{
    streamReader.bitBuffer = static_cast<uint32_t>(byte) & 0xFF;
    streamReader.bitIndex = 7;
}

int32_t nextByte()
{
    StreamReader& r = streamReader;
    const int32_t p = r.position++;
    if (p >= 0 && p < r.size)
        return r.data[p];
    if (p == r.size)
        return 0xFF;
    if (p == r.size + 1)
        return 0xD9;
    return 0;
}

namespace {

int32_t wordAt(int32_t p)
{
    const StreamReader& r = streamReader;
    if (p < 0 || p >= r.size - 1)
        return 0;
    return (r.data[p] << 8) | r.data[p + 1];
}

}  // namespace

int32_t nextWord()
{
    const int32_t word = wordAt(streamReader.position);
    streamReader.position += 2;
    return word;
}

int32_t peekMarkerCode()
{
    const int32_t word = wordAt(streamReader.position);
    return word >= 0xFFC0 ? (word & 0xFF) : 0;
}

int32_t nextEntropyByte()
{
    if (decodeState.skipBlocks)
        return 0;
    const int32_t b = nextByte();
    if (b != 0xFF)
        return b;
    const int32_t m = nextByte();
    if (m == 0)
        return 0xFF;
    // A marker inside entropy-coded data. Without restart intervals it is acted
    // on at once; either way its code stands in as the data byte, and a block
    // reading further fails once the data is exhausted.
    if (!decodeState.restartsActive)
        markerInEntropyData(m);
    return m;
}

int32_t readBit()
{
    StreamReader& r = streamReader;
    if (r.bitIndex < 0) {
        const int32_t byte = nextEntropyByte();
        r.bitBuffer = static_cast<uint32_t>(byte);
        r.bitIndex = 7;
    }
    const int32_t bit = (r.bitBuffer >> r.bitIndex) & 1;
    r.bitIndex -= 1;
    return bit;
}

int32_t receive(int32_t n)
{
    StreamReader& r = streamReader;
    if (n < 1 || n > 16)
        return 0;
    const uint32_t mask = (1u << n) - 1;
    int32_t need = n - (r.bitIndex + 1);
    while (need > 0) {
        // Take the buffer as it is after the call: a marker dispatched inside
        // it has reset the bit reader.
        const uint32_t byte = static_cast<uint32_t>(nextEntropyByte());
        r.bitBuffer = (r.bitBuffer << 8) | byte;
        r.bitIndex += 8;
        need -= 8;
    }
    if (need == 0) {
        r.bitIndex = -1;
        return static_cast<int32_t>(r.bitBuffer & mask);
    }
    r.bitIndex = -need - 1;
    return static_cast<int32_t>((r.bitBuffer >> -need) & mask);
}
