#pragma once
// The inverse DCT in double precision straight from its definition: the
// yardstick of the integer transforms.

#include <cmath>

// Sample (x, y) of a dequantised 8 x 8 block (natural order), level-shifted
// by 128 and limited to 0..255, unrounded.
template <typename Coefficient, typename Step>
double exactIdctSample(const Coefficient* block, const Step* quant, int x, int y)
{
    double sum = 0;
    for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
            const double cu = u == 0 ? std::sqrt(0.5) : 1.0, cv = v == 0 ? std::sqrt(0.5) : 1.0;
            sum += cu * cv * block[8 * v + u] * quant[8 * v + u] *
                   std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
        }
    }
    return std::fmin(255, std::fmax(0, sum / 4 + 128));
}
