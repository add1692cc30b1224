#pragma once
// The reference pixel rule folded into per-layout lookups, so that a pixel
// costs five table reads and no comparison. Built from the six colour tables
// and giving exactly the bytes of pixelFromTerms and storeRgb.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/colour_tables.h"

namespace kv::convert {

// Every sum the rule clamps lies well inside [-lookupBias, lookupSize -
// lookupBias): red -222..480, blue -277..534, green -209..474.
constexpr int32_t lookupBias = 320;
constexpr int32_t lookupSize = 1024;

// For one output layout, indexed by the unclamped sum plus lookupBias:
// red and blue give the clamped component already in its place in the
// pixel, with its share of green (redToGreen or blueToGreen of the clamped
// value) in bits 24 to 31; green gives the clamped green in its place.
// The two shares together stay below 256, so a red and a blue entry add
// without carrying into each other.
struct PixelLookups {
    uint32_t red[lookupSize];
    uint32_t blue[lookupSize];
    uint32_t green[lookupSize];
};

// The lookups of one layout from colourTables: red, green and blue fields
// of a clamped component c as the layout places them.
struct LookupLayout {
    int32_t redShift, greenShift, blueShift; // where a field starts
    int32_t dropBits;                        // 3 for 5-bit fields, 0 for bytes
};

constexpr PixelLookups makePixelLookups(LookupLayout layout)
{
    PixelLookups t{};
    for (int32_t k = 0; k < lookupSize; ++k) {
        int32_t v = k - lookupBias;
        uint32_t c = uint32_t(v < 0 ? 0 : v > 255 ? 255 : v);
        uint32_t field = c >> layout.dropBits;
        t.red[k] = (field << layout.redShift) | (uint32_t(colourTables.redToGreen[c]) << 24);
        t.blue[k] = (field << layout.blueShift) | (uint32_t(colourTables.blueToGreen[c]) << 24);
        t.green[k] = field << layout.greenShift;
    }
    return t;
}

// Little-endian 5-5-5 words, and B G R 0 (the 24-bit layout is its first
// three bytes). Constants, like the tables they come from.
inline constexpr PixelLookups lookups555 = makePixelLookups({10, 5, 0, 3});
inline constexpr PixelLookups lookupsBgr = makePixelLookups({16, 8, 0, 0});

// The entries one pixel pair shares, with the bias applied.
struct PairLookups {
    const uint32_t* red;   // red + lookupBias + crToRed[Cr]
    const uint32_t* blue;  // blue + lookupBias + cbToBlue[Cb]
    const uint32_t* green; // green + lookupBias
};

inline PairLookups pairLookups(const PixelLookups& t, uint8_t cb, uint8_t cr)
{
    return {t.red + lookupBias + colourTables.crToRed[cr],
            t.blue + lookupBias + colourTables.cbToBlue[cb], t.green + lookupBias};
}

// The pixel of luma y in the layout's bits: a 16-bit word in the low half,
// or B G R 0 in memory order.
inline uint32_t lookupPixel(PairLookups pair, uint8_t y)
{
    int32_t luma = colourTables.lumaScale[y];
    uint32_t redBlue = pair.red[luma] + pair.blue[luma];
    int32_t green = colourTables.lumaToGreen[y] - int32_t(redBlue >> 24);
    return (redBlue & 0x00FFFFFFu) | pair.green[green];
}

// Stores a looked-up pixel. `Inner` allows the 24-bit layout one byte more,
// which the next pixel of the row overwrites; the row's last pixel is stored
// without it so that nothing past the row is touched.
template <int BytesPerPixel, bool Inner>
inline void storeLookedUp(uint8_t* out, uint32_t pixel)
{
    static_assert(BytesPerPixel >= 2 && BytesPerPixel <= 4);
    constexpr int width = BytesPerPixel == 2 ? 2 : BytesPerPixel == 4 || Inner ? 4 : 3;
    if constexpr (std::endian::native == std::endian::little && width != 3) {
        // The pixel's bytes are already in memory order (byte 3 is zero).
        std::memcpy(out, &pixel, width);
    } else {
        for (int i = 0; i < width; ++i)
            out[i] = uint8_t(pixel >> (8 * i));
    }
}

template <int BytesPerPixel>
inline const PixelLookups& pixelLookupsFor()
{
    if constexpr (BytesPerPixel == 2)
        return lookups555;
    else
        return lookupsBgr;
}

} // namespace kv::convert
