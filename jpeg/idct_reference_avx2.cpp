#include "jpeg/idct_reference_avx2.h"

#include <immintrin.h>

#include "jpeg/idct_reference_body.h"
#include "jpeg/sample_rows128.h"

// Every function carries the instruction set itself, so that the file
// builds the same wherever it is compiled; every loop is unrolled so that the
// block stays in registers.
#define KV_AVX2 __attribute__((target("avx2")))

namespace {

using W = __m256i;

KV_AVX2 inline W add(W a, W b) { return _mm256_add_epi32(a, b); }

// The low 32 bits of low16(c) times q.
KV_AVX2 inline W dequantise(W c, W q) { return _mm256_mullo_epi32(_mm256_srai_epi32(_mm256_slli_epi32(c, 16), 16), q); }

KV_AVX2 inline W select(W mask, W ifSet, W ifClear) { return _mm256_blendv_epi8(ifClear, ifSet, mask); }

KV_AVX2 inline void transform8(const W* f, W* o) { referenceTransform8<Lanes256>(f, o); }

// r[i] lane j becomes r[j] lane i.
KV_AVX2 inline void transpose8(W* r)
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

// All lanes where every one of v[1..7] is zero.
KV_AVX2 inline W zeroTail(const W* v)
{
    W any = v[1];
#pragma GCC unroll 8
    for (int i = 2; i < 8; ++i)
        any = _mm256_or_si256(any, v[i]);
    return _mm256_cmpeq_epi32(any, _mm256_setzero_si256());
}

}  // namespace

KV_AVX2 void idctReferenceAvx2(const int32_t* block, uint8_t* const* rowPointers, const int32_t* quant)
{
    W c[8];
#pragma GCC unroll 8
    for (int v = 0; v < 8; ++v)
        c[v] = _mm256_loadu_si256(reinterpret_cast<const W*>(block + 8 * v));

    // A block without AC terms: every sample is the DC column's first
    // workspace value, descaled and clamped (see the 128-bit form).
    W ac = _mm256_blend_epi32(c[0], _mm256_setzero_si256(), 1);
#pragma GCC unroll 8
    for (int v = 1; v < 8; ++v)
        ac = _mm256_or_si256(ac, c[v]);
    if (_mm256_testz_si256(ac, ac)) {
        const int16_t low = static_cast<int16_t>(static_cast<uint16_t>(block[0]));
        const uint32_t dc = static_cast<uint32_t>(static_cast<int64_t>(low) * quant[0]) << 2;
        int32_t sample = (static_cast<int32_t>(dc + 16) >> 5) + 128;
        sample = sample < 0 ? 0 : sample > 255 ? 255 : sample;
        const __m128i fill = _mm_set1_epi8(static_cast<char>(sample));
#pragma GCC unroll 8
        for (int y = 0; y < 8; ++y)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(rowPointers[y]), fill);
        return;
    }

    // Pass 1: all eight columns; lanes are columns.
    W f[8];
#pragma GCC unroll 8
    for (int v = 0; v < 8; ++v)
        f[v] = dequantise(c[v], _mm256_loadu_si256(reinterpret_cast<const W*>(quant + 8 * v)));
    const W columnDcOnly = zeroTail(c);
    const W columnDc = _mm256_slli_epi32(f[0], 2);
    W ws[8];
    transform8(f, ws);
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y)
        ws[y] = select(columnDcOnly, columnDc, _mm256_srai_epi32(add(ws[y], _mm256_set1_epi32(1024)), 11));

    // Pass 2: all eight rows; after the transpose lanes are rows.
    transpose8(ws);
    const W rowDcOnly = zeroTail(ws);
    const W rowDc = _mm256_srai_epi32(add(ws[0], _mm256_set1_epi32(16)), 5);
    W o[8];
    transform8(ws, o);
    // Clamp to 0..255 by two saturating packs, as in the 128-bit form: p[x]
    // holds column x of all eight rows as 16-bit lanes.
    __m128i p[8];
#pragma GCC unroll 8
    for (int x = 0; x < 8; ++x) {
        const W s = add(select(rowDcOnly, rowDc, _mm256_srai_epi32(add(o[x], _mm256_set1_epi32(131072)), 18)),
                        _mm256_set1_epi32(128));
        p[x] = _mm_packs_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    }
    transpose8x8(p);
    storeSampleRows(p, rowPointers);
}
