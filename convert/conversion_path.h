#pragma once
// The colour conversions' copy of the arithmetic path choice.

#include <cstdint>

// 1 selects the packed 16-bit fast twins, 0 the table-driven reference path.
// Written by the driver at every open of the video type; read at every frame.
// Only the reference path exists so far, and it serves both settings: each
// conversion routine marks the place where its fast twin takes over.
extern int32_t conversionUseFastPath;
