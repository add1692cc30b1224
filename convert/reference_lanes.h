#pragma once
// The reference rule in packed 16-bit lanes: every colour table computed by
// its formula (reference_formulas.h), clamps as lane minimum and maximum,
// giving the tables' bytes exactly. 8 pixels per step in 128-bit lanes, 16
// in 256-bit lanes. Kernels convert whole steps from `from` on and return
// the first column they left; the callers finish a row with the next
// narrower kernel and then with the looked-up scalar rule.

#include "convert/fast_lanes.h"

// planarToYuy2 is null: that conversion copies samples.
extern const FastKernels* const sse2ReferenceKernels; // null off x86
extern const FastKernels* const avx2ReferenceKernels;

// The kernels a vector level allows, widest first.
inline FastLanes referenceLanes(int32_t level)
{
    if (level >= 2)
        return {{avx2ReferenceKernels, sse2ReferenceKernels}};
    if (level == 1)
        return {{sse2ReferenceKernels, nullptr}};
    return {{nullptr, nullptr}};
}
