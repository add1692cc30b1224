#pragma once
// The colour tables as short sums of 16-bit operations, for the packed
// reference kernels. The two chroma tables, computed once per pixel pair,
// take the general form: entry i (0 to 255) is
//   lumaMultiple x i + high16((i + offset) x gain) + add,
// plus 1 where i < roundedUpBelow (where the table's quotient is negative
// and inexact, so truncation rounded it up). high16 is the upper half of
// the signed 32-bit product, as the packed multiply-high gives it. The four
// tables every pixel reads take one unsigned multiply-high each
// (PixelFormulas below). The constants were found by search; the library
// does not build unless every entry of every table matches (and a test
// checks it again at run time).

#include <cstdint>

#include "convert/colour_tables.h"

namespace kv::convert {

struct TableFormula {
    int16_t offset;
    int16_t gain;
    int16_t add;
    int32_t lumaMultiple;   // 0, 1 or 2
    int32_t roundedUpBelow; // 0 when no entry is negative
};

constexpr TableFormula crToRedFormula{-30807, -26623, -12737, 2, 140};
constexpr TableFormula cbToBlueFormula{-32731, 1556, 500, 2, 137};

// The formula's entry i, computed as the packed lanes compute it.
constexpr int32_t formulaEntry(const TableFormula& f, int32_t i)
{
    int32_t x = int16_t(i + f.offset);
    int32_t high = (x * f.gain) >> 16; // arithmetic shift: the product's upper half
    return f.lumaMultiple * i + high + f.add + (i < f.roundedUpBelow ? 1 : 0);
}

// Whether a formula gives every entry of its table with each 16-bit
// intermediate in range for the lanes.
constexpr bool formulaGivesTable(const TableFormula& f, const int32_t (&table)[256])
{
    for (int32_t i = 0; i < 256; ++i)
        if (i + f.offset < INT16_MIN || i + f.offset > INT16_MAX || formulaEntry(f, i) != table[i])
            return false;
    return true;
}

static_assert(formulaGivesTable(crToRedFormula, colourTables.crToRed));
static_assert(formulaGivesTable(cbToBlueFormula, colourTables.cbToBlue));

// The per-pixel tables, with hi(a, b) the upper half of the unsigned 32-bit
// product of a and b (below 2^16 each), as the packed unsigned multiply-high
// gives it:
//   lumaScale[i]   = i + hi(i, lumaScaleGain)
//   redToGreen[i]  = hi(i, redToGreenGain)
//   blueToGreen[i] = hi(i, blueToGreenGain)
//   lumaToGreen[i] = 2i - hi(2i + greenOffset, greenGain) for i >= 16.
// Below 16 lumaToGreen is negative (and the formula at most 0): green,
// lumaToGreen less two shares that are never negative, then clamps to 0
// whichever of the two is taken.
struct PixelFormulas {
    uint16_t lumaScaleGain;
    uint16_t redToGreenGain;
    uint16_t blueToGreenGain;
    uint16_t greenOffset;
    uint16_t greenGain;
};

constexpr PixelFormulas pixelFormulas{10774, 33381, 12726, 3933, 536};

constexpr int32_t highUnsigned(int32_t a, int32_t b)
{
    return int32_t((uint32_t(a) * uint32_t(b)) >> 16);
}

constexpr int32_t lumaScaleEntry(int32_t i) { return i + highUnsigned(i, pixelFormulas.lumaScaleGain); }
constexpr int32_t redToGreenEntry(int32_t i) { return highUnsigned(i, pixelFormulas.redToGreenGain); }
constexpr int32_t blueToGreenEntry(int32_t i) { return highUnsigned(i, pixelFormulas.blueToGreenGain); }
constexpr int32_t lumaToGreenEntry(int32_t i)
{
    return 2 * i - highUnsigned(2 * i + pixelFormulas.greenOffset, pixelFormulas.greenGain);
}

// Whether the per-pixel formulas give their tables: every entry, lumaToGreen
// from 16 on and at most 0 below.
constexpr bool pixelFormulasGiveTables()
{
    for (int32_t i = 0; i < 256; ++i) {
        if (lumaScaleEntry(i) != colourTables.lumaScale[i] ||
            redToGreenEntry(i) != colourTables.redToGreen[i] ||
            blueToGreenEntry(i) != colourTables.blueToGreen[i])
            return false;
        if (i >= 16 ? lumaToGreenEntry(i) != colourTables.lumaToGreen[i]
                    : lumaToGreenEntry(i) > 0 || colourTables.lumaToGreen[i] > 0)
            return false;
    }
    return 2 * 255 + pixelFormulas.greenOffset <= UINT16_MAX;
}

static_assert(pixelFormulasGiveTables());

} // namespace kv::convert
