#include "jpeg/block_output.h"

#include <cstring>

#include "jpeg/entropy_buffered.h"
#include "jpeg/idct_fast.h"
#include "jpeg/idct_reference.h"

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

// A DC-only block's one sample, 8 bytes of it through each of 8 row
// addresses, each `offset` bytes on.
[[gnu::always_inline]] inline void fillRows(uint8_t* const* rows, int32_t offset, uint8_t sample)
{
    const uint64_t bytes = 0x0101010101010101ull * sample;
#pragma GCC unroll 8
    for (int32_t k = 0; k < 8; ++k)
        std::memcpy(rows[k] + offset, &bytes, 8);
}

// The 8 row addresses `offset` bytes on, for a transform that takes rows
// alone.
[[gnu::always_inline]] inline void offsetRows(uint8_t* const* rows, int32_t offset, uint8_t* moved[8])
{
#pragma GCC unroll 8
    for (int32_t k = 0; k < 8; ++k)
        moved[k] = rows[k] + offset;
}

// A DC-only block through the decoder's row pointers.
void fillDcOnly(JpegDecoder& d, const int16_t* block, const int16_t* quant)
{
    fillRows(d.rowPointers, 0, idctFastDcSample(block[0], quant[0]));
}

// One block through its 8 row addresses, each `offset` bytes on.
void transformAt(const JpegDecoder& d, const int16_t* block, uint8_t* const* rows, int32_t offset,
                 const int16_t* quant, int32_t outside)
{
    if (outside == dcOnlyBlock) {
        fillRows(rows, offset, idctFastDcSample(block[0], quant[0]));
        return;
    }
    const FastTransform transform = outside == 0 ? d.kernels.fastCorner : d.kernels.fastFull;
    if (offset == 0) {
        transform(block, rows, quant);
        return;
    }
    uint8_t* moved[8];
    offsetRows(rows, offset, moved);
    transform(block, moved, quant);
}

// One reference-path block of 16-bit coefficients through its 8 row
// addresses, each `offset` bytes on.
void transformReferenceAt(const JpegDecoder& d, const int16_t* block, uint8_t* const* rows,
                          int32_t offset, const ReferenceQuant* quant, int32_t outside)
{
    if (outside == dcOnlyBlock) {
        fillRows(rows, offset, idctReferenceDcSample(block[0], quant->steps[0]));
        return;
    }
    if (offset == 0) {
        d.kernels.referenceShort(block, rows, quant);
        return;
    }
    uint8_t* moved[8];
    offsetRows(rows, offset, moved);
    d.kernels.referenceShort(block, moved, quant);
}

} // namespace

void outputBlockReference(JpegDecoder& d, const int32_t* block, int32_t id, int32_t x0, int32_t y0,
                          const ReferenceQuant* quant)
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
    if (d.kernels.fastPair != nullptr && (outsideA | outsideB) >= 0 && x0 + 16 <= width &&
        y0 + 8 <= f.compHeight[id]) {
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

void outputApartFast(JpegDecoder& d, const int16_t* blockA, int32_t idA, const int16_t* quantA,
                     int32_t outsideA, const int16_t* blockB, int32_t idB, const int16_t* quantB,
                     int32_t outsideB, int32_t x0, int32_t y0)
{
    const FrameHeader& f = d.frame;
    if (d.kernels.fastApart != nullptr && quantA != nullptr && quantB != nullptr &&
        (outsideA | outsideB) >= 0 && x0 + 8 <= f.compWidth[idA] && y0 + 8 <= f.compHeight[idA] &&
        x0 + 8 <= f.compWidth[idB] && y0 + 8 <= f.compHeight[idB]) {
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

namespace {
// The 32 row addresses of a 4:2:0 MCU at (x0, y0) of component ids[0] (Y
// rows 0 to 15, then Cb's 8 and Cr's 8), when all three have their tables
// and all six blocks lie inside their planes; false, and nothing set,
// otherwise.
template <typename Quant>
[[gnu::always_inline]] inline bool mcu420Rows(JpegDecoder& d, const int32_t ids[3],
                                              const Quant* const quant[3], int32_t x0, int32_t y0,
                                              uint8_t* rows[32])
{
    const FrameHeader& f = d.frame;
    const int32_t cx = x0 / 2;
    const int32_t cy = y0 / 2;
    const int32_t widthY = f.compWidth[ids[0]];
    const int32_t widthB = f.compWidth[ids[1]];
    const int32_t widthR = f.compWidth[ids[2]];
    if (quant[0] == nullptr || quant[1] == nullptr || quant[2] == nullptr || x0 + 16 > widthY ||
        y0 + 16 > f.compHeight[ids[0]] || cx + 8 > widthB || cy + 8 > f.compHeight[ids[1]] ||
        cx + 8 > widthR || cy + 8 > f.compHeight[ids[2]])
        return false;
    uint8_t* rowY = d.frameBuffer + f.planeOffset[ids[0]] + y0 * widthY + x0;
    uint8_t* rowB = d.frameBuffer + f.planeOffset[ids[1]] + cy * widthB + cx;
    uint8_t* rowR = d.frameBuffer + f.planeOffset[ids[2]] + cy * widthR + cx;
#pragma GCC unroll 16
    for (int32_t k = 0; k < 16; ++k, rowY += widthY)
        rows[k] = rowY;
#pragma GCC unroll 8
    for (int32_t k = 0; k < 8; ++k, rowB += widthB, rowR += widthR) {
        rows[16 + k] = rowB;
        rows[24 + k] = rowR;
    }
    return true;
}
} // namespace

void outputMcu420Fast(JpegDecoder& d, const int16_t (*blocks)[64], const int32_t ids[3],
                      const int16_t* const quant[3], const int32_t outside[6], int32_t x0, int32_t y0)
{
    uint8_t* rows[32];
    if (!mcu420Rows(d, ids, quant, x0, y0, rows)) {
        const int32_t cx = x0 / 2;
        const int32_t cy = y0 / 2;
        outputPairFast(d, blocks[0], blocks[1], ids[0], x0, y0, quant[0], outside[0], outside[1]);
        outputPairFast(d, blocks[2], blocks[3], ids[0], x0, y0 + 8, quant[0], outside[2], outside[3]);
        outputApartFast(d, blocks[4], ids[1], quant[1], outside[4], blocks[5], ids[2], quant[2],
                        outside[5], cx, cy);
        return;
    }
    // A DC-only block is filled, cheaper than its share of a pair
    // (dcOnlyBlock is the only negative count).
    const DecoderKernels& kernels = d.kernels;
    // The four luma blocks at once where the kernels allow; else in pairs.
    int32_t firstPair = 0;
    if (kernels.fastQuad != nullptr && (outside[0] | outside[1] | outside[2] | outside[3]) >= 0) {
        kernels.fastQuad(blocks[0], blocks[1], blocks[2], blocks[3], rows, quant[0]);
        firstPair = 2;
    }
    for (int32_t pair = firstPair; pair < 2; ++pair) {
        const int32_t a = outside[2 * pair];
        const int32_t b = outside[2 * pair + 1];
        uint8_t* const* pairRows = rows + 8 * pair;
        if (kernels.fastPair != nullptr && (a | b) >= 0) {
            kernels.fastPair(blocks[2 * pair], blocks[2 * pair + 1], pairRows, quant[0]);
        } else {
            transformAt(d, blocks[2 * pair], pairRows, 0, quant[0], a);
            transformAt(d, blocks[2 * pair + 1], pairRows, 8, quant[0], b);
        }
    }
    if (kernels.fastApart != nullptr && (outside[4] | outside[5]) >= 0) {
        kernels.fastApart(blocks[4], blocks[5], rows + 16, rows + 24, quant[1], quant[2]);
    } else {
        transformAt(d, blocks[4], rows + 16, 0, quant[1], outside[4]);
        transformAt(d, blocks[5], rows + 24, 0, quant[2], outside[5]);
    }
}

void outputMcu420Reference(JpegDecoder& d, const int16_t (*blocks)[64], const int32_t ids[3],
                           const ReferenceQuant* const quant[3], const int32_t outside[6], int32_t x0,
                           int32_t y0)
{
    uint8_t* rows[32];
    if (!mcu420Rows(d, ids, quant, x0, y0, rows)) {
        const int32_t cx = x0 / 2;
        const int32_t cy = y0 / 2;
        for (int32_t i = 0; i < 6; ++i) {
            const int32_t s = i < 4 ? 0 : i - 3;
            if (quant[s] == nullptr)
                continue;
            const int32_t x = i < 4 ? x0 + 8 * (i & 1) : cx;
            const int32_t y = i < 4 ? y0 + 8 * (i >> 1) : cy;
            placeBlock(d, ids[s], x, y, [&] {
                transformReferenceAt(d, blocks[i], d.rowPointers, 0, quant[s], outside[i]);
            });
        }
        return;
    }
    // A DC-only block is filled, cheaper than its share of a pair
    // (dcOnlyBlock is the only negative count).
    const DecoderKernels& kernels = d.kernels;
    // The four luma blocks at once where the kernels allow; else in pairs.
    int32_t firstPair = 0;
    if (kernels.referenceQuad != nullptr && (outside[0] | outside[1] | outside[2] | outside[3]) >= 0) {
        kernels.referenceQuad(blocks[0], blocks[1], blocks[2], blocks[3], rows, quant[0]);
        firstPair = 2;
    }
    for (int32_t pair = firstPair; pair < 2; ++pair) {
        const int32_t a = outside[2 * pair];
        const int32_t b = outside[2 * pair + 1];
        uint8_t* const* pairRows = rows + 8 * pair;
        if (kernels.referencePair != nullptr && (a | b) >= 0) {
            kernels.referencePair(blocks[2 * pair], blocks[2 * pair + 1], pairRows, quant[0]);
        } else {
            transformReferenceAt(d, blocks[2 * pair], pairRows, 0, quant[0], a);
            transformReferenceAt(d, blocks[2 * pair + 1], pairRows, 8, quant[0], b);
        }
    }
    if (kernels.referenceApart != nullptr && (outside[4] | outside[5]) >= 0) {
        kernels.referenceApart(blocks[4], blocks[5], rows + 16, rows + 24, quant[1], quant[2]);
    } else {
        transformReferenceAt(d, blocks[4], rows + 16, 0, quant[1], outside[4]);
        transformReferenceAt(d, blocks[5], rows + 24, 0, quant[2], outside[5]);
    }
}

} // namespace kv::jpeg
