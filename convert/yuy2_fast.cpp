/*
 * Converts whole YUY2 frames to RGB by the fast rule. The three entry points differ only in their
 * bytes per pixel and share one template, which walks the rows, lets the packed kernels for the
 * current vector level take columns from the left, and passes the column where they stopped to a
 * scalar loop that finishes the row.
 */
#include "convert/yuy2_fast.h"

#include "convert/fast_pixel.h"
#include "convert/conversion_path.h"
#include "convert/fast_lanes.h"
#include "convert/rgb_layout.h"

namespace {
// The whole pixel pairs from column `from` on, pixel by pixel.
template <int BytesPerPixel>
void fastRgbPairs(const uint8_t* row, int32_t from, int32_t w, uint8_t* out)
{
    // Testing c + 1 keeps both pixels of a pair inside the row: with w = 7 the pairs start at
    // columns 0, 2 and 4. The start must be even, because a four-byte group begins only at an even
    // column.
    for (int32_t c = from; c + 1 < w; c += 2) {
        const uint8_t* group = row + 2 * ptrdiff_t(c);
        FastChroma chroma = fastChroma(group[1], group[3]);
        storeRgb<BytesPerPixel>(out + ptrdiff_t(c) * BytesPerPixel,
                                fastPixelFromTerms(group[0], chroma));
        storeRgb<BytesPerPixel>(out + ptrdiff_t(c + 1) * BytesPerPixel,
                                fastPixelFromTerms(group[2], chroma));
    }
}

template <int BytesPerPixel>
void convertYuy2ToRgbFast(const uint8_t* source, int32_t w, int32_t h, uint8_t* outputStart,
                          ptrdiff_t outputStep)
{
    if (w <= 0 || h <= 0)
        return;
    const ptrdiff_t sourceStride = 2 * ptrdiff_t(w);
    // The level was chosen at open; it holds for the whole frame.
    const FastLanes lanes = fastLanes(conversionVectorLevel);
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* row = source + ptrdiff_t(r) * sourceStride;
        uint8_t* out = outputStart + ptrdiff_t(h - 1 - r) * outputStep;
        int32_t done = 0;
        // Each kernel resumes at the column the one before it reached, so done carries over
        // between them and a null entry leaves it unchanged.
        for (const FastKernels* kernels : lanes.widest)
            if (kernels)
                done = yuy2RgbKernel<BytesPerPixel>(*kernels)(row, done, w, out);
        fastRgbPairs<BytesPerPixel>(row, done, w, out);
    }
}
} // namespace

void convertYuy2To16Fast(const uint8_t* source, int32_t w, int32_t h, uint8_t* outputStart,
                         ptrdiff_t outputStep)
{
    convertYuy2ToRgbFast<2>(source, w, h, outputStart, outputStep);
}

void convertYuy2To24Fast(const uint8_t* source, int32_t w, int32_t h, uint8_t* outputStart,
                         ptrdiff_t outputStep)
{
    convertYuy2ToRgbFast<3>(source, w, h, outputStart, outputStep);
}

void convertYuy2To32Fast(const uint8_t* source, int32_t w, int32_t h, uint8_t* outputStart,
                         ptrdiff_t outputStep)
{
    convertYuy2ToRgbFast<4>(source, w, h, outputStart, outputStep);
}
