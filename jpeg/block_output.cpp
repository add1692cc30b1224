#include "jpeg/block_output.h"

#include "jpeg/decode_state.h"
#include "jpeg/idct_reference.h"
#include "jpeg/records.h"

uint8_t* rowPointers[8];

namespace {

// Baseline frames only: 8-bit samples.
constexpr int32_t levelShift = 128;
constexpr int32_t maxSample = 255;

uint8_t edgeBlock[64];

}  // namespace

void outputBlockReference(const int32_t* block, int32_t id, int32_t x0, int32_t y0, const int32_t* quant)
{
    const FrameHeader& f = *frameHeader;
    const int32_t width = f.compWidth[id];
    const int32_t height = f.compHeight[id];
    if (quant == nullptr || x0 >= width || y0 >= height)
        return;
    uint8_t* plane = decodeState.output + f.planeOffset[id];
    if (x0 + 8 <= width && y0 + 8 <= height) {
        for (int32_t k = 0; k < 8; ++k)
            rowPointers[k] = plane + (y0 + k) * width + x0;
        idctReference(block, rowPointers, quant, levelShift, maxSample);
        return;
    }
    for (int32_t k = 0; k < 8; ++k)
        rowPointers[k] = edgeBlock + 8 * k;
    idctReference(block, rowPointers, quant, levelShift, maxSample);
    const int32_t columns = width - x0 < 8 ? width - x0 : 8;
    const int32_t rows = height - y0 < 8 ? height - y0 : 8;
    for (int32_t k = 0; k < rows; ++k) {
        uint8_t* out = plane + (y0 + k) * width + x0;
        for (int32_t x = 0; x < columns; ++x)
            out[x] = edgeBlock[8 * k + x];
    }
}
