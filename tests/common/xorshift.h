#pragma once
// The tests' and benchmarks' one random generator: xorshift32, the same
// sequence on every machine and every run.

#include <cstdint>

struct XorShift32 {
    uint32_t state;
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    uint32_t below(uint32_t n) { return next() % n; }
    int32_t in(int32_t low, int32_t high)
    {
        return low + static_cast<int32_t>(next() % uint32_t(high - low + 1));
    }
};
