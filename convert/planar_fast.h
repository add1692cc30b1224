#pragma once
// The fast twins of the planar 4:2:0 conversions: the fastPixel rule on a
// row pair at a time, in packed 16-bit lanes as wide as the vector level
// chosen at open allows (32 or 16 pixels per step), the scalar rule for the
// rest.

#include <cstddef>
#include <cstdint>

// A w x h frame: luma rows lumaStride bytes apart, chroma rows chromaStride
// apart, one chroma pair for each 2 x 2 block (the last column and row of an
// odd size included). Whole steps of whole row pairs go through the packed
// kernels; the last columns of a row and an odd last row are converted pixel
// by pixel with the same rule, so every level gives the same bytes. Nothing beyond the
// frame's w x h pixels is read or written.

// RGB: source row r at outputStart + (h - 1 - r) x outputStep, so the
// frame's bottom row is at outputStart.
void convertPlanarTo16Fast(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, int32_t w,
                           int32_t h, ptrdiff_t lumaStride, ptrdiff_t chromaStride,
                           uint8_t* outputStart, ptrdiff_t outputStep);
void convertPlanarTo24Fast(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, int32_t w,
                           int32_t h, ptrdiff_t lumaStride, ptrdiff_t chromaStride,
                           uint8_t* outputStart, ptrdiff_t outputStep);
void convertPlanarTo32Fast(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, int32_t w,
                           int32_t h, ptrdiff_t lumaStride, ptrdiff_t chromaStride,
                           uint8_t* outputStart, ptrdiff_t outputStep);

// YUY2: source row r at outputStart + r x outputStep, the frame's top row
// first. Samples are copied; of an odd-width row the last pixel gets its
// luma and Cb byte only, its Cr byte would lie beyond the row.
void convertPlanarToYuy2Fast(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr,
                             int32_t w, int32_t h, ptrdiff_t lumaStride, ptrdiff_t chromaStride,
                             uint8_t* outputStart, ptrdiff_t outputStep);
