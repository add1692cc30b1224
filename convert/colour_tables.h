#pragma once
// The reference path's colour lookup tables and the pixel rule built on them.

#include <cstdint>

namespace kv::convert {

// Six tables of 256 entries indexed by a byte; every entry is an integer
// quotient by 10000 truncated towards zero.
struct ColourTables {
    int32_t lumaScale[256];   // luma term of red and blue
    int32_t crToRed[256];     // Cr term of red, luma offset included
    int32_t cbToBlue[256];    // Cb term of blue, luma offset included
    int32_t lumaToGreen[256]; // luma term of green
    int32_t redToGreen[256];  // share of the final red taken off green
    int32_t blueToGreen[256]; // share of the final blue taken off green
};

constexpr ColourTables makeColourTables()
{
    // Integer division truncates towards zero, which is the rounding the
    // tables are defined with (a negative quotient is rounded up).
    ColourTables t{};
    for (int32_t i = 0; i < 256; ++i) {
        t.lumaScale[i] = (i * 11644) / 10000;
        t.crToRed[i] = (i * 15938 - 2221300) / 10000;
        t.cbToBlue[i] = (i * 20238 - 2771300) / 10000;
        t.lumaToGreen[i] = (i * 19837 - 311710) / 10000;
        t.redToGreen[i] = (i * 5094) / 10000;
        t.blueToGreen[i] = (i * 1942) / 10000;
    }
    return t;
}

// Process-wide and constant: computed when the library is built, so every
// thread reads the same values from the first DRV_LOAD to the last frame.
inline constexpr ColourTables colourTables = makeColourTables();

// The DRV_LOAD step that fills the tables. They and the lookups derived from
// them (pixel_lookups.h) are constants already, so nothing is left to do.
void buildColourTables();

struct Rgb {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

// The chroma entries of one pixel pair, looked up once for both pixels.
struct ChromaTerms {
    int32_t red;  // crToRed[Cr]
    int32_t blue; // cbToBlue[Cb]
};

inline ChromaTerms chromaTerms(uint8_t cb, uint8_t cr)
{
    return {colourTables.crToRed[cr], colourTables.cbToBlue[cb]};
}

// referencePixel with the pair's chroma entries already looked up. Green is
// derived from the clamped red and blue, not from the chroma samples.
inline Rgb pixelFromTerms(uint8_t y, ChromaTerms chroma)
{
    int32_t luma = colourTables.lumaScale[y];
    int32_t red = luma + chroma.red;
    int32_t blue = luma + chroma.blue;
    if (red > 255)
        red = 255;
    if (blue > 255)
        blue = 255;
    if (red < 0)
        red = 0;
    if (blue < 0)
        blue = 0;
    int32_t green =
        colourTables.lumaToGreen[y] - colourTables.redToGreen[red] - colourTables.blueToGreen[blue];
    if (green < 0)
        green = 0;
    if (green > 255)
        green = 255;
    return {uint8_t(red), uint8_t(green), uint8_t(blue)};
}

// The reference pixel as defined. The conversions run the same rule folded
// into lookups (pixel_lookups.h) or in packed lanes (lane_rows.h),
// which the tests hold to this one's bytes.
inline Rgb referencePixel(uint8_t y, uint8_t cb, uint8_t cr)
{
    return pixelFromTerms(y, chromaTerms(cb, cr));
}

} // namespace kv::convert
