#pragma once
// The transposes and the sample stores of the packed inverse DCTs, over the
// lane types of platform/lanes.h (Lanes128, Lanes256): in each 128-bit lane
// one block. Internal linkage throughout.

#include <cstddef>
#include <cstdint>

#include "platform/lanes.h"

namespace kv::jpeg {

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

// Samples as the row passes leave them, c[x] value y holding sample x of
// block row y as a 16-bit value, to bytes clamped to 0..255 (an unsigned
// saturating pack) in row order: rows[i] holds row 2i in the lower 8 bytes of
// each 128-bit lane and row 2i + 1 in the upper 8.
template <class V>
[[gnu::always_inline]] inline void packRows(const typename V::Lanes c[8], typename V::Lanes rows[4])
{
    using L = typename V::Lanes;
    const L p04 = V::packus16(c[0], c[4]);
    const L p15 = V::packus16(c[1], c[5]);
    const L p26 = V::packus16(c[2], c[6]);
    const L p37 = V::packus16(c[3], c[7]);
    const L s01 = V::unpacklo8(p04, p15); // x 0, 1 of rows 0-7
    const L s45 = V::unpackhi8(p04, p15);
    const L s23 = V::unpacklo8(p26, p37);
    const L s67 = V::unpackhi8(p26, p37);
    const L q0 = V::unpacklo16(s01, s23); // x 0-3 of rows 0-3
    const L q1 = V::unpackhi16(s01, s23); // x 0-3 of rows 4-7
    const L q2 = V::unpacklo16(s45, s67); // x 4-7 of rows 0-3
    const L q3 = V::unpackhi16(s45, s67);
    rows[0] = V::unpacklo32(q0, q2);
    rows[1] = V::unpackhi32(q0, q2);
    rows[2] = V::unpacklo32(q1, q3);
    rows[3] = V::unpackhi32(q1, q3);
}

// One block's rows as packRows leaves them in a 128-bit lane, 8 bytes
// in each row. Rows start at any byte: the upper halves go
// through the unaligned 8-byte store too (a high-half double store may
// assume 8-byte alignment).
[[gnu::always_inline]] inline void storeBlockRows(const __m128i rows[4], uint8_t* out,
                                                  std::ptrdiff_t stride)
{
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * i * stride), rows[i]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (2 * i + 1) * stride),
                         _mm_unpackhi_epi64(rows[i], rows[i]));
    }
}

} // namespace

} // namespace kv::jpeg
