#pragma once
// The reference path's colour lookup tables and the pixel rule built on them.

#include <cstdint>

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

// Process-wide; filled at the first DRV_LOAD of a load, read only afterwards.
extern ColourTables colourTables;

// Fills the six tables. Always gives the same values, so rebuilding while
// conversions run elsewhere changes nothing they read.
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
    int32_t green = colourTables.lumaToGreen[y] - colourTables.redToGreen[red] -
                    colourTables.blueToGreen[blue];
    if (green < 0)
        green = 0;
    if (green > 255)
        green = 255;
    return {uint8_t(red), uint8_t(green), uint8_t(blue)};
}

// The reference pixel as defined. The conversions run the same rule folded
// into lookups (pixel_lookups.h) or in packed lanes (reference_lanes.h),
// which the tests hold to this one's bytes.
inline Rgb referencePixel(uint8_t y, uint8_t cb, uint8_t cr)
{
    return pixelFromTerms(y, chromaTerms(cb, cr));
}
