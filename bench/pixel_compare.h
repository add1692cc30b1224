#pragma once
// How far apart two implementations' outputs are, so that every comparison
// shows it measures the same job and not a broken one.

#include <cstddef>
#include <cstdint>

struct Difference {
    int32_t largest; // the largest difference of one value
    double mean;     // the mean absolute difference over all values compared
};

// Corresponding bytes.
Difference byteDifference(const uint8_t* a, const uint8_t* b, size_t bytes);

// The blue, green and red values of two bitmaps of `pixels` pixels with the
// same row layout and depth (16: 5-5-5 fields, whatever bit 15 holds; 24:
// B, G, R; 32: B, G, R and a fourth byte that is not compared). 16-bit
// differences are in 5-bit steps.
Difference channelDifference(const uint8_t* a, const uint8_t* b, size_t pixels, int32_t bitCount);
