#pragma once

#include <cstdint>

// Writes the arithmetic path choice of the colour conversions: `fast` picks
// the path, `vectorLevel` (a VectorLevel) how wide the fast path may run.
// Each instance's decoder takes the same choice into its own kernel table
// when the instance opens (driver/jpeg_frame.h).
void selectArithmeticPath(int32_t fast, int32_t vectorLevel);
