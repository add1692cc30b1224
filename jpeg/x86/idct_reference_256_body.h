#pragma once
// The reference inverse DCT in 256-bit registers, written once for the files
// that compile it with AVX2 (16 registers) and with AVX-512 (the same
// operations, 32 registers in 64-bit code, far fewer spills): one block in
// 32-bit lanes, where a block row of eight 32-bit coefficients fills one
// register, so each pass runs over all eight columns (then all eight rows)
// at once; two blocks at once on 16-bit operands, one in each 128-bit lane,
// and a pair that form hands back block by block in 32-bit lanes. Internal
// linkage throughout, so no instance built with wider instructions is
// shared with another file.
#include <immintrin.h>

#include "jpeg/records.h"
#include "jpeg/x86/idct_reference_lanes.h"
#include "jpeg/x86/idct_reference_madd.h"

namespace kv::jpeg {

// Every loop is unrolled so that the block stays in registers.
namespace {

using W = __m256i;

// The low 32 bits of low16(c) times q; c already sign-extended from 16 bits
// with `narrow`.
template <bool narrow>
inline W dequantise(W c, W q)
{
    return _mm256_mullo_epi32(narrow ? c : _mm256_srai_epi32(_mm256_slli_epi32(c, 16), 16), q);
}

// Row v of a block, one coefficient a lane.
inline W loadRow(const int32_t* block, int v)
{
    return _mm256_loadu_si256(reinterpret_cast<const W*>(block + 8 * v));
}
inline W loadRow(const int16_t* block, int v)
{
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * v)));
}

// r[i] lane j becomes r[j] lane i.
inline void transpose8(W* r)
{
    W t[8];
    W u[8];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        t[2 * i] = _mm256_unpacklo_epi32(r[2 * i], r[2 * i + 1]);
        t[2 * i + 1] = _mm256_unpackhi_epi32(r[2 * i], r[2 * i + 1]);
    }
#pragma GCC unroll 2
    for (int i = 0; i < 2; ++i) {
        u[4 * i] = _mm256_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
        u[4 * i + 1] = _mm256_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
        u[4 * i + 2] = _mm256_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
        u[4 * i + 3] = _mm256_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
    }
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        r[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
        r[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
    }
}

// Both passes and the output for a block with AC terms, c its rows of
// coefficients. lowerZero: rows 4 to 7 are zero, so pass 1 leaves out their
// terms. rightZero: columns 4 to 7 are zero, so is their workspace (the
// shortcut of a column without AC terms, with a DC of 0), and pass 2 leaves
// out their terms.
template <bool narrow, bool lowerZero, bool rightZero>
[[gnu::always_inline]] inline void transformBlock(const W c[8], uint8_t* out, std::ptrdiff_t stride,
                                                  const int32_t* quant)
{
    constexpr int rows = lowerZero ? 4 : 8;
    W f[8];
#pragma GCC unroll 8
    for (int v = 0; v < rows; ++v)
        f[v] = dequantise<narrow>(c[v], _mm256_loadu_si256(reinterpret_cast<const W*>(quant + 8 * v)));
    W ws[8];
    columnWorkspace<Lanes256, lowerZero>(c, f, ws);

    // Pass 2: all eight rows; after the transpose lanes are rows.
    transpose8(ws);
    W samples[8];
    rowSamples<Lanes256>(ws, rightZero, samples);
    // Clamp to 0..255 by two saturating packs, as in the 128-bit form: p[x]
    // holds column x of all eight rows as 16-bit lanes.
    __m128i p[8];
#pragma GCC unroll 8
    for (int x = 0; x < 8; ++x)
        p[x] =
            _mm_packs_epi32(_mm256_castsi256_si128(samples[x]), _mm256_extracti128_si256(samples[x], 1));
    __m128i packed[4];
    packRows<Lanes128>(p, packed);
    storeBlockRows(packed, out, stride);
}

// Both block forms; 16-bit coefficients are sign-extended as they are loaded.
template <class Coefficient>
[[gnu::always_inline]] inline void transformAny(const Coefficient* block, uint8_t* out,
                                                std::ptrdiff_t stride, const int32_t* quant)
{
    constexpr bool narrow = sizeof(Coefficient) == 2;
    // Lanes are columns in pass 1: each register holds one block row.
    W c[8];
#pragma GCC unroll 8
    for (int v = 0; v < 8; ++v)
        c[v] = loadRow(block, v);
    const W lower = _mm256_or_si256(_mm256_or_si256(c[4], c[5]), _mm256_or_si256(c[6], c[7]));
    const W upper = _mm256_or_si256(c[1], _mm256_or_si256(c[2], c[3]));
    const W tail = _mm256_or_si256(lower, upper);
    // Entries 1 to 63: row 0 with its DC term masked off.
    const W firstAc = _mm256_blend_epi32(c[0], _mm256_setzero_si256(), 1);
    const W ac = _mm256_or_si256(tail, firstAc);
    if (_mm256_testz_si256(ac, ac)) {
        fillDcBlock(block[0], quant[0], out, stride);
        return;
    }
    // Columns 4 to 7: the upper 128-bit lane of every row.
    const W right = _mm256_permute2x128_si256(ac, ac, 0x11);
    const bool lowerZero = _mm256_testz_si256(lower, lower);
    const bool rightZero = _mm256_testz_si256(right, right);
    if (lowerZero) {
        if (rightZero)
            transformBlock<narrow, true, true>(c, out, stride, quant);
        else
            transformBlock<narrow, true, false>(c, out, stride, quant);
    } else {
        if (rightZero)
            transformBlock<narrow, false, true>(c, out, stride, quant);
        else
            transformBlock<narrow, false, false>(c, out, stride, quant);
    }
}

// 16 bytes of table a's layout in the lower 128-bit lane and of b's in the
// upper; one load where both are the same table.
template <bool same>
[[gnu::always_inline]] inline W bothLanes(const int16_t* a, const int16_t* b)
{
    const __m128i lower = _mm_load_si128(reinterpret_cast<const __m128i*>(a));
    if (same)
        return _mm256_broadcastsi128_si256(lower);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lower),
                                   _mm_load_si128(reinterpret_cast<const __m128i*>(b)), 1);
}

// Tables for two blocks, A's in the lower 128-bit lanes and B's in the upper
// (`same`: one table for both).
template <bool same>
[[gnu::always_inline]] inline bool steps256(const ReferenceQuant& a, const ReferenceQuant& b,
                                            MaddSteps<Lanes256>& s)
{
    if ((a.narrow & b.narrow) == 0)
        return false;
#pragma GCC unroll 8
    for (int v = 0; v < 8; ++v)
        s.row[v] = bothLanes<same>(a.rows + 8 * v, b.rows + 8 * v);
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        s.sum[h] = bothLanes<same>(a.evenSum + 8 * h, b.evenSum + 8 * h);
        s.difference[h] = bothLanes<same>(a.evenDifference + 8 * h, b.evenDifference + 8 * h);
    }
    return true;
}

// Two blocks of 16-bit coefficients in the 16-bit form, A in the lower
// 128-bit lanes; false, nothing written, where it hands either back.
template <bool same>
inline bool maddPair(const int16_t* blockA, const int16_t* blockB, const ReferenceQuant& quantA,
                     const ReferenceQuant& quantB, W rows[4])
{
    MaddSteps<Lanes256> s;
    if (!steps256<same>(quantA, quantB, s))
        return false;
    W c[8];
#pragma GCC unroll 8
    for (int v = 0; v < 8; ++v)
        c[v] = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blockA + 8 * v))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(blockB + 8 * v)), 1);
    return maddBlocks<Lanes256>(c, s, rows);
}

// One block: the 32-bit lanes form, faster than the 16-bit one in 128-bit
// lanes, which fills only half a register.
[[gnu::always_inline]] inline void referenceBlock256(const int32_t* block, uint8_t* out,
                                                     std::ptrdiff_t stride, const ReferenceQuant* quant)
{
    transformAny(block, out, stride, quant->steps);
}

[[gnu::always_inline]] inline void referenceShortBlock256(const int16_t* block, uint8_t* out,
                                                          std::ptrdiff_t stride,
                                                          const ReferenceQuant* quant)
{
    transformAny(block, out, stride, quant->steps);
}

// Two blocks side by side with one table.
[[gnu::always_inline]] inline void referencePair256(const int16_t* blockA, const int16_t* blockB,
                                                    uint8_t* out, std::ptrdiff_t stride,
                                                    const ReferenceQuant* quant)
{
    W rows[4];
    if (!maddPair<true>(blockA, blockB, *quant, *quant, rows)) {
        transformAny(blockA, out, stride, quant->steps);
        transformAny(blockB, out + 8, stride, quant->steps);
        return;
    }
    // Each 128-bit lane holds two rows of its block; the 64-bit quarters
    // reordered to A's row, B's row, A's next row, B's next row.
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const W joined = _mm256_permute4x64_epi64(rows[i], 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i * stride),
                         _mm256_castsi256_si128(joined));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (2 * i + 1) * stride),
                         _mm256_extracti128_si256(joined, 1));
    }
}

// Two blocks anywhere, a table each.
[[gnu::always_inline]] inline void referenceApart256(const int16_t* blockA, const int16_t* blockB,
                                                     uint8_t* outA, uint8_t* outB, std::ptrdiff_t stride,
                                                     const ReferenceQuant* quantA,
                                                     const ReferenceQuant* quantB)
{
    W rows[4];
    const bool taken = quantA == quantB ? maddPair<true>(blockA, blockB, *quantA, *quantA, rows)
                                        : maddPair<false>(blockA, blockB, *quantA, *quantB, rows);
    if (!taken) {
        transformAny(blockA, outA, stride, quantA->steps);
        transformAny(blockB, outB, stride, quantB->steps);
        return;
    }
    __m128i a[4];
    __m128i b[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        a[i] = _mm256_castsi256_si128(rows[i]);
        b[i] = _mm256_extracti128_si256(rows[i], 1);
    }
    storeBlockRows(a, outA, stride);
    storeBlockRows(b, outB, stride);
}

} // namespace

} // namespace kv::jpeg
