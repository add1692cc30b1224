#pragma once
// The codec's arithmetic paths as the benchmarks name them: the reference
// path, the fast path at the vector level the processor check chooses, and
// for the conversions alone the fast path at each lower level as well, and
// the reference path in plain scalar code (its rule as written, one pixel at
// a time), which the fast conversions' speed goals are measured against.

#include <cstdint>
#include <string>
#include <vector>

#include "cpu.h"

struct CodecPath {
    std::string name; // "reference", "fast", "fast-sse2", "fast-scalar", "reference-scalar"
    int32_t fast;
    int32_t vectorLevel;
};

inline std::string levelName(int32_t level)
{
    return level == kv::vectorAvx512 ? "avx512"
           : level == kv::vectorAvx2 ? "avx2"
           : level == kv::vectorSse2 ? "sse2"
                                     : "scalar";
}

// The fast path as the driver chooses it.
inline CodecPath chosenFastPath() { return {"fast", 1, kv::platformVectorLevel()}; }

// With `lowerLevels`, the fast path at every level below the chosen one too.
inline std::vector<CodecPath> codecPaths(bool lowerLevels)
{
    int32_t top = kv::platformVectorLevel();
    std::vector<CodecPath> paths{{"reference", 0, top}, chosenFastPath()};
    if (lowerLevels) {
        for (int32_t level = top - 1; level >= kv::vectorScalar; --level)
            paths.push_back({"fast-" + levelName(level), 1, level});
        if (top != kv::vectorScalar)
            paths.push_back({"reference-scalar", 0, kv::vectorScalar});
    }
    return paths;
}
