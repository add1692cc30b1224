#pragma once
// The vector levels this processor can run, for tests that go through the
// conversions of each of them (selectConversionKernels).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/conversion_kernels.h"
#include "cpu.h"

inline std::vector<int> availableVectorLevels()
{
    std::vector<int> levels;
    for (int level = kv::vectorScalar; level <= kv::platformVectorLevel(); ++level)
        levels.push_back(level);
    return levels;
}

inline std::string vectorLevelName(int level)
{
    return level == kv::vectorAvx512 ? "Avx512"
           : level == kv::vectorAvx2 ? "Avx2"
           : level == kv::vectorSse2 ? "Sse2"
                                     : "Scalar";
}

// Test names of a suite run at each level.
inline std::string levelTestName(const ::testing::TestParamInfo<int>& info)
{
    return vectorLevelName(info.param);
}
