#pragma once
// What the packed reference inverse DCTs of both lane widths share, over a
// lane type V of platform/lanes.h whose 32-bit lanes each carry one column
// (pass 1) or one row (pass 2): the block without AC terms, the shortcuts of
// columns and rows without them, and each pass's descaling, all as the plain
// form computes them. Internal linkage throughout.

#include <cstddef>
#include <cstdint>

#include "jpeg/idct_reference_body.h"
#include "jpeg/x86/idct_lanes.h"

namespace kv::jpeg {

namespace {

// The samples of a block without AC terms, DC coefficient `dc` and step
// `step`: both passes' shortcuts give every sample the DC column's first
// workspace value, descaled and clamped.
[[gnu::always_inline]] inline void fillDcBlock(int32_t dc, int32_t step, uint8_t* out,
                                               std::ptrdiff_t stride)
{
    const int16_t low = int16_t(uint16_t(dc));
    const uint32_t ws = uint32_t(int64_t(low) * step) << 2;
    int32_t sample = (int32_t(ws + 16) >> 5) + 128;
    sample = sample < 0 ? 0 : sample > 255 ? 255 : sample;
    const __m128i fill = _mm_set1_epi8(char(sample));
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + y * stride), fill);
}

// A block without AC terms takes both passes' shortcuts everywhere: every
// sample is the DC column's first workspace value, descaled and clamped.
// Such a block's rows are filled with it (true); any other is left alone.
template <class V>
[[gnu::always_inline]] inline bool dcOnlyBlock(const int32_t* block, uint8_t* out, std::ptrdiff_t stride,
                                               const int32_t* quant)
{
    constexpr int lanes = sizeof(typename V::Lanes) / sizeof(int32_t);
    // Entries 1 to 63: the first row's loaded with its DC term masked off.
    static constexpr int32_t withoutFirst[8] = {0, -1, -1, -1, -1, -1, -1, -1};
    typename V::Lanes ac = V::andBits(V::loadu(block), V::loadu(withoutFirst));
#pragma GCC unroll 16
    for (int i = lanes; i < 64; i += lanes)
        ac = V::orBits(ac, V::loadu(block + i));
    if (!V::allZero(ac))
        return false;
    fillDcBlock(block[0], quant[0], out, stride);
    return true;
}

// All lanes where every one of v[1..7] is zero; with upperZero, v[4..7]
// are known to be zero and are not read.
template <class V, bool upperZero = false>
[[gnu::always_inline]] inline typename V::Lanes zeroTail(const typename V::Lanes* v)
{
    typename V::Lanes any = v[1];
#pragma GCC unroll 8
    for (int i = 2; i < (upperZero ? 4 : 8); ++i)
        any = V::orBits(any, v[i]);
    return V::cmpeq32(any, V::zero());
}

// Pass 1 on the lanes' columns: c their coefficients, f the same dequantised,
// ws the workspace rows (2 fractional bits), the DC times 4 in a column
// without AC terms. With upperZero, rows 4 to 7 (c[4..7], f[4..7]) are known
// to be zero and are not read.
template <class V, bool upperZero = false>
[[gnu::always_inline]] inline void columnWorkspace(const typename V::Lanes c[8],
                                                   const typename V::Lanes f[8], typename V::Lanes ws[8])
{
    using L = typename V::Lanes;
    const L dcOnly = zeroTail<V, upperZero>(c);
    const L dc = V::template slli32<2>(f[0]);
    L o[8];
    referenceTransform8<V, upperZero>(f, o);
    const L round = V::set32(1024);
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y)
        ws[y] = V::select(dcOnly, dc, V::template srai32<11>(V::add32(o[y], round)));
}

// Pass 2 on the lanes' rows, t[x] their workspace column x: the samples with
// the level shift added, before the clamp; a row without AC terms gets its
// descaled DC. With upperZero, t[4..7] are known to be zero and the
// transform leaves out their terms.
template <class V>
[[gnu::always_inline]] inline void rowSamples(const typename V::Lanes t[8], bool upperZero,
                                              typename V::Lanes samples[8])
{
    using L = typename V::Lanes;
    const L dcOnly = upperZero ? zeroTail<V, true>(t) : zeroTail<V>(t);
    const L dc = V::template srai32<5>(V::add32(t[0], V::set32(16)));
    L o[8];
    if (upperZero)
        referenceTransform8<V, true>(t, o);
    else
        referenceTransform8<V>(t, o);
    const L round = V::set32(131072);
    const L shift = V::set32(128);
    // Rows without AC terms are rare in blocks with them: no select then.
    if (V::allZero(dcOnly)) {
#pragma GCC unroll 8
        for (int x = 0; x < 8; ++x)
            samples[x] = V::add32(V::template srai32<18>(V::add32(o[x], round)), shift);
        return;
    }
#pragma GCC unroll 8
    for (int x = 0; x < 8; ++x)
        samples[x] =
            V::add32(V::select(dcOnly, dc, V::template srai32<18>(V::add32(o[x], round))), shift);
}

} // namespace

} // namespace kv::jpeg
