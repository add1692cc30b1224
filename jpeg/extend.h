#pragma once
// T.81 Figure F.12, EXTEND: the value of the s received bits v of category
// s, in the two forms the decoders use. A leaf: the lookahead tables and
// both entropy decoders take it from here.

#include <cstdint>

namespace kv::jpeg {

// As the figure gives it.
inline int32_t extendValue(int32_t v, int32_t s)
{
    if (v & (1 << (s - 1)))
        return v;
    return (v | -(1 << s)) + 1;
}

// The same for s from 1 to 15 without a branch: the sign of a coefficient is
// as good as random, so a branch on it mispredicts half the time.
inline int32_t extendBits(uint32_t v, int32_t s)
{
    const int32_t value = int32_t(v);
    const int32_t positive = (value >> (s - 1)) & 1; // the top bit of the s
    return value + ((positive - 1) & int32_t((~0u << s) + 1));
}

} // namespace kv::jpeg
