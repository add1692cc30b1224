// Rows of 352-wide frames that are rebuilt as the average of their neighbours.
#include <array>

#include "jpeg_frame.h"

namespace {
constexpr uint16_t filledRows[] = {6,   12,  18,  24,  29,  35,  41,  47,  52,  58,  64,  69,  74,
                                   80,  85,  91,  97,  103, 108, 114, 120, 125, 131, 137, 143, 147,
                                   153, 159, 164, 170, 176, 181, 187, 193, 199, 204, 210, 216, 220,
                                   226, 232, 237, 243, 249, 255, 260, 266, 272, 277, 283};

constexpr std::array<uint8_t, cifRows> buildFillTable()
{
    std::array<uint8_t, cifRows> table{};
    for (uint16_t row : filledRows)
        table[row] = 1;
    return table;
}

// Built by the compiler: nothing at load time writes it, so frames decoding
// on other threads always read the whole table.
constexpr std::array<uint8_t, cifRows> cifFillTable = buildFillTable();
} // namespace

void fillCifRows(const BITMAPINFOHEADER* source, uint8_t* planar)
{
    int32_t w = source->biWidth;
    int32_t h = source->biHeight;
    for (int32_t r = 0; r < cifRows; ++r) {
        // Only rows whose neighbours are both inside the luma plane; shorter
        // frames keep their chroma planes intact.
        if (!cifFillTable[size_t(r)] || r + 1 >= h)
            continue;
        uint8_t* row = planar + r * w;
        const uint8_t* above = row - w;
        const uint8_t* below = row + w;
        for (int32_t x = 0; x < w; ++x)
            row[x] = uint8_t((above[x] + below[x]) / 2);
    }
}
