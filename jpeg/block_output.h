#pragma once
// Puts one decoded block into its component's plane. Blocks inside the plane
// are transformed straight into it through the 8 row pointers; blocks on the
// right or bottom edge of a plane whose size is not a multiple of 8 go
// through a small scratch block and only their part inside the plane is
// copied, so planes stay packed and no write leaves them.

#include <cstdint>

// The 8 addresses the transform writes one block through, one per block row.
extern uint8_t* rowPointers[8];

// Transforms `block` of component `id` into its plane at sample column x0 and
// row y0 with quantisation table `quant` (null: nothing is written).
void outputBlockReference(const int32_t* block, int32_t id, int32_t x0, int32_t y0, const int32_t* quant);

// The same on the fast path: the corner transform when `outside` (the
// entropy decoder's count of coefficients outside the 4 x 4 corner) is 0.
void outputBlockFast(const int16_t* block, int32_t id, int32_t x0, int32_t y0, const int16_t* quant,
                     int32_t outside);

// Whether outputPairFast has a two-block transform at the current level.
bool pairOutputAvailable();

// Blocks A at (x0, y0) and B at (x0 + 8, y0) of one component, with one
// table: the same samples as outputBlockFast on each, both transformed at
// once where the level allows and both lie inside the plane.
void outputPairFast(const int16_t* blockA, const int16_t* blockB, int32_t id, int32_t x0, int32_t y0,
                    const int16_t* quant, int32_t outsideA, int32_t outsideB);

// Block A of component idA and block B of component idB, both at (x0, y0) of
// their planes, each with its table: the same samples as outputBlockFast on
// each, transformed at once where the level allows and both lie inside their
// planes.
void outputApartFast(const int16_t* blockA, int32_t idA, const int16_t* quantA, int32_t outsideA,
                     const int16_t* blockB, int32_t idB, const int16_t* quantB, int32_t outsideB, int32_t x0,
                     int32_t y0);
