#pragma once
// Each colour table as a short sum of 16-bit operations, for the packed
// reference kernels. Entry i (0 to 255) of a table is
//   lumaMultiple x i + high16((i + offset) x gain) + add,
// plus 1 where i < roundedUpBelow (where the table's quotient is negative
// and inexact, so truncation rounded it up). high16 is the upper half of
// the signed 32-bit product, as the packed multiply-high gives it. The
// constants were found by search; the library does not build unless every
// entry of every table matches (and a test checks it again at run time).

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

constexpr TableFormula lumaScaleFormula{-32701, 10770, 5374, 1, 0};
constexpr TableFormula crToRedFormula{-30807, -26623, -12737, 2, 140};
constexpr TableFormula cbToBlueFormula{-32731, 1556, 500, 2, 137};
constexpr TableFormula lumaToGreenFormula{-32391, -1072, -561, 2, 16};
constexpr TableFormula redToGreenFormula{-32607, -32156, -15999, 1, 0};
constexpr TableFormula blueToGreenFormula{-32616, 12723, 6332, 0, 0};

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

static_assert(formulaGivesTable(lumaScaleFormula, colourTables.lumaScale));
static_assert(formulaGivesTable(crToRedFormula, colourTables.crToRed));
static_assert(formulaGivesTable(cbToBlueFormula, colourTables.cbToBlue));
static_assert(formulaGivesTable(lumaToGreenFormula, colourTables.lumaToGreen));
static_assert(formulaGivesTable(redToGreenFormula, colourTables.redToGreen));
static_assert(formulaGivesTable(blueToGreenFormula, colourTables.blueToGreen));

} // namespace kv::convert
