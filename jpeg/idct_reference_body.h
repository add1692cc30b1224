#pragma once
// The reference inverse DCT's 8-point transform, written once over a lane type
// V: the plain form's wrapping 32-bit arithmetic on one value (the plain
// form) or on four or eight 32-bit lanes (the packed forms), each lane one
// column or one row. V::mulLow16(v, c) is the exact product of v's low 16
// bits, read signed, and a constant below 2^15. Internal linkage, so that no
// instance built with wider instructions is shared with another file.

#include <cstdint>

#include "jpeg/idct_constants.h"

namespace kv::jpeg {

namespace {

// f[0..7] in frequency order, o[0..7] in position order. With `upperZero`,
// f[4] to f[7] are known to be 0 and the terms they would add (exactly 0 in
// the wrapping arithmetic) are left out.
template <class V, bool upperZero = false>
[[gnu::always_inline]] inline void referenceTransform8(const typename V::Lanes* f, typename V::Lanes* o)
{
    using L = typename V::Lanes;
    using namespace idct;
    // Even part.
    const L z1 = V::mulLow16(upperZero ? f[2] : V::add32(f[2], f[6]), c0541);
    const L e2 = upperZero ? z1 : V::sub32(z1, V::mulLow16(f[6], c1847));
    const L e3 = V::add32(z1, V::mulLow16(f[2], c0765));
    const L e0 = V::template slli32<constBits>(upperZero ? f[0] : V::add32(f[0], f[4]));
    const L e1 = upperZero ? e0 : V::template slli32<constBits>(V::sub32(f[0], f[4]));
    const L a0 = V::add32(e0, e3);
    const L a3 = V::sub32(e0, e3);
    const L a1 = V::add32(e1, e2);
    const L a2 = V::sub32(e1, e2);

    // Odd part.
    const L p1 = upperZero ? f[1] : V::add32(f[7], f[1]);
    const L p2 = upperZero ? f[3] : V::add32(f[5], f[3]);
    const L p3 = upperZero ? f[3] : V::add32(f[7], f[3]);
    const L p4 = upperZero ? f[1] : V::add32(f[5], f[1]);
    const L z5 = V::mulLow16(V::add32(p3, p4), c1175);
    const L m1 = V::mulLow16(p1, c0899);
    const L m2 = V::mulLow16(p2, c2562);
    const L m3 = V::mulLow16(p3, c1961);
    const L m4 = V::mulLow16(p4, c0390);
    const L b0 =
        V::add32(V::sub32(V::sub32(upperZero ? V::zero() : V::mulLow16(f[7], c0298), m1), m3), z5);
    const L b1 =
        V::add32(V::sub32(V::sub32(upperZero ? V::zero() : V::mulLow16(f[5], c2053), m2), m4), z5);
    const L b2 = V::add32(V::sub32(V::sub32(V::mulLow16(f[3], c3072), m2), m3), z5);
    const L b3 = V::add32(V::sub32(V::sub32(V::mulLow16(f[1], c1501), m1), m4), z5);

    o[0] = V::add32(a0, b3);
    o[7] = V::sub32(a0, b3);
    o[1] = V::add32(a1, b2);
    o[6] = V::sub32(a1, b2);
    o[2] = V::add32(a2, b1);
    o[5] = V::sub32(a2, b1);
    o[3] = V::add32(a3, b0);
    o[4] = V::sub32(a3, b0);
}

} // namespace

} // namespace kv::jpeg
