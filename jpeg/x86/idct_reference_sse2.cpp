// The reference inverse DCT in 128-bit lanes (SSE2): on 16-bit operands,
// eight columns then eight rows at a time, and for a block that form hands
// back, in 32-bit lanes, four columns then four rows at a time.
#include <emmintrin.h>

#include "jpeg/x86/idct.h"
#include "jpeg/x86/idct_reference_lanes.h"
#include "jpeg/x86/idct_reference_madd.h"

namespace kv::jpeg {

// Every loop is unrolled so that the block stays in registers.
namespace {

using V = __m128i;

// The low 32 bits of low16(c) times q, lane by lane: the truncated product is
// the same read signed or unsigned, so pmuludq on the even and the odd lanes.
inline V dequantise(V c, V q)
{
    const V a = _mm_srai_epi32(_mm_slli_epi32(c, 16), 16);
    const V even = _mm_mul_epu32(a, q);
    const V odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(q, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

inline void transpose4(V& r0, V& r1, V& r2, V& r3)
{
    const V t0 = _mm_unpacklo_epi32(r0, r1);
    const V t1 = _mm_unpacklo_epi32(r2, r3);
    const V t2 = _mm_unpackhi_epi32(r0, r1);
    const V t3 = _mm_unpackhi_epi32(r2, r3);
    r0 = _mm_unpacklo_epi64(t0, t1);
    r1 = _mm_unpackhi_epi64(t0, t1);
    r2 = _mm_unpacklo_epi64(t2, t3);
    r3 = _mm_unpackhi_epi64(t2, t3);
}

// Pass 1 for columns 4 x half to 4 x half + 3 into ws[0..7].
inline void columnHalf(const int32_t* block, const int32_t* quant, int half, bool narrowSteps, V* ws)
{
    V c[8];
    V f[8];
#pragma GCC unroll 8
    for (int v = 0; v < 8; ++v) {
        c[v] = _mm_loadu_si128(reinterpret_cast<const V*>(block + 8 * v + 4 * half));
        const V q = _mm_loadu_si128(reinterpret_cast<const V*>(quant + 8 * v + 4 * half));
        f[v] = narrowSteps ? _mm_madd_epi16(c[v], q) : dequantise(c[v], q);
    }
    columnWorkspace<Lanes128>(c, f, ws);
}

// The 16-bit form on rows c of 16-bit coefficients; false, nothing written,
// where it hands the block back.
inline bool maddBlock(const V c[8], uint8_t* out, std::ptrdiff_t stride, const ReferenceQuant& quant)
{
    if (quant.narrow == 0)
        return false;
    MaddSteps<Lanes128> s;
#pragma GCC unroll 8
    for (int v = 0; v < 8; ++v)
        s.row[v] = _mm_load_si128(reinterpret_cast<const V*>(quant.rows + 8 * v));
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        s.sum[h] = _mm_load_si128(reinterpret_cast<const V*>(quant.evenSum + 8 * h));
        s.difference[h] = _mm_load_si128(reinterpret_cast<const V*>(quant.evenDifference + 8 * h));
    }
    V rows[4];
    if (!maddBlocks<Lanes128>(c, s, rows))
        return false;
    storeBlockRows(rows, out, stride);
    return true;
}

// The 32-bit lanes form.
void wideBlock(const int32_t* block, uint8_t* out, std::ptrdiff_t stride, const ReferenceQuant& table)
{
    // ws[half][y]: workspace row y, columns 4 x half to 4 x half + 3.
    V ws[2][8];

    // Steps from 0 to 2^15 - 1 (all 8-bit tables) fit pmaddwd's signed
    // 16-bit lanes with a zero upper half: then one instruction forms the
    // product of the coefficient's low 16 bits and the step.
    const int32_t* const quant = table.steps;
    const bool narrowSteps = table.narrow != 0;

    // Pass 1: columns, four at a time. Columns 4 to 7 often hold no terms at
    // all; their workspace is then 0 (the shortcut of a column without AC
    // terms, with a DC of 0), and so are columns 4 to 7 of every row.
    columnHalf(block, quant, 0, narrowSteps, ws[0]);
    V right = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int v = 0; v < 8; ++v)
        right = _mm_or_si128(right, _mm_loadu_si128(reinterpret_cast<const V*>(block + 8 * v + 4)));
    const bool rightZero = Lanes128::allZero(right);
    if (rightZero) {
#pragma GCC unroll 8
        for (int y = 0; y < 8; ++y)
            ws[1][y] = _mm_setzero_si128();
    } else {
        columnHalf(block, quant, 1, narrowSteps, ws[1]);
    }

    // Pass 2: rows, four at a time; lanes are rows after the transpose.
    // t[group][x]: column x of workspace rows 4 x group to 4 x group + 3.
    V t[2][8];
#pragma GCC unroll 8
    for (int group = 0; group < 2; ++group) {
#pragma GCC unroll 8
        for (int half = 0; half < 2; ++half) {
            V r0 = ws[half][4 * group], r1 = ws[half][4 * group + 1];
            V r2 = ws[half][4 * group + 2], r3 = ws[half][4 * group + 3];
            transpose4(r0, r1, r2, r3);
            t[group][4 * half] = r0;
            t[group][4 * half + 1] = r1;
            t[group][4 * half + 2] = r2;
            t[group][4 * half + 3] = r3;
        }
    }
    V samples[2][8]; // samples[group][x]: rows 4 x group to 4 x group + 3
#pragma GCC unroll 8
    for (int group = 0; group < 2; ++group)
        rowSamples<Lanes128>(t[group], rightZero, samples[group]);

    // Clamp to 0..255 by two saturating packs (monotone, so the same as a
    // clamp): c[x] holds column x of all eight rows as 16-bit lanes.
    V c[8];
#pragma GCC unroll 8
    for (int x = 0; x < 8; ++x)
        c[x] = _mm_packs_epi32(samples[0][x], samples[1][x]);
    V rows[4];
    packRows<Lanes128>(c, rows);
    storeBlockRows(rows, out, stride);
}

} // namespace

void idctReferenceSse2(const int32_t* block, uint8_t* out, std::ptrdiff_t stride,
                       const ReferenceQuant* quant)
{
    if (dcOnlyBlock<Lanes128>(block, out, stride, quant->steps))
        return;
    // The coefficients' low 16 bits, row by row.
    V c[8];
#pragma GCC unroll 8
    for (int v = 0; v < 8; ++v) {
        const V left = _mm_loadu_si128(reinterpret_cast<const V*>(block + 8 * v));
        const V right = _mm_loadu_si128(reinterpret_cast<const V*>(block + 8 * v + 4));
        c[v] = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(left, 16), 16),
                               _mm_srai_epi32(_mm_slli_epi32(right, 16), 16));
    }
    if (!maddBlock(c, out, stride, *quant))
        wideBlock(block, out, stride, *quant);
}

void idctReferenceShortSse2(const int16_t* block, uint8_t* out, std::ptrdiff_t stride,
                            const ReferenceQuant* quant)
{
    V c[8];
#pragma GCC unroll 8
    for (int v = 0; v < 8; ++v)
        c[v] = _mm_loadu_si128(reinterpret_cast<const V*>(block + 8 * v));
    if (maddBlock(c, out, stride, *quant))
        return;
    // Sign-extended into the 32-bit form.
    alignas(16) int32_t wide[64];
#pragma GCC unroll 8
    for (int i = 0; i < 64; i += 8) {
        const V v = _mm_loadu_si128(reinterpret_cast<const V*>(block + i));
        _mm_store_si128(reinterpret_cast<V*>(wide + i), _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
        _mm_store_si128(reinterpret_cast<V*>(wide + i + 4),
                        _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16));
    }
    wideBlock(wide, out, stride, *quant);
}

} // namespace kv::jpeg
