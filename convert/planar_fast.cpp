#include "convert/planar_fast.h"

#include "convert/fast_pixel.h"
#include "convert/packed_pixels.h"
#include "convert/rgb_layout.h"

namespace {
// Columns `from` to w - 1 of one row, pixel by pixel.
template <int BytesPerPixel>
void fastRgbColumns(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, int32_t from,
                    int32_t w, uint8_t* out)
{
    for (int32_t c = from; c < w; ++c)
        storeRgb<BytesPerPixel>(out + ptrdiff_t(c) * BytesPerPixel,
                                fastPixel(luma[c], cb[c / 2], cr[c / 2]));
}

void yuy2Columns(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, int32_t from,
                 int32_t w, uint8_t* out)
{
    for (int32_t c = from; c < w; ++c) {
        out[2 * ptrdiff_t(c)] = luma[c];
        out[2 * ptrdiff_t(c) + 1] = (c & 1) ? cr[c / 2] : cb[c / 2];
    }
}

#if KV_PACKED_PIXELS
// The chroma terms of the four pairs at cb and cr.
inline PackedChroma planarChroma(const uint8_t* cb, const uint8_t* cr)
{
    const __m64 zero = _mm_setzero_si64();
    return packedChroma(_mm_unpacklo_pi8(loadPacked4(cb), zero),
                        _mm_unpacklo_pi8(loadPacked4(cr), zero));
}

template <int BytesPerPixel>
inline void planarRgbStep(const uint8_t* luma, const PackedChroma& chroma, uint8_t* out)
{
    const __m64 zero = _mm_setzero_si64();
    __m64 y = loadPacked8(luma);
    storePackedRgb<BytesPerPixel>(out, _mm_unpacklo_pi8(y, zero), _mm_unpackhi_pi8(y, zero),
                                  chroma);
}

// Y0 Cb Y1 Cr groups of 8 pixels: the luma bytes interleaved with the
// interleaved chroma pairs.
inline void planarYuy2Step(const uint8_t* luma, __m64 chromaPairs, uint8_t* out)
{
    __m64 y = loadPacked8(luma);
    storePacked8(out, _mm_unpacklo_pi8(y, chromaPairs));
    storePacked8(out + 8, _mm_unpackhi_pi8(y, chromaPairs));
}
#endif

template <int BytesPerPixel>
void convertPlanarToRgbFast(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, int32_t w,
                            int32_t h, ptrdiff_t lumaStride, ptrdiff_t chromaStride,
                            uint8_t* outputStart, ptrdiff_t outputStep)
{
    if (w <= 0 || h <= 0)
        return;
    const int32_t packed = packedColumns(w);
    for (int32_t top = 0; top < h; top += 2) {
        const uint8_t* cbRow = cb + ptrdiff_t(top / 2) * chromaStride;
        const uint8_t* crRow = cr + ptrdiff_t(top / 2) * chromaStride;
        const uint8_t* luma0 = luma + ptrdiff_t(top) * lumaStride;
        uint8_t* out0 = outputStart + ptrdiff_t(h - 1 - top) * outputStep;
        if (top + 1 == h) {
            // An odd last row has no partner for a packed step.
            fastRgbColumns<BytesPerPixel>(luma0, cbRow, crRow, 0, w, out0);
            break;
        }
        const uint8_t* luma1 = luma0 + lumaStride;
        uint8_t* out1 = out0 - outputStep;
#if KV_PACKED_PIXELS
        for (int32_t x0 = 0; x0 < packed; x0 += 8) {
            PackedChroma chroma = planarChroma(cbRow + x0 / 2, crRow + x0 / 2);
            planarRgbStep<BytesPerPixel>(luma0 + x0, chroma, out0 + ptrdiff_t(x0) * BytesPerPixel);
            planarRgbStep<BytesPerPixel>(luma1 + x0, chroma, out1 + ptrdiff_t(x0) * BytesPerPixel);
        }
#endif
        fastRgbColumns<BytesPerPixel>(luma0, cbRow, crRow, packed, w, out0);
        fastRgbColumns<BytesPerPixel>(luma1, cbRow, crRow, packed, w, out1);
    }
    releasePackedState();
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
    const int32_t packed = packedColumns(w);
    for (int32_t top = 0; top < h; top += 2) {
        const uint8_t* cbRow = cb + ptrdiff_t(top / 2) * chromaStride;
        const uint8_t* crRow = cr + ptrdiff_t(top / 2) * chromaStride;
        const uint8_t* luma0 = luma + ptrdiff_t(top) * lumaStride;
        uint8_t* out0 = outputStart + ptrdiff_t(top) * outputStep;
        if (top + 1 == h) {
            yuy2Columns(luma0, cbRow, crRow, 0, w, out0);
            break;
        }
        const uint8_t* luma1 = luma0 + lumaStride;
        uint8_t* out1 = out0 + outputStep;
#if KV_PACKED_PIXELS
        for (int32_t x0 = 0; x0 < packed; x0 += 8) {
            // The pair's chroma goes unchanged into both rows.
            __m64 chromaPairs = _mm_unpacklo_pi8(loadPacked4(cbRow + x0 / 2),
                                                 loadPacked4(crRow + x0 / 2));
            planarYuy2Step(luma0 + x0, chromaPairs, out0 + 2 * ptrdiff_t(x0));
            planarYuy2Step(luma1 + x0, chromaPairs, out1 + 2 * ptrdiff_t(x0));
        }
#endif
        yuy2Columns(luma0, cbRow, crRow, packed, w, out0);
        yuy2Columns(luma1, cbRow, crRow, packed, w, out1);
    }
    releasePackedState();
}
