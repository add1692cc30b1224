#pragma once

#include <cstdint>

// Writes the decoder's process-wide arithmetic path choice: `fast` picks the
// path, `vectorLevel` (a VectorLevel) how wide the fast path may run. The
// colour conversions take theirs per instance (CodecInstance::conversions).
void selectArithmeticPath(int32_t fast, int32_t vectorLevel);
