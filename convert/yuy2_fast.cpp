#include "convert/yuy2_fast.h"

#include "convert/fast_pixel.h"
#include "convert/packed_pixels.h"
#include "convert/rgb_layout.h"

namespace {
// The whole pixel pairs from column `from` on, pixel by pixel.
template <int BytesPerPixel>
void fastRgbPairs(const uint8_t* row, int32_t from, int32_t w, uint8_t* out)
{
    for (int32_t c = from; c + 1 < w; c += 2) {
        const uint8_t* group = row + 2 * ptrdiff_t(c);
        FastChroma chroma = fastChroma(group[1], group[3]);
        storeRgb<BytesPerPixel>(out + ptrdiff_t(c) * BytesPerPixel,
                                fastPixelFromTerms(group[0], chroma));
        storeRgb<BytesPerPixel>(out + ptrdiff_t(c + 1) * BytesPerPixel,
                                fastPixelFromTerms(group[2], chroma));
    }
}

#if KV_PACKED_PIXELS
// 16 source bytes (4 groups Y0 Cb Y1 Cr) to 8 pixels.
template <int BytesPerPixel>
inline void yuy2Step(const uint8_t* in, uint8_t* out)
{
    __m64 first = loadPacked8(in);
    __m64 second = loadPacked8(in + 8);
    // Luma: the low byte of every 16-bit lane.
    const __m64 lumaMask = _mm_set1_pi16(0x00FF);
    __m64 lumaLo = _mm_and_si64(first, lumaMask);
    __m64 lumaHi = _mm_and_si64(second, lumaMask);
    // Chroma: the high bytes, Cb in the low half of each 32-bit lane and Cr
    // in the high half, gathered four to a value.
    __m64 chromaFirst = _mm_srli_pi16(first, 8);
    __m64 chromaSecond = _mm_srli_pi16(second, 8);
    const __m64 lowHalf = _mm_set1_pi32(0x0000FFFF);
    __m64 cb = _mm_packs_pi32(_mm_and_si64(chromaFirst, lowHalf),
                              _mm_and_si64(chromaSecond, lowHalf));
    __m64 cr = _mm_packs_pi32(_mm_srli_pi32(chromaFirst, 16), _mm_srli_pi32(chromaSecond, 16));
    storePackedRgb<BytesPerPixel>(out, lumaLo, lumaHi, packedChroma(cb, cr));
}
#endif

template <int BytesPerPixel>
void convertYuy2ToRgbFast(const uint8_t* source, int32_t w, int32_t h, uint8_t* outputStart,
                          ptrdiff_t outputStep)
{
    if (w <= 0 || h <= 0)
        return;
    const ptrdiff_t sourceStride = 2 * ptrdiff_t(w);
    const int32_t packed = packedColumns(w);
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* row = source + ptrdiff_t(r) * sourceStride;
        uint8_t* out = outputStart + ptrdiff_t(h - 1 - r) * outputStep;
#if KV_PACKED_PIXELS
        for (int32_t x0 = 0; x0 < packed; x0 += 8)
            yuy2Step<BytesPerPixel>(row + 2 * ptrdiff_t(x0), out + ptrdiff_t(x0) * BytesPerPixel);
#endif
        fastRgbPairs<BytesPerPixel>(row, packed, w, out);
    }
    releasePackedState();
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
