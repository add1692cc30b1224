// Two blocks through the fast inverse DCT at once, one per 128-bit lane of
// 256-bit registers (AVX2): side by side in one plane with one table, or
// anywhere with a table each. Every operation of the 128-bit form stays
// inside its lane, so each lane computes exactly what that form computes for
// its block; only the loads and the final stores differ.
#include <immintrin.h>

#include "jpeg/idct_fast_forms.h"

namespace {

// A constant pair for pmaddwd: `first` multiplies the lower lane of each
// 32-bit pair, `second` the upper one.
inline __m256i pair(int16_t first, int16_t second)
{
    return _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(first)) |
                          (static_cast<int32_t>(static_cast<uint16_t>(second)) << 16));
}

inline __m256i broadcast(int16_t c) { return _mm256_set1_epi16(c); }

// The column pass's outputs for one half (four columns) of the block, each
// ws row as four 32-bit values before the descale. p04 holds (d0, d4) pairs,
// p26 (d2, d6), p73 (d7, d3), p51 (d5, d1).
struct ColumnHalf {
    __m256i out[8];
};

inline ColumnHalf columnHalf(__m256i p04, __m256i p26, __m256i p73, __m256i p51)
{
    const __m256i round = _mm256_set1_epi32(256);
    // A0 = d0*8192 + d4*8192 + d2*10703 + d6*4433, and so on.
    const __m256i e0 = _mm256_add_epi32(_mm256_madd_epi16(p04, pair(8192, 8192)), round);
    const __m256i e1 = _mm256_add_epi32(_mm256_madd_epi16(p04, pair(8192, -8192)), round);
    const __m256i e2 = _mm256_madd_epi16(p26, pair(4433, -10704));
    const __m256i e3 = _mm256_madd_epi16(p26, pair(10703, 4433));
    const __m256i a0 = _mm256_add_epi32(e0, e3);
    const __m256i a3 = _mm256_sub_epi32(e0, e3);
    const __m256i a1 = _mm256_add_epi32(e1, e2);
    const __m256i a2 = _mm256_sub_epi32(e1, e2);
    // Z (9633 for each of d1, d3, d5, d7) merged into each odd output.
    const __m256i b07 = _mm256_add_epi32(_mm256_madd_epi16(p73, pair(9633 - 7373, 9633)),
                                      _mm256_madd_epi16(p51, pair(9633 - 3196, 9633 + 1730)));
    const __m256i b16 = _mm256_add_epi32(_mm256_madd_epi16(p73, pair(9633 - 16069, 9633 - 11892)),
                                      _mm256_madd_epi16(p51, pair(9633 - 20995, 9633)));
    const __m256i b25 = _mm256_add_epi32(_mm256_madd_epi16(p73, pair(9633, 9633 - 20995)),
                                      _mm256_madd_epi16(p51, pair(9633 - 7372, 9633 - 3196)));
    const __m256i b34 = _mm256_add_epi32(_mm256_madd_epi16(p73, pair(9633 - 20996, 9633 - 16069)),
                                      _mm256_madd_epi16(p51, pair(9633, 9633 - 7373)));
    ColumnHalf h;
    h.out[0] = _mm256_srai_epi32(_mm256_add_epi32(a0, b07), 9);
    h.out[7] = _mm256_srai_epi32(_mm256_sub_epi32(a0, b07), 9);
    h.out[1] = _mm256_srai_epi32(_mm256_add_epi32(a1, b16), 9);
    h.out[6] = _mm256_srai_epi32(_mm256_sub_epi32(a1, b16), 9);
    h.out[2] = _mm256_srai_epi32(_mm256_add_epi32(a2, b25), 9);
    h.out[5] = _mm256_srai_epi32(_mm256_sub_epi32(a2, b25), 9);
    h.out[3] = _mm256_srai_epi32(_mm256_add_epi32(a3, b34), 9);
    h.out[4] = _mm256_srai_epi32(_mm256_sub_epi32(a3, b34), 9);
    return h;
}

// 8 x 8 transpose of 16-bit values: r[i] lane j becomes r[j] lane i.
inline void transpose8x8(__m256i r[8])
{
    const __m256i a0 = _mm256_unpacklo_epi16(r[0], r[1]);
    const __m256i a1 = _mm256_unpackhi_epi16(r[0], r[1]);
    const __m256i a2 = _mm256_unpacklo_epi16(r[2], r[3]);
    const __m256i a3 = _mm256_unpackhi_epi16(r[2], r[3]);
    const __m256i a4 = _mm256_unpacklo_epi16(r[4], r[5]);
    const __m256i a5 = _mm256_unpackhi_epi16(r[4], r[5]);
    const __m256i a6 = _mm256_unpacklo_epi16(r[6], r[7]);
    const __m256i a7 = _mm256_unpackhi_epi16(r[6], r[7]);
    const __m256i b0 = _mm256_unpacklo_epi32(a0, a2);
    const __m256i b1 = _mm256_unpackhi_epi32(a0, a2);
    const __m256i b2 = _mm256_unpacklo_epi32(a1, a3);
    const __m256i b3 = _mm256_unpackhi_epi32(a1, a3);
    const __m256i b4 = _mm256_unpacklo_epi32(a4, a6);
    const __m256i b5 = _mm256_unpackhi_epi32(a4, a6);
    const __m256i b6 = _mm256_unpacklo_epi32(a5, a7);
    const __m256i b7 = _mm256_unpackhi_epi32(a5, a7);
    r[0] = _mm256_unpacklo_epi64(b0, b4);
    r[1] = _mm256_unpackhi_epi64(b0, b4);
    r[2] = _mm256_unpacklo_epi64(b1, b5);
    r[3] = _mm256_unpackhi_epi64(b1, b5);
    r[4] = _mm256_unpacklo_epi64(b2, b6);
    r[5] = _mm256_unpackhi_epi64(b2, b6);
    r[6] = _mm256_unpacklo_epi64(b3, b7);
    r[7] = _mm256_unpackhi_epi64(b3, b7);
}

// The row pass's results t0..t7 of both blocks (lane y: block row y, before
// the final shift and with 2056 already added) to bytes: row y of block A
// then row y of block B, 16 bytes through each row pointer.
inline void storeRowPairs(const __m256i t[8], uint8_t* const* rowPointers)
{
    const __m256i p04 = _mm256_packus_epi16(_mm256_srai_epi16(t[0], 4), _mm256_srai_epi16(t[4], 4));
    const __m256i p15 = _mm256_packus_epi16(_mm256_srai_epi16(t[1], 4), _mm256_srai_epi16(t[5], 4));
    const __m256i p26 = _mm256_packus_epi16(_mm256_srai_epi16(t[2], 4), _mm256_srai_epi16(t[6], 4));
    const __m256i p37 = _mm256_packus_epi16(_mm256_srai_epi16(t[3], 4), _mm256_srai_epi16(t[7], 4));
    const __m256i s01 = _mm256_unpacklo_epi8(p04, p15);
    const __m256i s45 = _mm256_unpackhi_epi8(p04, p15);
    const __m256i s23 = _mm256_unpacklo_epi8(p26, p37);
    const __m256i s67 = _mm256_unpackhi_epi8(p26, p37);
    const __m256i q0 = _mm256_unpacklo_epi16(s01, s23);
    const __m256i q1 = _mm256_unpackhi_epi16(s01, s23);
    const __m256i q2 = _mm256_unpacklo_epi16(s45, s67);
    const __m256i q3 = _mm256_unpackhi_epi16(s45, s67);
    // Each 128-bit lane holds two rows of its block; the 64-bit quarters
    // reordered to A's row, B's row, A's next row, B's next row.
    const __m256i rows01 = _mm256_permute4x64_epi64(_mm256_unpacklo_epi32(q0, q2), 0xD8);
    const __m256i rows23 = _mm256_permute4x64_epi64(_mm256_unpackhi_epi32(q0, q2), 0xD8);
    const __m256i rows45 = _mm256_permute4x64_epi64(_mm256_unpacklo_epi32(q1, q3), 0xD8);
    const __m256i rows67 = _mm256_permute4x64_epi64(_mm256_unpackhi_epi32(q1, q3), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rowPointers[0]), _mm256_castsi256_si128(rows01));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rowPointers[1]), _mm256_extracti128_si256(rows01, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rowPointers[2]), _mm256_castsi256_si128(rows23));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rowPointers[3]), _mm256_extracti128_si256(rows23, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rowPointers[4]), _mm256_castsi256_si128(rows45));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rowPointers[5]), _mm256_extracti128_si256(rows45, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rowPointers[6]), _mm256_castsi256_si128(rows67));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rowPointers[7]), _mm256_extracti128_si256(rows67, 1));
}
// The odd and even halves of the row pass give t; every sum wraps to 16 bits.
inline void rowOutputs(__m256i a0, __m256i a1, __m256i a2, __m256i a3, __m256i b07, __m256i b16,
                       __m256i b25, __m256i b34, __m256i t[8])
{
    t[0] = _mm256_add_epi16(a0, b07);
    t[7] = _mm256_sub_epi16(a0, b07);
    t[1] = _mm256_add_epi16(a1, b16);
    t[6] = _mm256_sub_epi16(a1, b16);
    t[2] = _mm256_add_epi16(a2, b25);
    t[5] = _mm256_sub_epi16(a2, b25);
    t[3] = _mm256_add_epi16(a3, b34);
    t[4] = _mm256_sub_epi16(a3, b34);
}

inline __m256i loadRows(const int16_t* a, const int16_t* b)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
}
inline __m256i loadBoth(const int16_t* p)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
// The transform of both blocks up to the row pass's results; quantRow(v)
// gives row v of the table of each block, in its lane.
template <class QuantRow>
inline void transformPair(const int16_t* blockA, const int16_t* blockB, QuantRow quantRow, __m256i t[8])
{
    // Dequantise: the low 16 bits of each product; block A in the lower
    // 128-bit lane, block B in the upper one.
    __m256i d[8];
#pragma GCC unroll 8
    for (int v = 0; v < 8; ++v)
        d[v] = _mm256_mullo_epi16(loadRows(blockA + 8 * v, blockB + 8 * v), quantRow(v));

    // Column pass, columns 0-3 then 4-7; saturating packs join the halves
    // into workspace rows.
    const ColumnHalf lo = columnHalf(_mm256_unpacklo_epi16(d[0], d[4]), _mm256_unpacklo_epi16(d[2], d[6]),
                                     _mm256_unpacklo_epi16(d[7], d[3]), _mm256_unpacklo_epi16(d[5], d[1]));
    const ColumnHalf hi = columnHalf(_mm256_unpackhi_epi16(d[0], d[4]), _mm256_unpackhi_epi16(d[2], d[6]),
                                     _mm256_unpackhi_epi16(d[7], d[3]), _mm256_unpackhi_epi16(d[5], d[1]));
    __m256i u[8];
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y)
        u[y] = _mm256_packs_epi32(lo.out[y], hi.out[y]);

    // Row pass: u[x] lane y is ws[y][x].
    transpose8x8(u);
    const __m256i z = _mm256_mulhi_epi16(_mm256_add_epi16(_mm256_add_epi16(u[1], u[3]), _mm256_add_epi16(u[5], u[7])),
                                      broadcast(9633));
    const __m256i b07 = _mm256_add_epi16(_mm256_add_epi16(_mm256_mulhi_epi16(u[1], broadcast(1730)),
                                                    _mm256_mulhi_epi16(u[5], broadcast(-3196))),
                                      _mm256_add_epi16(_mm256_mulhi_epi16(u[7], broadcast(-7373)), z));
    const __m256i b16 = _mm256_add_epi16(_mm256_add_epi16(_mm256_mulhi_epi16(u[3], broadcast(-11892)),
                                                    _mm256_mulhi_epi16(u[5], broadcast(-20995))),
                                      _mm256_add_epi16(_mm256_mulhi_epi16(u[7], broadcast(-16069)), z));
    const __m256i b25 = _mm256_add_epi16(_mm256_add_epi16(_mm256_mulhi_epi16(u[1], broadcast(-3196)),
                                                    _mm256_mulhi_epi16(u[3], broadcast(-20995))),
                                      _mm256_add_epi16(_mm256_mulhi_epi16(u[5], broadcast(-7372)), z));
    const __m256i b34 = _mm256_add_epi16(_mm256_add_epi16(_mm256_mulhi_epi16(u[1], broadcast(-7373)),
                                                    _mm256_mulhi_epi16(u[3], broadcast(-16069))),
                                      _mm256_add_epi16(_mm256_mulhi_epi16(u[7], broadcast(-20996)), z));
    // The final addend 2056 joins the even part: 16-bit sums wrap, so the
    // order does not matter.
    const __m256i bias = broadcast(2056);
    const __m256i e0 = _mm256_add_epi16(_mm256_srai_epi16(_mm256_add_epi16(u[0], u[4]), 3), bias);
    const __m256i e1 = _mm256_add_epi16(_mm256_srai_epi16(_mm256_sub_epi16(u[0], u[4]), 3), bias);
    const __m256i e3 = _mm256_add_epi16(_mm256_mulhi_epi16(u[2], broadcast(10703)), _mm256_mulhi_epi16(u[6], broadcast(4433)));
    const __m256i e2 = _mm256_add_epi16(_mm256_mulhi_epi16(u[2], broadcast(4433)), _mm256_mulhi_epi16(u[6], broadcast(-10704)));
    rowOutputs(_mm256_add_epi16(e0, e3), _mm256_add_epi16(e1, e2), _mm256_sub_epi16(e1, e2), _mm256_sub_epi16(e0, e3), b07, b16,
               b25, b34, t);
}

// Two blocks in different planes: the rows of each through its own pointers.
inline void storeRowsApart(const __m256i t[8], uint8_t* const* rowsA, uint8_t* const* rowsB)
{
    const __m256i p04 = _mm256_packus_epi16(_mm256_srai_epi16(t[0], 4), _mm256_srai_epi16(t[4], 4));
    const __m256i p15 = _mm256_packus_epi16(_mm256_srai_epi16(t[1], 4), _mm256_srai_epi16(t[5], 4));
    const __m256i p26 = _mm256_packus_epi16(_mm256_srai_epi16(t[2], 4), _mm256_srai_epi16(t[6], 4));
    const __m256i p37 = _mm256_packus_epi16(_mm256_srai_epi16(t[3], 4), _mm256_srai_epi16(t[7], 4));
    const __m256i s01 = _mm256_unpacklo_epi8(p04, p15);
    const __m256i s45 = _mm256_unpackhi_epi8(p04, p15);
    const __m256i s23 = _mm256_unpacklo_epi8(p26, p37);
    const __m256i s67 = _mm256_unpackhi_epi8(p26, p37);
    const __m256i q0 = _mm256_unpacklo_epi16(s01, s23);
    const __m256i q1 = _mm256_unpackhi_epi16(s01, s23);
    const __m256i q2 = _mm256_unpacklo_epi16(s45, s67);
    const __m256i q3 = _mm256_unpackhi_epi16(s45, s67);
    const __m256i rows[4] = {_mm256_unpacklo_epi32(q0, q2), _mm256_unpackhi_epi32(q0, q2),
                             _mm256_unpacklo_epi32(q1, q3), _mm256_unpackhi_epi32(q1, q3)};
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const __m128i a = _mm256_castsi256_si128(rows[i]);
        const __m128i b = _mm256_extracti128_si256(rows[i], 1);
        // Unaligned 8-byte stores for both halves: rows start at any byte.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rowsA[2 * i]), a);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rowsA[2 * i + 1]), _mm_unpackhi_epi64(a, a));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rowsB[2 * i]), b);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rowsB[2 * i + 1]), _mm_unpackhi_epi64(b, b));
    }
}

}  // namespace

void idctFastPairAvx2(const int16_t* blockA, const int16_t* blockB, uint8_t* const* rowPointers,
                      const int16_t* quant)
{
    __m256i t[8];
    transformPair(blockA, blockB, [&](int v) { return loadBoth(quant + 8 * v); }, t);
    storeRowPairs(t, rowPointers);
}

void idctFastPairApartAvx2(const int16_t* blockA, const int16_t* blockB, uint8_t* const* rowsA,
                           uint8_t* const* rowsB, const int16_t* quantA, const int16_t* quantB)
{
    __m256i t[8];
    transformPair(blockA, blockB, [&](int v) { return loadRows(quantA + 8 * v, quantB + 8 * v); }, t);
    storeRowsApart(t, rowsA, rowsB);
}
