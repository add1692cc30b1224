/*
 * Converts planar 4:2:0 frames to RGB or YUY2, two luma rows at a time because both share one
 * chroma row. For each pair the packed kernels run in turn, each starting at the column the one
 * before it left, and the scalar loops finish both rows from there. RGB frames are written bottom
 * row first in memory, YUY2 frames top row first.
 */
#include "convert/planar_fast.h"

#include "convert/fast_pixel.h"
#include "convert/conversion_path.h"
#include "convert/fast_lanes.h"
#include "convert/rgb_layout.h"

namespace {
// Columns `from` to w - 1 of one row, pixel by pixel.
template <int BytesPerPixel>
void fastRgbColumns(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, int32_t from,
                    int32_t w, uint8_t* out)
{
    // c counts from the row's start even when resuming, so c / 2 still picks the right chroma
    // sample. With w = 5 the last column, 4, reads chroma 2, so a chroma row needs (w + 1) / 2
    // samples.
    for (int32_t c = from; c < w; ++c)
        storeRgb<BytesPerPixel>(out + ptrdiff_t(c) * BytesPerPixel,
                                fastPixel(luma[c], cb[c / 2], cr[c / 2]));
}

void yuy2Columns(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, int32_t from,
                 int32_t w, uint8_t* out)
{
    // Columns 2 and 3 fill bytes 4 to 7 with luma 2, Cb 1, luma 3, Cr 1. An odd width ends on an
    // even column, which writes Cb and stops inside the row.
    for (int32_t c = from; c < w; ++c) {
        out[2 * ptrdiff_t(c)] = luma[c];
        out[2 * ptrdiff_t(c) + 1] = (c & 1) ? cr[c / 2] : cb[c / 2];
    }
}

template <int BytesPerPixel>
void convertPlanarToRgbFast(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, int32_t w,
                            int32_t h, ptrdiff_t lumaStride, ptrdiff_t chromaStride,
                            uint8_t* outputStart, ptrdiff_t outputStep)
{
    if (w <= 0 || h <= 0)
        return;
    // The level was chosen at open; it holds for the whole frame.
    const FastLanes lanes = fastLanes(conversionVectorLevel);
    for (int32_t top = 0; top < h; top += 2) {
        const uint8_t* cbRow = cb + ptrdiff_t(top / 2) * chromaStride;
        const uint8_t* crRow = cr + ptrdiff_t(top / 2) * chromaStride;
        const uint8_t* luma0 = luma + ptrdiff_t(top) * lumaStride;
        // With h = 4, source rows 0 and 1 go to output rows 3 and 2, hence out1 lies one step
        // before out0. The row number is widened before multiplying so that large frames do not
        // overflow 32 bits.
        uint8_t* out0 = outputStart + ptrdiff_t(h - 1 - top) * outputStep;
        if (top + 1 == h) {
            // An odd last row has no partner for a packed step.
            fastRgbColumns<BytesPerPixel>(luma0, cbRow, crRow, 0, w, out0);
            // Going on would read a luma row past the frame and write one step before outputStart.
            break;
        }
        const uint8_t* luma1 = luma0 + lumaStride;
        uint8_t* out1 = out0 - outputStep;
        // With kernels of 32 and then 16 columns, w = 50 takes done from 0 to 32 to 48, leaving
        // columns 48 and 49 to the scalar rule. Without kernels it stays 0 and the scalar rule
        // converts the whole row.
        int32_t done = 0;
        for (const FastKernels* kernels : lanes.widest)
            if (kernels)
                done = planarRgbKernel<BytesPerPixel>(*kernels)(luma0, luma1, cbRow, crRow, done, w,
                                                          out0, out1);
        // A kernel advances both rows together, so one done serves both.
        fastRgbColumns<BytesPerPixel>(luma0, cbRow, crRow, done, w, out0);
        fastRgbColumns<BytesPerPixel>(luma1, cbRow, crRow, done, w, out1);
    }
}
} // namespace

void convertPlanarTo16Fast(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, int32_t w,
                           int32_t h, ptrdiff_t lumaStride, ptrdiff_t chromaStride,
                           uint8_t* outputStart, ptrdiff_t outputStep)
{
    convertPlanarToRgbFast<2>(luma, cb, cr, w, h, lumaStride, chromaStride, outputStart,
                              outputStep);
}

void convertPlanarTo24Fast(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, int32_t w,
                           int32_t h, ptrdiff_t lumaStride, ptrdiff_t chromaStride,
                           uint8_t* outputStart, ptrdiff_t outputStep)
{
    convertPlanarToRgbFast<3>(luma, cb, cr, w, h, lumaStride, chromaStride, outputStart,
                              outputStep);
}

void convertPlanarTo32Fast(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, int32_t w,
                           int32_t h, ptrdiff_t lumaStride, ptrdiff_t chromaStride,
                           uint8_t* outputStart, ptrdiff_t outputStep)
{
    convertPlanarToRgbFast<4>(luma, cb, cr, w, h, lumaStride, chromaStride, outputStart,
                              outputStep);
}

void convertPlanarToYuy2Fast(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr,
                             int32_t w, int32_t h, ptrdiff_t lumaStride, ptrdiff_t chromaStride,
                             uint8_t* outputStart, ptrdiff_t outputStep)
{
    if (w <= 0 || h <= 0)
        return;
    // The level was chosen at open; it holds for the whole frame.
    const FastLanes lanes = fastLanes(conversionVectorLevel);
    for (int32_t top = 0; top < h; top += 2) {
        const uint8_t* cbRow = cb + ptrdiff_t(top / 2) * chromaStride;
        const uint8_t* crRow = cr + ptrdiff_t(top / 2) * chromaStride;
        const uint8_t* luma0 = luma + ptrdiff_t(top) * lumaStride;
        uint8_t* out0 = outputStart + ptrdiff_t(top) * outputStep;
        if (top + 1 == h) {
            yuy2Columns(luma0, cbRow, crRow, 0, w, out0);
            // The last chroma row serves this single luma row; there is no second row to read or
            // write.
            break;
        }
        const uint8_t* luma1 = luma0 + lumaStride;
        // Rows keep their source order here, so the partner row follows out0.
        uint8_t* out1 = out0 + outputStep;
        int32_t done = 0;
        for (const FastKernels* kernels : lanes.widest)
            if (kernels)
                done = kernels->planarToYuy2(luma0, luma1, cbRow, crRow, done, w, out0, out1);
        yuy2Columns(luma0, cbRow, crRow, done, w, out0);
        yuy2Columns(luma1, cbRow, crRow, done, w, out1);
    }
}
