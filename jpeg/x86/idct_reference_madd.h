#pragma once
// The reference inverse DCT on 16-bit operands, over a lane type V of
// platform/lanes.h with one block in each 128-bit lane, block rows as eight
// 16-bit values. Every multiplication of the transform takes the low 16 bits
// of its operand, and those bits of a sum depend only on the low 16 bits of
// its terms, so 16-bit wrapping adds give the operands exactly; pmaddwd then
// forms two exact products and their sum at once, and the 32-bit adds wrap as
// the plain form's do. The steps' low 16 bits give the operands of pass 1,
// and pass 2 runs on the workspace packed to 16 bits.
//
// That holds while every step lies in 0..32767 (the products of pass 1's even
// terms need the whole step, and pmaddwd reads it signed), every workspace
// value fits in 16 bits (pass 2 reads it whole in its even terms and
// shortcuts), and every DC term of pass 1 is below 2^18 in magnitude (then
// the shortcut of a column without AC terms gives what the transform gives,
// so the transform may run on every column). Blocks of real pictures always
// meet these; a block that does not is handed back (false), nothing written.
// Internal linkage throughout.

#include <cstdint>

#include "jpeg/idct_constants.h"
#include "jpeg/x86/idct_lanes.h"

namespace kv::jpeg {

namespace {

// A table's steps in the form pass 1 takes them, in every 128-bit lane of the
// block it serves: row v's steps as 16-bit values, and rows 0 and 4
// interleaved for the products (f0 + f4) and (f0 - f4) (the second with row
// 4 negated), columns 0-3 and 4-7. Loaded from the layout prepared with the
// table (ReferenceQuant, records.h), never built per block.
template <class V>
struct MaddSteps {
    typename V::Lanes row[8];
    typename V::Lanes sum[2];
    typename V::Lanes difference[2];
};

// The constant pair (x, y) for pmaddwd on interleaved (a, b): a * x + b * y.
template <class V>
[[gnu::always_inline]] inline typename V::Lanes pairOf(int32_t x, int32_t y)
{
    return V::set32(int32_t(uint32_t(uint16_t(int16_t(x))) | (uint32_t(uint16_t(int16_t(y))) << 16)));
}

// a * x + b * y in 32 bits for the lower (h 0) and upper (h 1) four 16-bit
// values of each 128-bit lane.
template <class V>
[[gnu::always_inline]] inline void products(typename V::Lanes a, typename V::Lanes b,
                                            typename V::Lanes pair, typename V::Lanes out[2])
{
    out[0] = V::madd(V::unpacklo16(a, b), pair);
    out[1] = V::madd(V::unpackhi16(a, b), pair);
}

// The 8-point transform: d[1..3], d[5..7] the low 16 bits of inputs 1 to 3
// and 5 to 7; e the even terms (f0 + f4) << 13 and (f0 - f4) << 13 in 32
// bits, halves as products() leaves them; o[y] output y in 32-bit halves.
template <class V>
[[gnu::always_inline]] inline void
maddTransform8(const typename V::Lanes d[8], const typename V::Lanes e0[2],
               const typename V::Lanes e1[2], typename V::Lanes o[8][2])
{
    using L = typename V::Lanes;
    using namespace idct;
    const L s26 = V::add16(d[2], d[6]);
    const L p1 = V::add16(d[7], d[1]);
    const L p2 = V::add16(d[5], d[3]);
    const L p3 = V::add16(d[7], d[3]);
    const L p4 = V::add16(d[5], d[1]);
    const L s34 = V::add16(p3, p4);
    L e3[2], e2[2], z3[2], z4[2], b0[2], b1[2], b2[2], b3[2];
    // e3 = z1 + f2 c0765, e2 = z1 - f6 c1847, z1 = (f2 + f6) c0541.
    products<V>(s26, d[2], pairOf<V>(c0541, c0765), e3);
    products<V>(s26, d[6], pairOf<V>(c0541, -c1847), e2);
    // z5 = (p3 + p4) c1175 with the term each output pair shares.
    products<V>(p3, s34, pairOf<V>(-c1961, c1175), z3);
    products<V>(p4, s34, pairOf<V>(-c0390, c1175), z4);
    products<V>(d[7], p1, pairOf<V>(c0298, -c0899), b0);
    products<V>(d[5], p2, pairOf<V>(c2053, -c2562), b1);
    products<V>(d[3], p2, pairOf<V>(c3072, -c2562), b2);
    products<V>(d[1], p1, pairOf<V>(c1501, -c0899), b3);
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        const L a0 = V::add32(e0[h], e3[h]);
        const L a3 = V::sub32(e0[h], e3[h]);
        const L a1 = V::add32(e1[h], e2[h]);
        const L a2 = V::sub32(e1[h], e2[h]);
        const L t0 = V::add32(b0[h], z3[h]);
        const L t1 = V::add32(b1[h], z4[h]);
        const L t2 = V::add32(b2[h], z3[h]);
        const L t3 = V::add32(b3[h], z4[h]);
        o[0][h] = V::add32(a0, t3);
        o[7][h] = V::sub32(a0, t3);
        o[1][h] = V::add32(a1, t2);
        o[6][h] = V::sub32(a1, t2);
        o[2][h] = V::add32(a2, t1);
        o[5][h] = V::sub32(a2, t1);
        o[3][h] = V::add32(a3, t0);
        o[4][h] = V::sub32(a3, t0);
    }
}

// Both passes on c[v], row v of each lane's block (the coefficients' low 16
// bits), with the steps s: rows[i] as packRows leaves them. False, and
// nothing in rows, where a lane's block falls outside the 16-bit form.
template <class V>
[[gnu::always_inline]] inline bool maddBlocks(const typename V::Lanes c[8], const MaddSteps<V>& s,
                                              typename V::Lanes rows[4])
{
    using L = typename V::Lanes;
    // Pass 1, columns in lanes: the operands are the products' low 16 bits.
    L d[8]{};
#pragma GCC unroll 8
    for (int v = 0; v < 8; ++v)
        if ((v & 3) != 0)
            d[v] = V::mullo(c[v], s.row[v]);
    // Each output is a sum of the even terms and others, all wrapping: the
    // rounding of the descale added to the even terms reaches every output.
    // Pass 1 adds 1024 and a bias of 2^26, so that a value fits in 16 bits
    // after the 11-bit descale exactly when its biased sum lies in
    // 0..2^27 - 1.
    const L bias = V::set32(1024 + (1 << 26));
    L e0[2], e1[2];
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        const L pairs = h == 0 ? V::unpacklo16(c[0], c[4]) : V::unpackhi16(c[0], c[4]);
        e0[h] = V::add32(V::template slli32<idct::constBits>(V::madd(pairs, s.sum[h])), bias);
        e1[h] = V::add32(V::template slli32<idct::constBits>(V::madd(pairs, s.difference[h])), bias);
    }
    L o[8][2];
    maddTransform8<V>(d, e0, e1, o);

    const L unbias = V::set32(1 << 15);
    L spread = V::zero();
    L w[8];
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) {
        spread = V::orBits(spread, V::orBits(o[y][0], o[y][1]));
        w[y] = V::packs32(V::sub32(V::template srli32<11>(o[y][0]), unbias),
                          V::sub32(V::template srli32<11>(o[y][1]), unbias));
    }
    // The DC terms' upper 16 bits lie in -4..3.
    const L dcHigh = V::add16(V::mulhi(c[0], s.row[0]), V::set16(4));
    const L outside = V::orBits(V::andBits(spread, V::set32(int32_t(0xF8000000u))),
                                V::andBits(dcHigh, V::set16(int16_t(0xFFF8))));
    if (!V::allZero(outside))
        return false;

    // Pass 2, rows in lanes: the workspace is its own 16-bit operands.
    transposeBlock<V>(w);
    L t0[2];
    L t1[2];
    products<V>(w[0], w[4], pairOf<V>(idct::one, idct::one), t0);
    products<V>(w[0], w[4], pairOf<V>(idct::one, -idct::one), t1);
    const L round = V::set32(1 << 17);
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        t0[h] = V::add32(t0[h], round);
        t1[h] = V::add32(t1[h], round);
    }
    maddTransform8<V>(w, t0, t1, o);
    const L shift = V::set16(128);
    L samples[8];
#pragma GCC unroll 8
    for (int x = 0; x < 8; ++x)
        samples[x] = V::add16(
            V::packs32(V::template srai32<18>(o[x][0]), V::template srai32<18>(o[x][1])), shift);
    packRows<V>(samples, rows);
    return true;
}

} // namespace

} // namespace kv::jpeg
