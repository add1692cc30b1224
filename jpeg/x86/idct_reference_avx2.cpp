// The reference inverse DCT in 256-bit lanes (AVX2): a block row of eight
// 32-bit coefficients fills one register, so each pass runs over all eight
// columns (then all eight rows) at once.
#include <immintrin.h>

#include "jpeg/x86/idct.h"
#include "jpeg/x86/idct_reference_lanes.h"

namespace kv::jpeg {

// Every loop is unrolled so that the block stays in registers.
namespace {

using W = __m256i;

// The low 32 bits of low16(c) times q.
inline W dequantise(W c, W q) { return _mm256_mullo_epi32(_mm256_srai_epi32(_mm256_slli_epi32(c, 16), 16), q); }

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

}  // namespace

void idctReferenceAvx2(const int32_t* block, uint8_t* const* rowPointers, const int32_t* quant)
{
    if (dcOnlyBlock<Lanes256>(block, rowPointers, quant))
        return;

    // Pass 1: all eight columns; lanes are columns.
    W c[8];
    W f[8];
#pragma GCC unroll 8
    for (int v = 0; v < 8; ++v) {
        c[v] = _mm256_loadu_si256(reinterpret_cast<const W*>(block + 8 * v));
        f[v] = dequantise(c[v], _mm256_loadu_si256(reinterpret_cast<const W*>(quant + 8 * v)));
    }
    W ws[8];
    columnWorkspace<Lanes256>(c, f, ws);

    // Pass 2: all eight rows; after the transpose lanes are rows.
    transpose8(ws);
    W samples[8];
    rowSamples<Lanes256>(ws, false, samples);
    // Clamp to 0..255 by two saturating packs, as in the 128-bit form: p[x]
    // holds column x of all eight rows as 16-bit lanes.
    __m128i p[8];
#pragma GCC unroll 8
    for (int x = 0; x < 8; ++x)
        p[x] = _mm_packs_epi32(_mm256_castsi256_si128(samples[x]), _mm256_extracti128_si256(samples[x], 1));
    __m128i rows[4];
    packRows<Lanes128>(p, rows);
    storeBlockRows(rows, rowPointers);
}

} // namespace kv::jpeg
