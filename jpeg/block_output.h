#pragma once
// Puts one decoded block into its component's plane of the decoder's frame
// buffer, with the transforms of the decoder's kernel table. Blocks inside the
// plane are transformed straight into it (the block's first sample and the
// plane's width as the stride); blocks on the right or bottom edge of a plane
// whose size is not a multiple of 8 go through the decoder's edge block and
// only their part inside the plane is copied, so planes stay packed and no
// write leaves them.

#include <cstdint>

#include "jpeg/decoder_record.h"

namespace kv::jpeg {

// Transforms `block` of component `id` into its plane at sample column x0 and
// row y0 with quantisation table `quant` (null: nothing is written).
void outputBlockReference(JpegDecoder& d, const int32_t* block, int32_t id, int32_t x0, int32_t y0,
                          const ReferenceQuant* quant);

// The same on the fast path: the corner transform when `outside` (the
// entropy decoder's count of coefficients outside the 4 x 4 corner) is 0, a
// fill with the one sample every transform gives when it is dcOnlyBlock
// (entropy_buffered.h).
void outputBlockFast(JpegDecoder& d, const int16_t* block, int32_t id, int32_t x0, int32_t y0,
                     const int16_t* quant, int32_t outside);

// Whether the decoder's kernels transform two blocks at once.
inline bool pairOutputAvailable(const JpegDecoder& d) { return d.kernels.fastPair != nullptr; }

// Blocks A at (x0, y0) and B at (x0 + 8, y0) of one component, with one
// table: the same samples as outputBlockFast on each, both transformed at
// once where the kernels allow and both lie inside the plane.
void outputPairFast(JpegDecoder& d, const int16_t* blockA, const int16_t* blockB, int32_t id, int32_t x0,
                    int32_t y0, const int16_t* quant, int32_t outsideA, int32_t outsideB);

// Block A of component idA and block B of component idB, both at (x0, y0) of
// their planes, each with its table: the same samples as outputBlockFast on
// each, transformed at once where the kernels allow and both lie inside their
// planes.
void outputApartFast(JpegDecoder& d, const int16_t* blockA, int32_t idA, const int16_t* quantA,
                     int32_t outsideA, const int16_t* blockB, int32_t idB, const int16_t* quantB,
                     int32_t outsideB, int32_t x0, int32_t y0);

// The six blocks of a 4:2:0 MCU (four Y blocks in rows, then Cb and Cr) of
// components ids[0] (its MCU area at (x0, y0)), ids[1] and ids[2] (at
// (x0 / 2, y0 / 2)), with their outside counts and tables: the same samples
// as outputPairFast on each Y row of blocks and outputApartFast on Cb and Cr,
// with the addresses worked out once for the MCU where all six lie
// inside their planes.
void outputMcu420Fast(JpegDecoder& d, const int16_t (*blocks)[64], const int32_t ids[3],
                      const int16_t* const quant[3], const int32_t outside[6], int32_t x0, int32_t y0);

// The same six blocks on the reference path, from the MCU-run decoder's
// 16-bit blocks (their values are the JPEG coefficients, DC's low 16 bits
// included, all the transform reads): the samples of outputBlockReference on
// each block sign-extended, a block whose count is dcOnlyBlock filled.
void outputMcu420Reference(JpegDecoder& d, const int16_t (*blocks)[64], const int32_t ids[3],
                           const ReferenceQuant* const quant[3], const int32_t outside[6], int32_t x0,
                           int32_t y0);

} // namespace kv::jpeg
