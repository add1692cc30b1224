/*
 * Checks a YUY2 source header and its RGB destination, then writes the frame into the bitmap at
 * (x, y). The three entry points hand their pixel size to one template, which validates first,
 * asks destinationStart for the output position and row step, and then either gives the whole
 * frame to the matching fast routine or runs its own row loop.
 */
#include "convert/yuy2_reference.h"

#include "convert/colour_tables.h"
#include "convert/conversion_path.h"
#include "convert/destination.h"
#include "convert/reference_lanes.h"
#include "convert/reference_rows.h"
#include "convert/yuy2_fast.h"

namespace {
template <int BytesPerPixel>
int convertYuy2(const BITMAPINFOHEADER* source, const uint8_t* sourceBits,
                const BITMAPINFOHEADER* destination, uint8_t* destinationBits, int32_t x,
                int32_t y)
{
    // INT32_MIN is refused because its negation does not fit in int32_t, and a negative height is
    // negated just below.
    if (!source || !sourceBits || source->biWidth < 0 || source->biHeight == INT32_MIN)
        return ICERR_BADFORMAT;
    int32_t w = source->biWidth;
    int32_t h = source->biHeight < 0 ? -source->biHeight : source->biHeight;
    // This has to pass before destinationStart runs or a pixel is written. The bit depth expected
    // is 8 x BytesPerPixel, so 16, 24 or 32.
    if (!rgbDestinationAccepts(destination, destinationBits, 8 * BytesPerPixel, x, y, w, h))
        return ICERR_BADFORMAT;
    OutputRows rows = destinationStart(destination, destinationBits, x, y);

    // On the fast path the packed twin of this depth takes the whole frame.
    if (conversionUseFastPath) {
        if constexpr (BytesPerPixel == 2)
            convertYuy2To16Fast(sourceBits, w, h, rows.outputStart, rows.outputStep);
        else if constexpr (BytesPerPixel == 3)
            convertYuy2To24Fast(sourceBits, w, h, rows.outputStart, rows.outputStep);
        else
            convertYuy2To32Fast(sourceBits, w, h, rows.outputStart, rows.outputStep);
        return ICERR_OK;
    }

    // The stride counts the full width even when it is odd: w = 5 gives rows 10 bytes apart but
    // pairs = 2, so 8 bytes of each row are converted.
    const ptrdiff_t sourceStride = 2 * ptrdiff_t(w);
    const int32_t pairs = w / 2;
    // The packed kernels the processor allows take what they can of each
    // row, widest first, and the looked-up rule the rest.
    const FastLanes lanes = referenceLanes(conversionVectorLevel);
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* in = sourceBits + r * sourceStride;
        uint8_t* out = rows.outputStart + ptrdiff_t(h - 1 - r) * rows.outputStep;
        int32_t done = 0;
        for (const FastKernels* kernels : lanes.widest)
            if (kernels)
                done = yuy2RgbKernel<BytesPerPixel>(*kernels)(in, done, 2 * pairs, out);
        // done counts pixels while this row routine counts pairs, hence the halving. The kernels
        // were given 2 x pairs as their width, so an odd last column lies outside their range too.
        referenceYuy2Row<BytesPerPixel>(in, done / 2, pairs, out);
    }
    return ICERR_OK;
}
} // namespace

int convertYuy2To16(const CodecInstance*, const BITMAPINFOHEADER* source,
                    const uint8_t* sourceBits, const BITMAPINFOHEADER* destination,
                    uint8_t* destinationBits, int32_t x, int32_t y)
{
    return convertYuy2<2>(source, sourceBits, destination, destinationBits, x, y);
}

int convertYuy2To24(const CodecInstance*, const BITMAPINFOHEADER* source,
                    const uint8_t* sourceBits, const BITMAPINFOHEADER* destination,
                    uint8_t* destinationBits, int32_t x, int32_t y)
{
    return convertYuy2<3>(source, sourceBits, destination, destinationBits, x, y);
}

int convertYuy2To32(const CodecInstance*, const BITMAPINFOHEADER* source,
                    const uint8_t* sourceBits, const BITMAPINFOHEADER* destination,
                    uint8_t* destinationBits, int32_t x, int32_t y)
{
    return convertYuy2<4>(source, sourceBits, destination, destinationBits, x, y);
}
