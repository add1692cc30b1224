#pragma once
// The vector levels this processor can run, for tests that go through the
// fast twins at each of them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/conversion_path.h"
#include "cpu.h"

inline std::vector<int> availableVectorLevels()
{
    std::vector<int> levels;
    for (int level = vectorScalar; level <= platformVectorLevel(); ++level)
        levels.push_back(level);
    return levels;
}

inline std::string vectorLevelName(int level)
{
    return level == vectorAvx2 ? "Avx2" : level == vectorSse2 ? "Sse2" : "Scalar";
}

// Test names of a suite run at each level.
inline std::string levelTestName(const ::testing::TestParamInfo<int>& info) { return vectorLevelName(info.param); }

// Sets the fast twins' level for a scope.
class VectorLevelScope {
public:
    explicit VectorLevelScope(int level) : saved(conversionVectorLevel)
    {
        conversionVectorLevel = level;
    }
    ~VectorLevelScope() { conversionVectorLevel = saved; }
    VectorLevelScope(const VectorLevelScope&) = delete;
    VectorLevelScope& operator=(const VectorLevelScope&) = delete;

private:
    int32_t saved;
};
