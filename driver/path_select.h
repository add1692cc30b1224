#pragma once

#include <cstdint>

// The two process-wide copies of the arithmetic path choice (one read by the
// decoder, one by the colour conversions), always written together.
extern int32_t useFastPathDecoder;
extern int32_t useFastPathConversion;

void selectArithmeticPath(int32_t fast);
