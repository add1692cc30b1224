#include "jpeg/block_output.h"

#include <cstring>

#include "jpeg/entropy_fast.h"
#include "jpeg/idct_fast.h"

namespace kv::jpeg {

namespace {

// Runs `transform` (which writes through d.rowPointers) for the block of
// component `id` at (x0, y0): straight into the plane, or through the edge
// block at the plane's right and bottom edges.
template <class Transform>
void placeBlock(JpegDecoder& d, int32_t id, int32_t x0, int32_t y0, Transform transform)
{
    const FrameHeader& f = d.frame;
    const int32_t width = f.compWidth[id];
    const int32_t height = f.compHeight[id];
    if (x0 >= width || y0 >= height)
        return;
    uint8_t* plane = d.frameBuffer + f.planeOffset[id];
    if (x0 + 8 <= width && y0 + 8 <= height) {
        uint8_t* row = plane + y0 * width + x0;
#pragma GCC unroll 8
        for (int32_t k = 0; k < 8; ++k, row += width)
            d.rowPointers[k] = row;
        transform();
        return;
    }
    for (int32_t k = 0; k < 8; ++k)
        d.rowPointers[k] = d.edgeBlock + 8 * k;
    transform();
    const int32_t columns = width - x0 < 8 ? width - x0 : 8;
    const int32_t rows = height - y0 < 8 ? height - y0 : 8;
    for (int32_t k = 0; k < rows; ++k) {
        uint8_t* out = plane + (y0 + k) * width + x0;
        for (int32_t x = 0; x < columns; ++x)
            out[x] = d.edgeBlock[8 * k + x];
    }
}

// A DC-only block: 8 equal bytes through each row pointer.
void fillDcOnly(JpegDecoder& d, const int16_t* block, const int16_t* quant)
{
    const uint64_t bytes = 0x0101010101010101ull * idctFastDcSample(block[0], quant[0]);
#pragma GCC unroll 8
    for (int32_t k = 0; k < 8; ++k)
        std::memcpy(d.rowPointers[k], &bytes, 8);
}

}  // namespace

void outputBlockReference(JpegDecoder& d, const int32_t* block, int32_t id, int32_t x0, int32_t y0,
                          const int32_t* quant)
{
    if (quant == nullptr)
        return;
    placeBlock(d, id, x0, y0, [&] { d.kernels.reference(block, d.rowPointers, quant); });
}

void outputBlockFast(JpegDecoder& d, const int16_t* block, int32_t id, int32_t x0, int32_t y0,
                     const int16_t* quant, int32_t outside)
{
    if (quant == nullptr)
        return;
    if (outside == dcOnlyBlock) {
        placeBlock(d, id, x0, y0, [&] { fillDcOnly(d, block, quant); });
        return;
    }
    const FastTransform transform = outside == 0 ? d.kernels.fastCorner : d.kernels.fastFull;
    placeBlock(d, id, x0, y0, [&] { transform(block, d.rowPointers, quant); });
}

void outputPairFast(JpegDecoder& d, const int16_t* blockA, const int16_t* blockB, int32_t id, int32_t x0,
                    int32_t y0, const int16_t* quant, int32_t outsideA, int32_t outsideB)
{
    if (quant == nullptr)
        return;
    const FrameHeader& f = d.frame;
    const int32_t width = f.compWidth[id];
    // A DC-only block is filled, cheaper than its share of the pair.
    // (dcOnlyBlock is the only negative count.)
    if (d.kernels.fastPair != nullptr && (outsideA | outsideB) >= 0 && x0 + 16 <= width && y0 + 8 <= f.compHeight[id]) {
        // The corner transform gives the full one's samples on the blocks
        // it is chosen for, so both blocks can take the full transform.
        uint8_t* row = d.frameBuffer + f.planeOffset[id] + y0 * width + x0;
#pragma GCC unroll 8
        for (int32_t k = 0; k < 8; ++k, row += width)
            d.rowPointers[k] = row;
        d.kernels.fastPair(blockA, blockB, d.rowPointers, quant);
        return;
    }
    outputBlockFast(d, blockA, id, x0, y0, quant, outsideA);
    outputBlockFast(d, blockB, id, x0 + 8, y0, quant, outsideB);
}

void outputApartFast(JpegDecoder& d, const int16_t* blockA, int32_t idA, const int16_t* quantA, int32_t outsideA,
                     const int16_t* blockB, int32_t idB, const int16_t* quantB, int32_t outsideB, int32_t x0,
                     int32_t y0)
{
    const FrameHeader& f = d.frame;
    if (d.kernels.fastApart != nullptr && quantA != nullptr && quantB != nullptr && (outsideA | outsideB) >= 0 &&
        x0 + 8 <= f.compWidth[idA] &&
        y0 + 8 <= f.compHeight[idA] && x0 + 8 <= f.compWidth[idB] && y0 + 8 <= f.compHeight[idB]) {
        uint8_t* rowsB[8];
        const int32_t widthA = f.compWidth[idA];
        const int32_t widthB = f.compWidth[idB];
        uint8_t* rowA = d.frameBuffer + f.planeOffset[idA] + y0 * widthA + x0;
        uint8_t* rowB = d.frameBuffer + f.planeOffset[idB] + y0 * widthB + x0;
#pragma GCC unroll 8
        for (int32_t k = 0; k < 8; ++k, rowA += widthA, rowB += widthB) {
            d.rowPointers[k] = rowA;
            rowsB[k] = rowB;
        }
        d.kernels.fastApart(blockA, blockB, d.rowPointers, rowsB, quantA, quantB);
        return;
    }
    outputBlockFast(d, blockA, idA, x0, y0, quantA, outsideA);
    outputBlockFast(d, blockB, idB, x0, y0, quantB, outsideB);
}

} // namespace kv::jpeg
