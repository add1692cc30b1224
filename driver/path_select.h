#pragma once

#include <cstdint>

// Writes the arithmetic path choice into both of its process-wide copies,
// the decoder's and the colour conversions', always together.
void selectArithmeticPath(int32_t fast);
