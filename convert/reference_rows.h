#pragma once
// The reference rule over whole rows through the folded lookups: the chroma
// entries once per pair (once per 2 x 2 block for planar row pairs), no
// branch per pixel. The bytes are those of pixelFromTerms and storeRgb.

#include <cstddef>
#include <cstdint>

#include "convert/pixel_lookups.h"

namespace kv::convert {

// Planar rows sharing one chroma row, columns `from` (even) to w - 1: luma0
// to out0 and, when Rows is 2, luma1 to out1 (both rows' starts). Pixel c
// uses chroma c / 2; an odd width ends on a single pixel with the next
// chroma sample. Nothing past column w - 1 is written.
template <int BytesPerPixel, int Rows>
inline void referencePlanarRows(const uint8_t* luma0, const uint8_t* luma1, const uint8_t* cb,
                                const uint8_t* cr, int32_t from, int32_t w, uint8_t* out0, uint8_t* out1)
{
    const PixelLookups& t = pixelLookupsFor<BytesPerPixel>();
    constexpr int B = BytesPerPixel;
    // Pairs whose second pixel is not the row's last take the wide store.
    const int32_t innerPairs = (w - 1) / 2;
    int32_t j = from / 2;
    for (; j < innerPairs; ++j) {
        PairLookups pair = pairLookups(t, cb[j], cr[j]);
        storeLookedUp<B, true>(out0 + 2 * j * B, lookupPixel(pair, luma0[2 * j]));
        storeLookedUp<B, true>(out0 + (2 * j + 1) * B, lookupPixel(pair, luma0[2 * j + 1]));
        if constexpr (Rows == 2) {
            storeLookedUp<B, true>(out1 + 2 * j * B, lookupPixel(pair, luma1[2 * j]));
            storeLookedUp<B, true>(out1 + (2 * j + 1) * B, lookupPixel(pair, luma1[2 * j + 1]));
        }
    }
    if (2 * j >= w)
        return;
    // The last pair, or the single last pixel of an odd width.
    PairLookups pair = pairLookups(t, cb[j], cr[j]);
    const int32_t c = 2 * j;
    if (c + 1 < w) {
        storeLookedUp<B, true>(out0 + c * B, lookupPixel(pair, luma0[c]));
        storeLookedUp<B, false>(out0 + (c + 1) * B, lookupPixel(pair, luma0[c + 1]));
        if constexpr (Rows == 2) {
            storeLookedUp<B, true>(out1 + c * B, lookupPixel(pair, luma1[c]));
            storeLookedUp<B, false>(out1 + (c + 1) * B, lookupPixel(pair, luma1[c + 1]));
        }
    } else {
        storeLookedUp<B, false>(out0 + c * B, lookupPixel(pair, luma0[c]));
        if constexpr (Rows == 2)
            storeLookedUp<B, false>(out1 + c * B, lookupPixel(pair, luma1[c]));
    }
}

// Groups `from` to pairs - 1 of a row of packed groups Y0 Cb Y1 Cr (in and
// out at the row's start), two pixels each.
template <int BytesPerPixel>
inline void referenceYuy2Row(const uint8_t* in, int32_t from, int32_t pairs, uint8_t* out)
{
    const PixelLookups& t = pixelLookupsFor<BytesPerPixel>();
    constexpr int B = BytesPerPixel;
    if (from >= pairs)
        return;
    int32_t j = from;
    in += 4 * ptrdiff_t(from);
    out += 2 * ptrdiff_t(from) * B;
    for (; j < pairs - 1; ++j, in += 4, out += 2 * B) {
        PairLookups pair = pairLookups(t, in[1], in[3]);
        storeLookedUp<B, true>(out, lookupPixel(pair, in[0]));
        storeLookedUp<B, true>(out + B, lookupPixel(pair, in[2]));
    }
    PairLookups pair = pairLookups(t, in[1], in[3]);
    storeLookedUp<B, true>(out, lookupPixel(pair, in[0]));
    storeLookedUp<B, false>(out + B, lookupPixel(pair, in[2]));
}

} // namespace kv::convert
