#pragma once
// Small fixtures of the block-level decoder tests: a repeatable generator and
// an 8 x 8 sample area with guard bytes around every row.

#include <cstdint>
#include <cstring>

#include "jpeg/idct_reference.h"
#include "tests/common/xorshift.h"

using Random = XorShift32;

// A reference-path table of these 64 steps, laid out as a DQT segment leaves
// it.
inline kv::jpeg::ReferenceQuant referenceTable(const int32_t* steps)
{
    kv::jpeg::ReferenceQuant table{};
    std::memcpy(table.steps, steps, sizeof table.steps);
    kv::jpeg::prepareReferenceQuant(table);
    return table;
}

// An 8 x 8 area inside a larger canvas, rows 16 bytes apart and unaligned,
// so that bytes around every row can be checked.
struct Canvas {
    static constexpr int stride = 16;
    static constexpr int left = 3;
    static constexpr uint8_t fill = 0xC3;
    uint8_t bytes[stride * 10];
    uint8_t* rows[8];
    Canvas()
    {
        std::memset(bytes, fill, sizeof bytes);
        for (int k = 0; k < 8; ++k)
            rows[k] = bytes + stride * (k + 1) + left;
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    uint8_t at(int x, int y) const { return rows[y][x]; }
    // The area's first sample, as a transform takes it (rows `stride` apart).
    uint8_t* first() { return rows[0]; }
    bool outsideIntact() const
    {
        for (int i = 0; i < static_cast<int>(sizeof bytes); ++i) {
            const int row = i / stride - 1, column = i % stride - left;
            const bool inside = row >= 0 && row < 8 && column >= 0 && column < 8;
            if (!inside && bytes[i] != fill)
                return false;
        }
        return true;
    }
    bool sameSamples(const Canvas& other) const
    {
        for (int y = 0; y < 8; ++y)
            if (std::memcmp(rows[y], other.rows[y], 8) != 0)
                return false;
        return true;
    }
};
