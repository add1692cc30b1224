#pragma once
// The fast twins of the packed YUY2 to RGB conversions: the fastPixel rule
// in packed 16-bit lanes as wide as the vector level chosen at open allows
// (32 or 16 pixels per step), the scalar rule for the rest.

#include <cstddef>
#include <cstdint>

// A w x h YUY2 frame, rows 2w bytes apart from the top. Source row r goes
// to outputStart + (h - 1 - r) x outputStep, so the frame's bottom row is at
// outputStart. Whole steps go through the packed kernels, the
// remaining whole pixel pairs of a row pixel by pixel with the same rule;
// the last pixel of an odd-width row has no pair and is not written.
void convertYuy2To16Fast(const uint8_t* source, int32_t w, int32_t h, uint8_t* outputStart,
                         ptrdiff_t outputStep);
void convertYuy2To24Fast(const uint8_t* source, int32_t w, int32_t h, uint8_t* outputStart,
                         ptrdiff_t outputStep);
void convertYuy2To32Fast(const uint8_t* source, int32_t w, int32_t h, uint8_t* outputStart,
                         ptrdiff_t outputStep);
