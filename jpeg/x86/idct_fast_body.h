#pragma once
// The fast inverse DCT's column and row passes, written once over a lane type
// V supplied by the file that includes this (and compiles it with V's
// instruction set): V::Lanes holds one 128-bit lane per block, eight 16-bit
// or four 32-bit values each, and every operation stays inside its 128-bit
// lane, so a register of two lanes transforms two blocks exactly as one lane
// transforms one. The column pass runs on 32-bit lanes, four columns per
// operation, with pmaddwd forming exact sums of two 16 x 16-bit products; the
// row pass runs on eight 16-bit lanes, one per block row, with pmulhw. The
// constant pairs merge the shared odd term Z and the even terms into each
// output's own products; the column sums are exact modulo 2^32, so any
// grouping gives the plain form's values. The row pass forms its odd and
// even input sums exactly and saturates its last sums, grouped as the plain
// form groups them. Everything has internal linkage so
// that no instance built with wider instructions is shared with another file.

#include <cstdint>

#include "jpeg/idct_constants.h"
#include "jpeg/x86/idct_lanes.h"

namespace kv::jpeg {

namespace {

// A constant pair for pmaddwd: `first` multiplies the lower value of each
// 32-bit pair, `second` the upper one.
template <class V>
[[gnu::always_inline]] inline typename V::Lanes constantPair(int32_t first, int32_t second)
{
    return V::set32(int32_t(uint16_t(first)) | (int32_t(uint16_t(second)) << 16));
}

template <class V>
[[gnu::always_inline]] inline typename V::Lanes constant16(int32_t c)
{
    return V::set16(int16_t(c));
}

// The column pass's last butterfly: out[y] is ws row y as 32-bit values
// before the saturating pack.
template <class V>
[[gnu::always_inline]] inline void
columnOutputs(typename V::Lanes a0, typename V::Lanes a1, typename V::Lanes a2, typename V::Lanes a3,
              typename V::Lanes b07, typename V::Lanes b16, typename V::Lanes b25, typename V::Lanes b34,
              typename V::Lanes out[8])
{
    out[0] = V::template srai32<9>(V::add32(a0, b07));
    out[7] = V::template srai32<9>(V::sub32(a0, b07));
    out[1] = V::template srai32<9>(V::add32(a1, b16));
    out[6] = V::template srai32<9>(V::sub32(a1, b16));
    out[2] = V::template srai32<9>(V::add32(a2, b25));
    out[5] = V::template srai32<9>(V::sub32(a2, b25));
    out[3] = V::template srai32<9>(V::add32(a3, b34));
    out[4] = V::template srai32<9>(V::sub32(a3, b34));
}

// The column pass for one half (four columns) of the block. p04 holds
// (d0, d4) pairs, p26 (d2, d6), p73 (d7, d3), p51 (d5, d1).
template <class V>
[[gnu::always_inline]] inline void columnHalf(typename V::Lanes p04, typename V::Lanes p26,
                                              typename V::Lanes p73, typename V::Lanes p51,
                                              typename V::Lanes out[8])
{
    using L = typename V::Lanes;
    using namespace idct;
    const L round = V::set32(256);
    // A0 = d0*8192 + d4*8192 + d2*10703 + d6*4433, and so on.
    const L e0 = V::add32(V::madd(p04, constantPair<V>(one, one)), round);
    const L e1 = V::add32(V::madd(p04, constantPair<V>(one, -one)), round);
    const L e2 = V::madd(p26, constantPair<V>(c0541, even6For2));
    const L e3 = V::madd(p26, constantPair<V>(even2For3, c0541));
    // Z merged into each odd output.
    const L b07 = V::add32(V::madd(p73, constantPair<V>(c1175 - c0899, c1175)),
                           V::madd(p51, constantPair<V>(c1175 - c0390, c1175 + odd1For07)));
    const L b16 = V::add32(V::madd(p73, constantPair<V>(c1175 - c1961, c1175 + odd3For16)),
                           V::madd(p51, constantPair<V>(c1175 - c2562, c1175)));
    const L b25 = V::add32(V::madd(p73, constantPair<V>(c1175, c1175 - c2562)),
                           V::madd(p51, constantPair<V>(c1175 + odd5For25, c1175 - c0390)));
    const L b34 = V::add32(V::madd(p73, constantPair<V>(c1175 + odd7For34, c1175 - c1961)),
                           V::madd(p51, constantPair<V>(c1175, c1175 - c0899)));
    columnOutputs<V>(V::add32(e0, e3), V::add32(e1, e2), V::sub32(e1, e2), V::sub32(e0, e3), b07, b16,
                     b25, b34, out);
}

// The odd and even halves of the row pass give t; these sums saturate (the
// plain form's order).
template <class V>
[[gnu::always_inline]] inline void
rowOutputs(typename V::Lanes a0, typename V::Lanes a1, typename V::Lanes a2, typename V::Lanes a3,
           typename V::Lanes b07, typename V::Lanes b16, typename V::Lanes b25, typename V::Lanes b34,
           typename V::Lanes t[8])
{
    t[0] = V::adds16(a0, b07);
    t[7] = V::subs16(a0, b07);
    t[1] = V::adds16(a1, b16);
    t[6] = V::subs16(a1, b16);
    t[2] = V::adds16(a2, b25);
    t[5] = V::subs16(a2, b25);
    t[3] = V::adds16(a3, b34);
    t[4] = V::subs16(a3, b34);
}

// The shared odd term of the row pass: c1175 times the sum of the given
// input pairs, formed exactly in 32 bits by pmaddwd (the sum leaves 16 bits
// on detailed blocks), upper half; it fits in 16 bits.
template <class V>
[[gnu::always_inline]] inline typename V::Lanes oddTermOfPairs(typename V::Lanes lo,
                                                               typename V::Lanes hi)
{
    return V::packs32(V::template srai32<16>(lo), V::template srai32<16>(hi));
}

// The whole transform of dequantised rows d[0..7] up to the row pass's
// results: t[x] value y is sample x of block row y times 16, with the
// rounding and the level shift (2056) added, before the final shift.
template <class V>
[[gnu::always_inline]] inline void fastTransform(const typename V::Lanes d[8], typename V::Lanes t[8])
{
    using L = typename V::Lanes;
    using namespace idct;
    // Column pass, columns 0-3 then 4-7; saturating packs join the halves
    // into workspace rows.
    L lo[8];
    L hi[8];
    columnHalf<V>(V::unpacklo16(d[0], d[4]), V::unpacklo16(d[2], d[6]), V::unpacklo16(d[7], d[3]),
                  V::unpacklo16(d[5], d[1]), lo);
    columnHalf<V>(V::unpackhi16(d[0], d[4]), V::unpackhi16(d[2], d[6]), V::unpackhi16(d[7], d[3]),
                  V::unpackhi16(d[5], d[1]), hi);
    L u[8];
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y)
        u[y] = V::packs32(lo[y], hi[y]);

    // Row pass: u[x] value y is ws[y][x].
    transposeBlock<V>(u);
    const L zPair = constantPair<V>(c1175, c1175);
    const L z = oddTermOfPairs<V>(
        V::add32(V::madd(V::unpacklo16(u[1], u[3]), zPair), V::madd(V::unpacklo16(u[5], u[7]), zPair)),
        V::add32(V::madd(V::unpackhi16(u[1], u[3]), zPair), V::madd(V::unpackhi16(u[5], u[7]), zPair)));
    // Each first pair of products stays inside 16 bits, and so does each
    // product plus z; their sums saturate.
    const L b07 = V::adds16(
        V::add16(V::mulhi(u[1], constant16<V>(odd1For07)), V::mulhi(u[5], constant16<V>(-c0390))),
        V::add16(V::mulhi(u[7], constant16<V>(-c0899)), z));
    const L b16 = V::adds16(
        V::add16(V::mulhi(u[3], constant16<V>(odd3For16)), V::mulhi(u[5], constant16<V>(-c2562))),
        V::add16(V::mulhi(u[7], constant16<V>(-c1961)), z));
    const L b25 =
        V::adds16(V::add16(V::mulhi(u[1], constant16<V>(-c0390)), V::mulhi(u[3], constant16<V>(-c2562))),
                  V::add16(V::mulhi(u[5], constant16<V>(odd5For25)), z));
    const L b34 =
        V::adds16(V::add16(V::mulhi(u[1], constant16<V>(-c0899)), V::mulhi(u[3], constant16<V>(-c1961))),
                  V::add16(V::mulhi(u[7], constant16<V>(odd7For34)), z));
    // (u0 + u4) >> 3 and (u0 - u4) >> 3 exactly: the halved sum is
    // (u0 & u4) + ((u0 ^ u4) >> 1), the halved difference ((u0 ^ u4) >> 1) -
    // (~u0 & u4), neither of which leaves 16 bits. The final addend 2056 joins
    // them; the even parts and their sums stay inside 16 bits.
    const L bias = constant16<V>(2056);
    const L halfXor = V::template srai16<1>(V::xorBits(u[0], u[4]));
    const L e0 = V::add16(V::template srai16<2>(V::add16(V::andBits(u[0], u[4]), halfXor)), bias);
    const L e1 = V::add16(V::template srai16<2>(V::sub16(halfXor, V::andNotBits(u[0], u[4]))), bias);
    const L e3 =
        V::add16(V::mulhi(u[2], constant16<V>(even2For3)), V::mulhi(u[6], constant16<V>(c0541)));
    const L e2 =
        V::add16(V::mulhi(u[2], constant16<V>(c0541)), V::mulhi(u[6], constant16<V>(even6For2)));
    rowOutputs<V>(V::add16(e0, e3), V::add16(e1, e2), V::sub16(e1, e2), V::sub16(e0, e3), b07, b16, b25,
                  b34, t);
}

// The row pass's results t (value y of t[x]: sample x of block row y, before
// the final shift and with 2056 already added) to bytes in row order, as
// packRows leaves them.
template <class V>
[[gnu::always_inline]] inline void sampleRows(const typename V::Lanes t[8], typename V::Lanes rows[4])
{
    typename V::Lanes c[8];
#pragma GCC unroll 8
    for (int x = 0; x < 8; ++x)
        c[x] = V::template srai16<4>(t[x]);
    packRows<V>(c, rows);
}

} // namespace

} // namespace kv::jpeg
