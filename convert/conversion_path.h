#pragma once
// The colour conversions' copy of the arithmetic path choice.

#include <cstdint>

// 1 selects the packed 16-bit fast twins, 0 the table-driven reference path.
// Written by the driver at every open of the video type; read at every frame.
extern int32_t conversionUseFastPath;

// How many values at a time the fast twins may compute: 0 plain code, 1 the
// 128-bit packed instructions, 2 the 256-bit ones. Written with
// conversionUseFastPath; the twins' results are the same at every level.
extern int32_t conversionVectorLevel;
