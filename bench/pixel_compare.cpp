/*
 * Reduces two equally sized outputs to a largest and a mean absolute difference, by feeding their
 * values pair by pair into one tally.
 */
#include "pixel_compare.h"

#include <initializer_list>

namespace {
struct Tally {
    int32_t largest = 0;
    double sum = 0;
    size_t count = 0;
    void add(int32_t a, int32_t b)
    {
        int32_t d = a > b ? a - b : b - a;
        if (d > largest)
            largest = d;
        sum += d;
        ++count;
    }
    // With nothing compared the mean is 0, which avoids dividing by zero.
    Difference result() const { return {largest, count ? sum / double(count) : 0.0}; }
};
} // namespace

Difference byteDifference(const uint8_t* a, const uint8_t* b, size_t bytes)
{
    Tally tally;
    for (size_t i = 0; i < bytes; ++i)
        tally.add(a[i], b[i]);
    return tally.result();
}

Difference channelDifference(const uint8_t* a, const uint8_t* b, size_t pixels, int32_t bitCount)
{
    Tally tally;
    if (bitCount == 16) {
        for (size_t i = 0; i < pixels; ++i) {
            // The low byte comes first: bytes 0x1F, 0x7C make 0x7C1F, whose fields are 31, 0 and
            // 31. The shifts stop at bit 14, so bit 15 cannot count as a difference.
            int32_t wa = a[2 * i] | (a[2 * i + 1] << 8);
            int32_t wb = b[2 * i] | (b[2 * i + 1] << 8);
            for (int shift : {0, 5, 10})
                tally.add((wa >> shift) & 31, (wb >> shift) & 31);
        }
        return tally.result();
    }
    size_t step = size_t(bitCount / 8);
    for (size_t i = 0; i < pixels; ++i)
        for (size_t c = 0; c < 3; ++c)
            tally.add(a[i * step + c], b[i * step + c]);
    return tally.result();
}
