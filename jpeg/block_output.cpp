#include "jpeg/block_output.h"

#include <cstddef>
#include <cstring>

#include "jpeg/entropy_buffered.h"
#include "jpeg/idct_fast.h"
#include "jpeg/idct_reference.h"

namespace kv::jpeg {

namespace {

// Runs `transform(out, stride)` for the block of component `id` at (x0, y0):
// straight into the plane, or into the edge block (stride 8) at the plane's
// right and bottom edges.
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
        transform(plane + y0 * width + x0, std::ptrdiff_t(width));
        return;
    }
    transform(d.edgeBlock, std::ptrdiff_t(8));
    const int32_t columns = width - x0 < 8 ? width - x0 : 8;
    const int32_t rows = height - y0 < 8 ? height - y0 : 8;
    for (int32_t k = 0; k < rows; ++k) {
        uint8_t* out = plane + (y0 + k) * width + x0;
        for (int32_t x = 0; x < columns; ++x)
            out[x] = d.edgeBlock[8 * k + x];
    }
}

// A DC-only block's one sample, 8 bytes of it in each of the block's 8 rows.
[[gnu::always_inline]] inline void fillRows(uint8_t* out, std::ptrdiff_t stride, uint8_t sample)
{
    const uint64_t bytes = 0x0101010101010101ull * sample;
#pragma GCC unroll 8
    for (int32_t k = 0; k < 8; ++k)
        std::memcpy(out + k * stride, &bytes, 8);
}

// One block at `out`, its rows `stride` bytes apart.
void transformAt(const JpegDecoder& d, const int16_t* block, uint8_t* out, std::ptrdiff_t stride,
                 const int16_t* quant, int32_t outside)
{
    if (outside == dcOnlyBlock) {
        fillRows(out, stride, idctFastDcSample(block[0], quant[0]));
        return;
    }
    const FastTransform transform = outside == 0 ? d.kernels.fastCorner : d.kernels.fastFull;
    transform(block, out, stride, quant);
}

// One reference-path block of 16-bit coefficients at `out`, its rows
// `stride` bytes apart.
void transformReferenceAt(const JpegDecoder& d, const int16_t* block, uint8_t* out,
                          std::ptrdiff_t stride, const ReferenceQuant* quant, int32_t outside)
{
    if (outside == dcOnlyBlock) {
        fillRows(out, stride, idctReferenceDcSample(block[0], quant->steps[0]));
        return;
    }
    d.kernels.referenceShort(block, out, stride, quant);
}

} // namespace

void outputBlockReference(JpegDecoder& d, const int32_t* block, int32_t id, int32_t x0, int32_t y0,
                          const ReferenceQuant* quant)
{
    if (quant == nullptr)
        return;
    placeBlock(d, id, x0, y0, [&](uint8_t* out, std::ptrdiff_t stride) {
        d.kernels.reference(block, out, stride, quant);
    });
}

void outputBlockFast(JpegDecoder& d, const int16_t* block, int32_t id, int32_t x0, int32_t y0,
                     const int16_t* quant, int32_t outside)
{
    if (quant == nullptr)
        return;
    placeBlock(d, id, x0, y0, [&](uint8_t* out, std::ptrdiff_t stride) {
        transformAt(d, block, out, stride, quant, outside);
    });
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
        d.kernels.fastPair(blockA, blockB, d.frameBuffer + f.planeOffset[id] + y0 * width + x0, width,
                           quant);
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
    const int32_t width = f.compWidth[idA];
    // The two-block form takes planes of one width (chroma planes of one
    // sampling).
    if (d.kernels.fastApart != nullptr && quantA != nullptr && quantB != nullptr &&
        (outsideA | outsideB) >= 0 && width == f.compWidth[idB] && x0 + 8 <= width &&
        y0 + 8 <= f.compHeight[idA] && y0 + 8 <= f.compHeight[idB]) {
        const int32_t at = y0 * width + x0;
        d.kernels.fastApart(blockA, blockB, d.frameBuffer + f.planeOffset[idA] + at,
                            d.frameBuffer + f.planeOffset[idB] + at, width, quantA, quantB);
        return;
    }
    outputBlockFast(d, blockA, idA, x0, y0, quantA, outsideA);
    outputBlockFast(d, blockB, idB, x0, y0, quantB, outsideB);
}

namespace {
// Where a 4:2:0 MCU's blocks go: its luma area's first sample and the chroma
// blocks' in their planes, with the planes' strides.
struct Mcu420Places {
    uint8_t* luma;
    uint8_t* cb;
    uint8_t* cr;
    std::ptrdiff_t lumaStride;
    std::ptrdiff_t chromaStride;
};

// The places of the 4:2:0 MCU at (x0, y0) of component ids[0], when all
// three components have their tables, the chroma planes one width, and all
// six blocks lie inside their planes; false, and nothing set, otherwise.
template <typename Quant>
[[gnu::always_inline]] inline bool mcu420Places(JpegDecoder& d, const int32_t ids[3],
                                                const Quant* const quant[3], int32_t x0, int32_t y0,
                                                Mcu420Places& at)
{
    const FrameHeader& f = d.frame;
    const int32_t cx = x0 / 2;
    const int32_t cy = y0 / 2;
    const int32_t widthY = f.compWidth[ids[0]];
    const int32_t widthC = f.compWidth[ids[1]];
    if (quant[0] == nullptr || quant[1] == nullptr || quant[2] == nullptr || x0 + 16 > widthY ||
        y0 + 16 > f.compHeight[ids[0]] || widthC != f.compWidth[ids[2]] || cx + 8 > widthC ||
        cy + 8 > f.compHeight[ids[1]] || cy + 8 > f.compHeight[ids[2]])
        return false;
    at.luma = d.frameBuffer + f.planeOffset[ids[0]] + y0 * widthY + x0;
    at.cb = d.frameBuffer + f.planeOffset[ids[1]] + cy * widthC + cx;
    at.cr = d.frameBuffer + f.planeOffset[ids[2]] + cy * widthC + cx;
    at.lumaStride = widthY;
    at.chromaStride = widthC;
    return true;
}

// The six blocks of a 4:2:0 MCU at their places, on one path: its four-block,
// two-block and apart kernels (null where the level has none) and `single`,
// the one-block transform with the DC-only fill. A DC-only block is filled,
// cheaper than its share of a pair or four (dcOnlyBlock is the only negative
// count).
template <typename Quant, typename Quad, typename Pair, typename Apart, typename Single>
[[gnu::always_inline]] inline void
transformMcu420(const int16_t (*blocks)[64], const Quant* const quant[3], const int32_t outside[6],
                const Mcu420Places& at, Quad quad, Pair pairKernel, Apart apart, Single single)
{
    int32_t firstPair = 0;
    if (quad != nullptr && (outside[0] | outside[1] | outside[2] | outside[3]) >= 0) {
        quad(blocks[0], blocks[1], blocks[2], blocks[3], at.luma, at.lumaStride, quant[0]);
        firstPair = 2;
    }
    for (int32_t pair = firstPair; pair < 2; ++pair) {
        const int32_t a = outside[2 * pair];
        const int32_t b = outside[2 * pair + 1];
        uint8_t* const out = at.luma + 8 * pair * at.lumaStride;
        if (pairKernel != nullptr && (a | b) >= 0) {
            pairKernel(blocks[2 * pair], blocks[2 * pair + 1], out, at.lumaStride, quant[0]);
        } else {
            single(blocks[2 * pair], out, at.lumaStride, quant[0], a);
            single(blocks[2 * pair + 1], out + 8, at.lumaStride, quant[0], b);
        }
    }
    if (apart != nullptr && (outside[4] | outside[5]) >= 0) {
        apart(blocks[4], blocks[5], at.cb, at.cr, at.chromaStride, quant[1], quant[2]);
    } else {
        single(blocks[4], at.cb, at.chromaStride, quant[1], outside[4]);
        single(blocks[5], at.cr, at.chromaStride, quant[2], outside[5]);
    }
}
} // namespace

void outputMcu420Fast(JpegDecoder& d, const int16_t (*blocks)[64], const int32_t ids[3],
                      const int16_t* const quant[3], const int32_t outside[6], int32_t x0, int32_t y0)
{
    Mcu420Places at;
    if (!mcu420Places(d, ids, quant, x0, y0, at)) {
        const int32_t cx = x0 / 2;
        const int32_t cy = y0 / 2;
        outputPairFast(d, blocks[0], blocks[1], ids[0], x0, y0, quant[0], outside[0], outside[1]);
        outputPairFast(d, blocks[2], blocks[3], ids[0], x0, y0 + 8, quant[0], outside[2], outside[3]);
        outputApartFast(d, blocks[4], ids[1], quant[1], outside[4], blocks[5], ids[2], quant[2],
                        outside[5], cx, cy);
        return;
    }
    const DecoderKernels& k = d.kernels;
    transformMcu420(blocks, quant, outside, at, k.fastQuad, k.fastPair, k.fastApart,
                    [&](const int16_t* block, uint8_t* out, std::ptrdiff_t stride, const int16_t* q,
                        int32_t count) { transformAt(d, block, out, stride, q, count); });
}

void outputMcu420Reference(JpegDecoder& d, const int16_t (*blocks)[64], const int32_t ids[3],
                           const ReferenceQuant* const quant[3], const int32_t outside[6], int32_t x0,
                           int32_t y0)
{
    Mcu420Places at;
    if (!mcu420Places(d, ids, quant, x0, y0, at)) {
        const int32_t cx = x0 / 2;
        const int32_t cy = y0 / 2;
        for (int32_t i = 0; i < 6; ++i) {
            const int32_t s = i < 4 ? 0 : i - 3;
            if (quant[s] == nullptr)
                continue;
            const int32_t x = i < 4 ? x0 + 8 * (i & 1) : cx;
            const int32_t y = i < 4 ? y0 + 8 * (i >> 1) : cy;
            placeBlock(d, ids[s], x, y, [&](uint8_t* out, std::ptrdiff_t stride) {
                transformReferenceAt(d, blocks[i], out, stride, quant[s], outside[i]);
            });
        }
        return;
    }
    const DecoderKernels& k = d.kernels;
    transformMcu420(blocks, quant, outside, at, k.referenceQuad, k.referencePair, k.referenceApart,
                    [&](const int16_t* block, uint8_t* out, std::ptrdiff_t stride,
                        const ReferenceQuant* q,
                        int32_t count) { transformReferenceAt(d, block, out, stride, q, count); });
}

} // namespace kv::jpeg
