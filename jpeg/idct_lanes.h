#pragma once
// The transposes of the packed inverse DCTs, over the lane types of
// platform/lanes.h (Lanes128, Lanes256). Internal linkage throughout.

#include "platform/lanes.h"

namespace {

// 8 x 8 transpose of 16-bit values in each 128-bit lane: r[i] value j
// becomes r[j] value i.
template <class V>
[[gnu::always_inline]] inline void transposeBlock(typename V::Lanes r[8])
{
    using L = typename V::Lanes;
    const L a0 = V::unpacklo16(r[0], r[1]);
    const L a1 = V::unpackhi16(r[0], r[1]);
    const L a2 = V::unpacklo16(r[2], r[3]);
    const L a3 = V::unpackhi16(r[2], r[3]);
    const L a4 = V::unpacklo16(r[4], r[5]);
    const L a5 = V::unpackhi16(r[4], r[5]);
    const L a6 = V::unpacklo16(r[6], r[7]);
    const L a7 = V::unpackhi16(r[6], r[7]);
    const L b0 = V::unpacklo32(a0, a2);
    const L b1 = V::unpackhi32(a0, a2);
    const L b2 = V::unpacklo32(a1, a3);
    const L b3 = V::unpackhi32(a1, a3);
    const L b4 = V::unpacklo32(a4, a6);
    const L b5 = V::unpackhi32(a4, a6);
    const L b6 = V::unpacklo32(a5, a7);
    const L b7 = V::unpackhi32(a5, a7);
    r[0] = V::unpacklo64(b0, b4);
    r[1] = V::unpackhi64(b0, b4);
    r[2] = V::unpacklo64(b1, b5);
    r[3] = V::unpackhi64(b1, b5);
    r[4] = V::unpacklo64(b2, b6);
    r[5] = V::unpackhi64(b2, b6);
    r[6] = V::unpacklo64(b3, b7);
    r[7] = V::unpackhi64(b3, b7);
}

}  // namespace
