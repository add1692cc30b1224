#pragma once
// The transforms one decoder runs, chosen once for its arithmetic path and
// instruction level when the decoder is set up (selectDecoderKernels); the
// frame loop calls them through this table and never tests the level. Every
// form of a transform gives the same samples as its plain form.
//
// Each transform writes a block's 8 rows of 8 samples, row y at out + y *
// stride, rows in order, and nothing else (a base and a stride: the frame loop
// works out no addresses per row); `block` holds 64 coefficients and `quant`
// 64 steps, both in natural order (a reference table with its layout for the
// 16-bit forms, records.h); `quant` is never null.

#include <cstddef>
#include <cstdint>

#include "jpeg/records.h"

namespace kv::jpeg {

using ReferenceTransform = void (*)(const int32_t* block, uint8_t* out, std::ptrdiff_t stride,
                                    const ReferenceQuant* quant);
// The same on a block of 16-bit coefficients: the samples of the 32-bit form
// on the block's values sign-extended.
using ReferenceShortTransform = void (*)(const int16_t* block, uint8_t* out, std::ptrdiff_t stride,
                                         const ReferenceQuant* quant);
// Two blocks of 16-bit coefficients, as ReferenceShortTransform gives each:
// side by side with one table (each row 8 samples of block A, then 8 of block
// B), or anywhere in planes of one stride with their own tables.
using ReferencePairTransform = void (*)(const int16_t* blockA, const int16_t* blockB, uint8_t* out,
                                        std::ptrdiff_t stride, const ReferenceQuant* quant);
using ReferenceApartTransform = void (*)(const int16_t* blockA, const int16_t* blockB, uint8_t* outA,
                                         uint8_t* outB, std::ptrdiff_t stride,
                                         const ReferenceQuant* quantA, const ReferenceQuant* quantB);
// Blocks A B over C D of one plane with one table, laid out as
// FastQuadTransform's.
using ReferenceQuadTransform = void (*)(const int16_t* blockA, const int16_t* blockB,
                                        const int16_t* blockC, const int16_t* blockD, uint8_t* out,
                                        std::ptrdiff_t stride, const ReferenceQuant* quant);
using FastTransform = void (*)(const int16_t* block, uint8_t* out, std::ptrdiff_t stride,
                               const int16_t* quant);
// Two horizontally adjacent blocks of one plane with one table: each row 8
// samples of block A, then 8 of block B.
using FastPairTransform = void (*)(const int16_t* blockA, const int16_t* blockB, uint8_t* out,
                                   std::ptrdiff_t stride, const int16_t* quant);
// Blocks A B over C D of one plane with one table: 16 rows of 16 samples,
// the first 8 of A then B, the last 8 of C then D.
using FastQuadTransform = void (*)(const int16_t* blockA, const int16_t* blockB, const int16_t* blockC,
                                   const int16_t* blockD, uint8_t* out, std::ptrdiff_t stride,
                                   const int16_t* quant);
// Two blocks anywhere in planes of one stride, each with its own table.
using FastApartTransform = void (*)(const int16_t* blockA, const int16_t* blockB, uint8_t* outA,
                                    uint8_t* outB, std::ptrdiff_t stride, const int16_t* quantA,
                                    const int16_t* quantB);

struct DecoderKernels {
    // 1: the packed 16-bit path (16-bit quantisation tables and blocks, the
    // fast transforms); 0: the reference path. A quantisation table is built
    // in the form of the path of the decoder that reads its DQT segment.
    int32_t fastPath;
    ReferenceTransform reference;
    ReferenceShortTransform referenceShort;
    // Null where the level has no two-block form of the reference transform.
    ReferencePairTransform referencePair;
    ReferenceApartTransform referenceApart;
    // Null where the level has no four-block form.
    ReferenceQuadTransform referenceQuad;
    FastTransform fastFull;
    // For blocks whose non-zero coefficients all lie in rows and columns 0-3.
    FastTransform fastCorner;
    // Null where the level has no two-block form: blocks then go one by one.
    FastPairTransform fastPair;
    FastApartTransform fastApart;
    // Null where the level has no four-block form: the luma of a 4:2:0 MCU
    // then goes in pairs.
    FastQuadTransform fastQuad;
};

// `fast` as above; `vectorLevel` (a VectorLevel: 0 plain, 1 128-bit, 2
// 256-bit, 3 512-bit lanes) the widest instructions the transforms may use.
DecoderKernels selectDecoderKernels(int32_t fast, int32_t vectorLevel);

} // namespace kv::jpeg
