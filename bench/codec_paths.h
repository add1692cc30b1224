#pragma once
// The codec's arithmetic paths as the benchmarks name them: the reference
// path, the fast path at the vector level the processor check chooses, and
// for the conversions alone the fast path at each lower level as well.

#include <cstdint>
#include <string>
#include <vector>

#include "cpu.h"

struct CodecPath {
    std::string name; // "reference", "fast", "fast-sse2", "fast-scalar"
    int32_t fast;
    int32_t vectorLevel;
};

inline std::string levelName(int32_t level)
{
    return level == vectorAvx2 ? "avx2" : level == vectorSse2 ? "sse2" : "scalar";
}

// The fast path as the driver chooses it.
inline CodecPath chosenFastPath()
{
    return {"fast", 1, platformVectorLevel()};
}

// With `lowerLevels`, the fast path at every level below the chosen one too.
inline std::vector<CodecPath> codecPaths(bool lowerLevels)
{
    int32_t top = platformVectorLevel();
    std::vector<CodecPath> paths{{"reference", 0, top}, chosenFastPath()};
    if (lowerLevels)
        for (int32_t level = top - 1; level >= vectorScalar; --level)
            paths.push_back({"fast-" + levelName(level), 1, level});
    return paths;
}
