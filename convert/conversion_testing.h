#pragma once
// For tests, benchmarks and tools only; the codec never includes this. Each
// conversion driven from bitmap headers as the frame paths drive it: the
// source described by its header, the destination checked once
// (checkDestination) and refused unless its format is the routine's, then
// the conversion of the given table. ICERR_OK once written; ICERR_BADFORMAT
// with nothing written otherwise.

#include <cstdint>

#include "convert/conversion_kernels.h"
#include "convert/planar_layout.h"

namespace kv::convert {

using ConversionRoute = int (*)(const ConversionKernels& kernels, const BITMAPINFOHEADER* source,
                                const uint8_t* sourceBits, const BITMAPINFOHEADER* destination,
                                uint8_t* destinationBits, int32_t x, int32_t y);

// Planar: a w x h frame packed as planarLayout420 lays it out; negative
// sizes are refused (the decoder never produces them).
template <PixelFormat Format>
int convertPlanarRoute(const ConversionKernels& kernels, const BITMAPINFOHEADER* source,
                       const uint8_t* planes, const BITMAPINFOHEADER* destination,
                       uint8_t* destinationBits, int32_t x, int32_t y)
{
    if (!source || !planes || source->biWidth < 0 || source->biHeight < 0)
        return ICERR_BADFORMAT;
    const int32_t w = source->biWidth, h = source->biHeight;
    CheckedDestination out;
    if (!checkDestination(destination, destinationBits, x, y, w, h, out) || out.format != Format)
        return ICERR_BADFORMAT;
    if (w > 0 && h > 0)
        convertPlanar(kernels, packedPlanarImage(planes, w, h), out);
    return ICERR_OK;
}

// YUY2: a w x |h| frame, rows top first, as the YUY2 route takes it.
template <PixelFormat Format>
int convertYuy2Route(const ConversionKernels& kernels, const BITMAPINFOHEADER* source,
                     const uint8_t* frame, const BITMAPINFOHEADER* destination, uint8_t* destinationBits,
                     int32_t x, int32_t y)
{
    static_assert(Format != PixelFormat::yuy2);
    if (!source || !frame || source->biWidth < 0 || source->biHeight == INT32_MIN)
        return ICERR_BADFORMAT;
    const int32_t w = source->biWidth;
    const int32_t h = source->biHeight < 0 ? -source->biHeight : source->biHeight;
    CheckedDestination out;
    if (!checkDestination(destination, destinationBits, x, y, w, h, out) || out.format != Format)
        return ICERR_BADFORMAT;
    kernels.yuy2ToRgb[int32_t(Format)](frame, w, h, out);
    return ICERR_OK;
}

constexpr ConversionRoute convertPlanarTo16 = convertPlanarRoute<PixelFormat::rgb555>;
constexpr ConversionRoute convertPlanarTo24 = convertPlanarRoute<PixelFormat::rgb24>;
constexpr ConversionRoute convertPlanarTo32 = convertPlanarRoute<PixelFormat::rgb32>;
constexpr ConversionRoute convertPlanarToYuy2 = convertPlanarRoute<PixelFormat::yuy2>;
constexpr ConversionRoute convertYuy2To16 = convertYuy2Route<PixelFormat::rgb555>;
constexpr ConversionRoute convertYuy2To24 = convertYuy2Route<PixelFormat::rgb24>;
constexpr ConversionRoute convertYuy2To32 = convertYuy2Route<PixelFormat::rgb32>;

// How many entries two tables share: 7 when they hold the same conversions,
// 0 when they have none in common.
inline int sharedConversions(const ConversionKernels& a, const ConversionKernels& b)
{
    int shared = 0;
    for (int i = 0; i < 4; ++i)
        shared += a.planar[i] == b.planar[i];
    for (int i = 0; i < 3; ++i)
        shared += a.yuy2ToRgb[i] == b.yuy2ToRgb[i];
    return shared;
}

} // namespace kv::convert
