#pragma once
// The fast inverse DCT in 128-bit lanes, included by each file that compiles
// it for one instruction set: SSE2, and the same operations with the
// three-operand AVX encoding, which saves the register copies that SSE2's
// two-operand forms need. The full transform is the lane body of
// idct_fast_body.h on Lanes128; the corner form leaves out the products with
// the zero rows and columns.
#include <cstdint>
#include <emmintrin.h>

#include "jpeg/x86/idct_fast_body.h"

namespace kv::jpeg {

namespace {

inline __m128i broadcast(int32_t c) { return constant16<Lanes128>(c); }
inline __m128i pair(int32_t first, int32_t second) { return constantPair<Lanes128>(first, second); }

// One block's row pass results to bytes row by row.
inline void storeRows(const __m128i t[8], uint8_t* out, std::ptrdiff_t stride)
{
    __m128i rows[4];
    sampleRows<Lanes128>(t, rows);
    storeBlockRows(rows, out, stride);
}

inline __m128i loadRow(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i loadHalfRow(const int16_t* p)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

inline void idctFastLanes128(const int16_t* block, uint8_t* out, std::ptrdiff_t stride,
                             const int16_t* quant)
{
    // Dequantise: the low 16 bits of each product.
    __m128i d[8];
#pragma GCC unroll 8
    for (int v = 0; v < 8; ++v)
        d[v] = _mm_mullo_epi16(loadRow(block + 8 * v), loadRow(quant + 8 * v));
    __m128i t[8];
    fastTransform<Lanes128>(d, t);
    storeRows(t, out, stride);
}

inline void idctFast4x4Lanes128(const int16_t* block, uint8_t* out, std::ptrdiff_t stride,
                                const int16_t* quant)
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
    using namespace idct;
    const __m128i a0 = _mm_add_epi32(_mm_madd_epi16(p02, pair(one, even2For3)), round);
    const __m128i a3 = _mm_add_epi32(_mm_madd_epi16(p02, pair(one, -even2For3)), round);
    const __m128i a1 = _mm_add_epi32(_mm_madd_epi16(p02, pair(one, c0541)), round);
    const __m128i a2 = _mm_add_epi32(_mm_madd_epi16(p02, pair(one, -c0541)), round);
    const __m128i b07 = _mm_madd_epi16(p13, pair(c1175 + odd1For07, c1175));
    const __m128i b16 = _mm_madd_epi16(p13, pair(c1175, c1175 + odd3For16));
    const __m128i b25 = _mm_madd_epi16(p13, pair(c1175 - c0390, c1175 - c2562));
    const __m128i b34 = _mm_madd_epi16(p13, pair(c1175 - c0899, c1175 - c1961));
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
    const __m128i r02 = _mm_unpacklo_epi16(w01, w23); // rows 0, 2 interleaved
    const __m128i r13 = _mm_unpackhi_epi16(w01, w23);
    const __m128i r46 = _mm_unpacklo_epi16(w45, w67);
    const __m128i r57 = _mm_unpackhi_epi16(w45, w67);
    const __m128i c01lo = _mm_unpacklo_epi16(r02, r13); // columns 0, 1 of rows 0-3
    const __m128i c23lo = _mm_unpackhi_epi16(r02, r13);
    const __m128i c01hi = _mm_unpacklo_epi16(r46, r57);
    const __m128i c23hi = _mm_unpackhi_epi16(r46, r57);
    const __m128i u0 = _mm_unpacklo_epi64(c01lo, c01hi);
    const __m128i u1 = _mm_unpackhi_epi64(c01lo, c01hi);
    const __m128i u2 = _mm_unpacklo_epi64(c23lo, c23hi);
    const __m128i u3 = _mm_unpackhi_epi64(c23lo, c23hi);

    // Row pass with u4 to u7 zero.
    const __m128i zPair = pair(c1175, c1175);
    const __m128i z = oddTermOfPairs<Lanes128>(_mm_madd_epi16(_mm_unpacklo_epi16(u1, u3), zPair),
                                               _mm_madd_epi16(_mm_unpackhi_epi16(u1, u3), zPair));
    const __m128i o07 = _mm_add_epi16(_mm_mulhi_epi16(u1, broadcast(odd1For07)), z);
    const __m128i o16 = _mm_add_epi16(_mm_mulhi_epi16(u3, broadcast(odd3For16)), z);
    const __m128i o25 = _mm_adds_epi16(
        _mm_add_epi16(_mm_mulhi_epi16(u1, broadcast(-c0390)), _mm_mulhi_epi16(u3, broadcast(-c2562))),
        z);
    const __m128i o34 = _mm_adds_epi16(
        _mm_add_epi16(_mm_mulhi_epi16(u1, broadcast(-c0899)), _mm_mulhi_epi16(u3, broadcast(-c1961))),
        z);
    const __m128i e0 = _mm_add_epi16(_mm_srai_epi16(u0, 3), broadcast(2056));
    const __m128i e3 = _mm_mulhi_epi16(u2, broadcast(even2For3));
    const __m128i e2 = _mm_mulhi_epi16(u2, broadcast(c0541));
    __m128i t[8];
    rowOutputs<Lanes128>(_mm_add_epi16(e0, e3), _mm_add_epi16(e0, e2), _mm_sub_epi16(e0, e2),
                         _mm_sub_epi16(e0, e3), o07, o16, o25, o34, t);
    storeRows(t, out, stride);
}

} // namespace

} // namespace kv::jpeg
