#include "jpeg/block_output.h"

#include "jpeg/decode_state.h"
#include "jpeg/decoder.h"
#include "jpeg/idct_fast.h"
#include "jpeg/idct_fast_forms.h"
#include "jpeg/idct_reference.h"
#include "jpeg/records.h"

uint8_t* rowPointers[8];

namespace {

// Baseline frames only: 8-bit samples.
constexpr int32_t levelShift = 128;
constexpr int32_t maxSample = 255;

uint8_t edgeBlock[64];

// Runs `transform` (which writes through rowPointers) for the block of
// component `id` at (x0, y0): straight into the plane, or through the scratch
// block at the plane's right and bottom edges.
template <class Transform>
void placeBlock(int32_t id, int32_t x0, int32_t y0, Transform transform)
{
    const FrameHeader& f = *frameHeader;
    const int32_t width = f.compWidth[id];
    const int32_t height = f.compHeight[id];
    if (x0 >= width || y0 >= height)
        return;
    uint8_t* plane = decodeState.output + f.planeOffset[id];
    if (x0 + 8 <= width && y0 + 8 <= height) {
        uint8_t* row = plane + y0 * width + x0;
#pragma GCC unroll 8
        for (int32_t k = 0; k < 8; ++k, row += width)
            rowPointers[k] = row;
        transform();
        return;
    }
    for (int32_t k = 0; k < 8; ++k)
        rowPointers[k] = edgeBlock + 8 * k;
    transform();
    const int32_t columns = width - x0 < 8 ? width - x0 : 8;
    const int32_t rows = height - y0 < 8 ? height - y0 : 8;
    for (int32_t k = 0; k < rows; ++k) {
        uint8_t* out = plane + (y0 + k) * width + x0;
        for (int32_t x = 0; x < columns; ++x)
            out[x] = edgeBlock[8 * k + x];
    }
}

}  // namespace

void outputBlockReference(const int32_t* block, int32_t id, int32_t x0, int32_t y0, const int32_t* quant)
{
    if (quant == nullptr)
        return;
    placeBlock(id, x0, y0, [&] { idctReference(block, rowPointers, quant, levelShift, maxSample); });
}

void outputBlockFast(const int16_t* block, int32_t id, int32_t x0, int32_t y0, const int16_t* quant,
                     int32_t outside)
{
    if (quant == nullptr)
        return;
    if (outside == 0)
        placeBlock(id, x0, y0, [&] { idctFast4x4(block, rowPointers, quant, levelShift, maxSample); });
    else
        placeBlock(id, x0, y0, [&] { idctFast(block, rowPointers, quant, levelShift, maxSample); });
}

bool pairOutputAvailable()
{
#if KV_IDCT_X86
    return decoderVectorLevel >= 2;
#else
    return false;
#endif
}

void outputPairFast(const int16_t* blockA, const int16_t* blockB, int32_t id, int32_t x0, int32_t y0,
                    const int16_t* quant, int32_t outsideA, int32_t outsideB)
{
    if (quant == nullptr)
        return;
#if KV_IDCT_X86
    const FrameHeader& f = *frameHeader;
    const int32_t width = f.compWidth[id];
    if (decoderVectorLevel >= 2 && x0 + 16 <= width && y0 + 8 <= f.compHeight[id]) {
        // The corner transform gives the full one's samples on the blocks
        // it is chosen for, so both blocks can take the full transform.
        uint8_t* row = decodeState.output + f.planeOffset[id] + y0 * width + x0;
#pragma GCC unroll 8
        for (int32_t k = 0; k < 8; ++k, row += width)
            rowPointers[k] = row;
        idctFastPairAvx2(blockA, blockB, rowPointers, quant);
        return;
    }
#endif
    outputBlockFast(blockA, id, x0, y0, quant, outsideA);
    outputBlockFast(blockB, id, x0 + 8, y0, quant, outsideB);
}

void outputApartFast(const int16_t* blockA, int32_t idA, const int16_t* quantA, int32_t outsideA,
                     const int16_t* blockB, int32_t idB, const int16_t* quantB, int32_t outsideB, int32_t x0,
                     int32_t y0)
{
#if KV_IDCT_X86
    const FrameHeader& f = *frameHeader;
    if (decoderVectorLevel >= 2 && quantA != nullptr && quantB != nullptr && x0 + 8 <= f.compWidth[idA] &&
        y0 + 8 <= f.compHeight[idA] && x0 + 8 <= f.compWidth[idB] && y0 + 8 <= f.compHeight[idB]) {
        uint8_t* rowsB[8];
        const int32_t widthA = f.compWidth[idA];
        const int32_t widthB = f.compWidth[idB];
        uint8_t* rowA = decodeState.output + f.planeOffset[idA] + y0 * widthA + x0;
        uint8_t* rowB = decodeState.output + f.planeOffset[idB] + y0 * widthB + x0;
#pragma GCC unroll 8
        for (int32_t k = 0; k < 8; ++k, rowA += widthA, rowB += widthB) {
            rowPointers[k] = rowA;
            rowsB[k] = rowB;
        }
        idctFastPairApartAvx2(blockA, blockB, rowPointers, rowsB, quantA, quantB);
        return;
    }
#endif
    outputBlockFast(blockA, idA, x0, y0, quantA, outsideA);
    outputBlockFast(blockB, idB, x0, y0, quantB, outsideB);
}
