#include "jpeg/stream_reader.h"

namespace kv::jpeg {

void setSource(StreamReader& r, const uint8_t* data, int32_t size)
{
    r = StreamReader{};
    r.data = data;
    r.size = size;
    resetBits(r);
}

int32_t nextByte(StreamReader& r)
{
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

int32_t wordAt(const StreamReader& r, int32_t p)
{
    if (p < 0 || p >= r.size - 1)
        return 0;
    return (r.data[p] << 8) | r.data[p + 1];
}

} // namespace

int32_t nextWord(StreamReader& r)
{
    const int32_t word = wordAt(r, r.position);
    r.position += 2;
    return word;
}

int32_t peekMarkerCode(const StreamReader& r)
{
    const int32_t word = wordAt(r, r.position);
    return word >= 0xFFC0 ? (word & 0xFF) : 0;
}

int32_t nextEntropyByte(StreamReader& r)
{
    if (r.skipBlocks)
        return 0;
    const int32_t b = nextByte(r);
    if (b != 0xFF)
        return b;
    const int32_t m = nextByte(r);
    if (m == 0)
        return 0xFF;
    // A marker inside entropy-coded data. Without restart intervals the
    // decoder acts on it before it takes the byte; either way its code stands
    // in as the data byte, and a block reading further fails once the data
    // is exhausted.
    if (!r.restartsActive)
        r.markerMet = m;
    return m;
}

} // namespace kv::jpeg
