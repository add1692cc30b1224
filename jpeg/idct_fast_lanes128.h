#pragma once
// The fast inverse DCT in 128-bit lanes, included by each file that compiles
// it for one instruction set: SSE2, and the same operations with the
// three-operand AVX encoding, which saves the register copies that SSE2's
// two-operand forms need. The column pass runs on
// 32-bit lanes, four columns per operation, with pmaddwd forming exact sums
// of two 16 x 16-bit products; the row pass runs on eight 16-bit lanes, one
// per block row, with pmulhw. The constant pairs below merge the shared odd
// term Z and the even terms into each output's own products; the column sums
// are exact modulo 2^32, so any grouping gives the plain form's values.
#include <cstdint>
#include <emmintrin.h>

#include "jpeg/sample_rows128.h"

namespace {

// A constant pair for pmaddwd: `first` multiplies the lower lane of each
// 32-bit pair, `second` the upper one.
inline __m128i pair(int16_t first, int16_t second)
{
    return _mm_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(first)) |
                          (static_cast<int32_t>(static_cast<uint16_t>(second)) << 16));
}

inline __m128i broadcast(int16_t c) { return _mm_set1_epi16(c); }

// The column pass's outputs for one half (four columns) of the block, each
// ws row as four 32-bit values before the descale. p04 holds (d0, d4) pairs,
// p26 (d2, d6), p73 (d7, d3), p51 (d5, d1).
struct ColumnHalf {
    __m128i out[8];
};

inline ColumnHalf columnHalf(__m128i p04, __m128i p26, __m128i p73, __m128i p51)
{
    const __m128i round = _mm_set1_epi32(256);
    // A0 = d0*8192 + d4*8192 + d2*10703 + d6*4433, and so on.
    const __m128i e0 = _mm_add_epi32(_mm_madd_epi16(p04, pair(8192, 8192)), round);
    const __m128i e1 = _mm_add_epi32(_mm_madd_epi16(p04, pair(8192, -8192)), round);
    const __m128i e2 = _mm_madd_epi16(p26, pair(4433, -10704));
    const __m128i e3 = _mm_madd_epi16(p26, pair(10703, 4433));
    const __m128i a0 = _mm_add_epi32(e0, e3);
    const __m128i a3 = _mm_sub_epi32(e0, e3);
    const __m128i a1 = _mm_add_epi32(e1, e2);
    const __m128i a2 = _mm_sub_epi32(e1, e2);
    // Z (9633 for each of d1, d3, d5, d7) merged into each odd output.
    const __m128i b07 = _mm_add_epi32(_mm_madd_epi16(p73, pair(9633 - 7373, 9633)),
                                      _mm_madd_epi16(p51, pair(9633 - 3196, 9633 + 1730)));
    const __m128i b16 = _mm_add_epi32(_mm_madd_epi16(p73, pair(9633 - 16069, 9633 - 11892)),
                                      _mm_madd_epi16(p51, pair(9633 - 20995, 9633)));
    const __m128i b25 = _mm_add_epi32(_mm_madd_epi16(p73, pair(9633, 9633 - 20995)),
                                      _mm_madd_epi16(p51, pair(9633 - 7372, 9633 - 3196)));
    const __m128i b34 = _mm_add_epi32(_mm_madd_epi16(p73, pair(9633 - 20996, 9633 - 16069)),
                                      _mm_madd_epi16(p51, pair(9633, 9633 - 7373)));
    ColumnHalf h;
    h.out[0] = _mm_srai_epi32(_mm_add_epi32(a0, b07), 9);
    h.out[7] = _mm_srai_epi32(_mm_sub_epi32(a0, b07), 9);
    h.out[1] = _mm_srai_epi32(_mm_add_epi32(a1, b16), 9);
    h.out[6] = _mm_srai_epi32(_mm_sub_epi32(a1, b16), 9);
    h.out[2] = _mm_srai_epi32(_mm_add_epi32(a2, b25), 9);
    h.out[5] = _mm_srai_epi32(_mm_sub_epi32(a2, b25), 9);
    h.out[3] = _mm_srai_epi32(_mm_add_epi32(a3, b34), 9);
    h.out[4] = _mm_srai_epi32(_mm_sub_epi32(a3, b34), 9);
    return h;
}

// The row pass's results t0..t7 (lane y: block row y, before the final shift
// and with 2056 already added) to bytes, written row by row.
inline void storeRows(const __m128i t[8], uint8_t* const* rowPointers)
{
    // Sample x of row y sits in lane y of t[x]: pack to bytes, then
    // interleave back into row order.
    const __m128i p04 = _mm_packus_epi16(_mm_srai_epi16(t[0], 4), _mm_srai_epi16(t[4], 4));
    const __m128i p15 = _mm_packus_epi16(_mm_srai_epi16(t[1], 4), _mm_srai_epi16(t[5], 4));
    const __m128i p26 = _mm_packus_epi16(_mm_srai_epi16(t[2], 4), _mm_srai_epi16(t[6], 4));
    const __m128i p37 = _mm_packus_epi16(_mm_srai_epi16(t[3], 4), _mm_srai_epi16(t[7], 4));
    const __m128i s01 = _mm_unpacklo_epi8(p04, p15);  // x 0, 1 of rows 0-7
    const __m128i s45 = _mm_unpackhi_epi8(p04, p15);
    const __m128i s23 = _mm_unpacklo_epi8(p26, p37);
    const __m128i s67 = _mm_unpackhi_epi8(p26, p37);
    const __m128i q0 = _mm_unpacklo_epi16(s01, s23);  // x 0-3 of rows 0-3
    const __m128i q1 = _mm_unpackhi_epi16(s01, s23);  // x 0-3 of rows 4-7
    const __m128i q2 = _mm_unpacklo_epi16(s45, s67);  // x 4-7 of rows 0-3
    const __m128i q3 = _mm_unpackhi_epi16(s45, s67);
    const __m128i rows01 = _mm_unpacklo_epi32(q0, q2);
    const __m128i rows23 = _mm_unpackhi_epi32(q0, q2);
    const __m128i rows45 = _mm_unpacklo_epi32(q1, q3);
    const __m128i rows67 = _mm_unpackhi_epi32(q1, q3);
    // Rows start at any byte: the high halves go through the unaligned 8-byte
    // store too (a high-half double store may assume 8-byte alignment).
    _mm_storel_epi64(reinterpret_cast<__m128i*>(rowPointers[0]), rows01);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(rowPointers[1]), _mm_unpackhi_epi64(rows01, rows01));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(rowPointers[2]), rows23);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(rowPointers[3]), _mm_unpackhi_epi64(rows23, rows23));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(rowPointers[4]), rows45);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(rowPointers[5]), _mm_unpackhi_epi64(rows45, rows45));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(rowPointers[6]), rows67);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(rowPointers[7]), _mm_unpackhi_epi64(rows67, rows67));
}

// The odd and even halves of the row pass give t; every sum wraps to 16 bits.
inline void rowOutputs(__m128i a0, __m128i a1, __m128i a2, __m128i a3, __m128i b07, __m128i b16,
                       __m128i b25, __m128i b34, __m128i t[8])
{
    t[0] = _mm_add_epi16(a0, b07);
    t[7] = _mm_sub_epi16(a0, b07);
    t[1] = _mm_add_epi16(a1, b16);
    t[6] = _mm_sub_epi16(a1, b16);
    t[2] = _mm_add_epi16(a2, b25);
    t[5] = _mm_sub_epi16(a2, b25);
    t[3] = _mm_add_epi16(a3, b34);
    t[4] = _mm_sub_epi16(a3, b34);
}

inline __m128i loadRow(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i loadHalfRow(const int16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

inline void idctFastLanes128(const int16_t* block, uint8_t* const* rowPointers, const int16_t* quant)
{
    // Dequantise: the low 16 bits of each product.
    __m128i d[8];
#pragma GCC unroll 8
    for (int v = 0; v < 8; ++v)
        d[v] = _mm_mullo_epi16(loadRow(block + 8 * v), loadRow(quant + 8 * v));

    // Column pass, columns 0-3 then 4-7; saturating packs join the halves
    // into workspace rows.
    const ColumnHalf lo = columnHalf(_mm_unpacklo_epi16(d[0], d[4]), _mm_unpacklo_epi16(d[2], d[6]),
                                     _mm_unpacklo_epi16(d[7], d[3]), _mm_unpacklo_epi16(d[5], d[1]));
    const ColumnHalf hi = columnHalf(_mm_unpackhi_epi16(d[0], d[4]), _mm_unpackhi_epi16(d[2], d[6]),
                                     _mm_unpackhi_epi16(d[7], d[3]), _mm_unpackhi_epi16(d[5], d[1]));
    __m128i u[8];
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y)
        u[y] = _mm_packs_epi32(lo.out[y], hi.out[y]);

    // Row pass: u[x] lane y is ws[y][x].
    transpose8x8(u);
    const __m128i z = _mm_mulhi_epi16(_mm_add_epi16(_mm_add_epi16(u[1], u[3]), _mm_add_epi16(u[5], u[7])),
                                      broadcast(9633));
    const __m128i b07 = _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epi16(u[1], broadcast(1730)),
                                                    _mm_mulhi_epi16(u[5], broadcast(-3196))),
                                      _mm_add_epi16(_mm_mulhi_epi16(u[7], broadcast(-7373)), z));
    const __m128i b16 = _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epi16(u[3], broadcast(-11892)),
                                                    _mm_mulhi_epi16(u[5], broadcast(-20995))),
                                      _mm_add_epi16(_mm_mulhi_epi16(u[7], broadcast(-16069)), z));
    const __m128i b25 = _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epi16(u[1], broadcast(-3196)),
                                                    _mm_mulhi_epi16(u[3], broadcast(-20995))),
                                      _mm_add_epi16(_mm_mulhi_epi16(u[5], broadcast(-7372)), z));
    const __m128i b34 = _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epi16(u[1], broadcast(-7373)),
                                                    _mm_mulhi_epi16(u[3], broadcast(-16069))),
                                      _mm_add_epi16(_mm_mulhi_epi16(u[7], broadcast(-20996)), z));
    // The final addend 2056 joins the even part: 16-bit sums wrap, so the
    // order does not matter.
    const __m128i bias = broadcast(2056);
    const __m128i e0 = _mm_add_epi16(_mm_srai_epi16(_mm_add_epi16(u[0], u[4]), 3), bias);
    const __m128i e1 = _mm_add_epi16(_mm_srai_epi16(_mm_sub_epi16(u[0], u[4]), 3), bias);
    const __m128i e3 = _mm_add_epi16(_mm_mulhi_epi16(u[2], broadcast(10703)), _mm_mulhi_epi16(u[6], broadcast(4433)));
    const __m128i e2 = _mm_add_epi16(_mm_mulhi_epi16(u[2], broadcast(4433)), _mm_mulhi_epi16(u[6], broadcast(-10704)));
    __m128i t[8];
    rowOutputs(_mm_add_epi16(e0, e3), _mm_add_epi16(e1, e2), _mm_sub_epi16(e1, e2), _mm_sub_epi16(e0, e3), b07, b16,
               b25, b34, t);
    storeRows(t, rowPointers);
}

inline void idctFast4x4Lanes128(const int16_t* block, uint8_t* const* rowPointers, const int16_t* quant)
{
    // Rows 0-3, columns 0-3 only; d4 to d7 are zero.
    __m128i d[4];
#pragma GCC unroll 4
    for (int v = 0; v < 4; ++v)
        d[v] = _mm_mullo_epi16(loadHalfRow(block + 8 * v), loadHalfRow(quant + 8 * v));

    // Column pass over columns 0-3: each output from two multiply-adds of
    // the (d0, d2) and (d1, d3) pairs.
    const __m128i p02 = _mm_unpacklo_epi16(d[0], d[2]);
    const __m128i p13 = _mm_unpacklo_epi16(d[1], d[3]);
    const __m128i round = _mm_set1_epi32(256);
    const __m128i a0 = _mm_add_epi32(_mm_madd_epi16(p02, pair(8192, 10703)), round);
    const __m128i a3 = _mm_add_epi32(_mm_madd_epi16(p02, pair(8192, -10703)), round);
    const __m128i a1 = _mm_add_epi32(_mm_madd_epi16(p02, pair(8192, 4433)), round);
    const __m128i a2 = _mm_add_epi32(_mm_madd_epi16(p02, pair(8192, -4433)), round);
    const __m128i b07 = _mm_madd_epi16(p13, pair(9633 + 1730, 9633));
    const __m128i b16 = _mm_madd_epi16(p13, pair(9633, 9633 - 11892));
    const __m128i b25 = _mm_madd_epi16(p13, pair(9633 - 3196, 9633 - 20995));
    const __m128i b34 = _mm_madd_epi16(p13, pair(9633 - 7373, 9633 - 16069));
    // Workspace rows in pairs: w01 holds columns 0-3 of rows 0 and 1.
    const __m128i w01 = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(a0, b07), 9),
                                        _mm_srai_epi32(_mm_add_epi32(a1, b16), 9));
    const __m128i w23 = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(a2, b25), 9),
                                        _mm_srai_epi32(_mm_add_epi32(a3, b34), 9));
    const __m128i w45 = _mm_packs_epi32(_mm_srai_epi32(_mm_sub_epi32(a3, b34), 9),
                                        _mm_srai_epi32(_mm_sub_epi32(a2, b25), 9));
    const __m128i w67 = _mm_packs_epi32(_mm_srai_epi32(_mm_sub_epi32(a1, b16), 9),
                                        _mm_srai_epi32(_mm_sub_epi32(a0, b07), 9));

    // To columns: u[x] lane y is ws[y][x], x = 0 to 3.
    const __m128i r02 = _mm_unpacklo_epi16(w01, w23);  // rows 0, 2 interleaved
    const __m128i r13 = _mm_unpackhi_epi16(w01, w23);
    const __m128i r46 = _mm_unpacklo_epi16(w45, w67);
    const __m128i r57 = _mm_unpackhi_epi16(w45, w67);
    const __m128i c01lo = _mm_unpacklo_epi16(r02, r13);  // columns 0, 1 of rows 0-3
    const __m128i c23lo = _mm_unpackhi_epi16(r02, r13);
    const __m128i c01hi = _mm_unpacklo_epi16(r46, r57);
    const __m128i c23hi = _mm_unpackhi_epi16(r46, r57);
    const __m128i u0 = _mm_unpacklo_epi64(c01lo, c01hi);
    const __m128i u1 = _mm_unpackhi_epi64(c01lo, c01hi);
    const __m128i u2 = _mm_unpacklo_epi64(c23lo, c23hi);
    const __m128i u3 = _mm_unpackhi_epi64(c23lo, c23hi);

    // Row pass with u4 to u7 zero.
    const __m128i z = _mm_mulhi_epi16(_mm_add_epi16(u1, u3), broadcast(9633));
    const __m128i o07 = _mm_add_epi16(_mm_mulhi_epi16(u1, broadcast(1730)), z);
    const __m128i o16 = _mm_add_epi16(_mm_mulhi_epi16(u3, broadcast(-11892)), z);
    const __m128i o25 = _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epi16(u1, broadcast(-3196)),
                                                    _mm_mulhi_epi16(u3, broadcast(-20995))), z);
    const __m128i o34 = _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epi16(u1, broadcast(-7373)),
                                                    _mm_mulhi_epi16(u3, broadcast(-16069))), z);
    const __m128i e0 = _mm_add_epi16(_mm_srai_epi16(u0, 3), broadcast(2056));
    const __m128i e3 = _mm_mulhi_epi16(u2, broadcast(10703));
    const __m128i e2 = _mm_mulhi_epi16(u2, broadcast(4433));
    __m128i t[8];
    rowOutputs(_mm_add_epi16(e0, e3), _mm_add_epi16(e0, e2), _mm_sub_epi16(e0, e2), _mm_sub_epi16(e0, e3), o07, o16,
               o25, o34, t);
    storeRows(t, rowPointers);
}

}  // namespace
