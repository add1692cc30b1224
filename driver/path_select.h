#pragma once

#include <cstdint>

// Writes the arithmetic path choice into both of its process-wide copies,
// the decoder's and the colour conversions', always together: `fast` picks
// the path, `vectorLevel` (a VectorLevel) how wide the fast path may run.
void selectArithmeticPath(int32_t fast, int32_t vectorLevel);
