/*
 * Converts one packed 4:2:0 frame into a region of an RGB or YUY2 bitmap. Each conversion finds
 * the planes from the source header, has the destination checked against the frame size, and only
 * then takes the output start and row step. conversionUseFastPath then decides whether a packed
 * routine gets the whole frame or the loops here run. The RGB loop works on row pairs and counts
 * output rows back from the frame's last row; the YUY2 loop goes row by row from the top.
 */
#include "convert/planar_reference.h"

#include "convert/colour_tables.h"
#include "convert/conversion_path.h"
#include "convert/destination.h"
#include "convert/planar_fast.h"
#include "convert/planar_layout.h"
#include "convert/reference_lanes.h"
#include "convert/reference_rows.h"

namespace {
// Filled by locatePlanes. The pointers lead into the caller's buffer and own nothing; the
// ptrdiff_t strides make the row offset products at least that wide.
struct PlanarSource {
    const uint8_t* luma;
    const uint8_t* cb;
    const uint8_t* cr;
    int32_t w;
    int32_t h;
    ptrdiff_t lumaStride;
    ptrdiff_t chromaStride;
};

// The frame's planes, or false for a header the decoder never produces
// (negative sizes: rows counted downwards would put the planes before the
// frame).
bool locatePlanes(const BITMAPINFOHEADER* source, const uint8_t* planar, PlanarSource& frame)
{
    // Zero sizes pass this test. Since negative ones do not, the clamping in planarLayout420 never
    // acts here and w and h always agree with the layout.
    if (!source || !planar || source->biWidth < 0 || source->biHeight < 0)
        return false;
    PlanarLayout layout = planarLayout420(source->biWidth, source->biHeight);
    frame = {planar + layout.luma.offset,
             planar + layout.cb.offset,
             planar + layout.cr.offset,
             source->biWidth,
             source->biHeight,
             layout.luma.stride,
             layout.cb.stride};
    return true;
}

template <int BytesPerPixel>
int convertPlanarToRgb(const BITMAPINFOHEADER* source, const uint8_t* planar,
                       const BITMAPINFOHEADER* destination, uint8_t* destinationBits, int32_t x,
                       int32_t y)
{
    PlanarSource frame;
    // The order matters: frame is uninitialised until locatePlanes succeeds, and the short circuit
    // keeps its w and h from being read before that.
    if (!locatePlanes(source, planar, frame) ||
        !rgbDestinationAccepts(destination, destinationBits, 8 * BytesPerPixel, x, y, frame.w,
                               frame.h))
        return ICERR_BADFORMAT;
    OutputRows rows = destinationStart(destination, destinationBits, x, y);

    // On the fast path the packed twin of this depth takes the whole frame.
    if (conversionUseFastPath) {
        if constexpr (BytesPerPixel == 2)
            convertPlanarTo16Fast(frame.luma, frame.cb, frame.cr, frame.w, frame.h,
                                  frame.lumaStride, frame.chromaStride, rows.outputStart,
                                  rows.outputStep);
        else if constexpr (BytesPerPixel == 3)
            convertPlanarTo24Fast(frame.luma, frame.cb, frame.cr, frame.w, frame.h,
                                  frame.lumaStride, frame.chromaStride, rows.outputStart,
                                  rows.outputStep);
        else
            convertPlanarTo32Fast(frame.luma, frame.cb, frame.cr, frame.w, frame.h,
                                  frame.lumaStride, frame.chromaStride, rows.outputStart,
                                  rows.outputStep);
        return ICERR_OK;
    }

    // Row pairs share their chroma row; an odd height ends on a single row.
    // The packed kernels the processor allows take what they can of each
    // pair, widest first, and the looked-up rule the rest.
    const FastLanes lanes = referenceLanes(conversionVectorLevel);
    for (int32_t r = 0; r < frame.h; r += 2) {
        const uint8_t* luma = frame.luma + r * frame.lumaStride;
        const uint8_t* cb = frame.cb + (r / 2) * frame.chromaStride;
        const uint8_t* cr = frame.cr + (r / 2) * frame.chromaStride;
        // outputStart is where the frame's bottom row goes, so row r lies h - 1 - r steps from it:
        // with h = 5, row 0 is four steps away and row 4 is at the start itself.
        uint8_t* out = rows.outputStart + ptrdiff_t(frame.h - 1 - r) * rows.outputStep;
        // With an odd height there is no second luma row to read or write here. The one-row form
        // never touches its null pointers, and the lookups convert the full width from column 0.
        if (r + 1 == frame.h) {
            referencePlanarRows<BytesPerPixel, 1>(luma, nullptr, cb, cr, 0, frame.w, out, nullptr);
            break;
        }
        const uint8_t* luma1 = luma + frame.lumaStride;
        // The next frame row is one step nearer to outputStart, hence the minus.
        uint8_t* out1 = out - rows.outputStep;
        int32_t done = 0;
        // Each kernel resumes at the column the previous one left. At w = 45 with both kernels
        // present, the 16-pixel one stops at 32, the 8-pixel one at 40, and the lookups finish 40
        // to 44. The narrower one first would leave fewer than 16 columns, so the wider would get
        // nothing. Null entries are skipped; if both are null, done stays 0.
        for (const FastKernels* kernels : lanes.widest)
            if (kernels)
                done = planarRgbKernel<BytesPerPixel>(*kernels)(luma, luma1, cb, cr, done, frame.w,
                                                              out, out1);
        // done is even, as this call requires, because the kernels advance from 0 by 8 or 16. When
        // done equals the width, the call writes nothing.
        referencePlanarRows<BytesPerPixel, 2>(luma, luma1, cb, cr, done, frame.w, out, out1);
    }
    return ICERR_OK;
}
} // namespace

// The template argument sets both the pixel size in bytes and the depth demanded of the
// destination, 8 times as many bits: 16 here, 24 and 32 in the next two.
int convertPlanarTo16(const CodecInstance*, const BITMAPINFOHEADER* source,
                      const uint8_t* planar, const BITMAPINFOHEADER* destination,
                      uint8_t* destinationBits, int32_t x, int32_t y)
{
    return convertPlanarToRgb<2>(source, planar, destination, destinationBits, x, y);
}

int convertPlanarTo24(const CodecInstance*, const BITMAPINFOHEADER* source,
                      const uint8_t* planar, const BITMAPINFOHEADER* destination,
                      uint8_t* destinationBits, int32_t x, int32_t y)
{
    return convertPlanarToRgb<3>(source, planar, destination, destinationBits, x, y);
}

int convertPlanarTo32(const CodecInstance*, const BITMAPINFOHEADER* source,
                      const uint8_t* planar, const BITMAPINFOHEADER* destination,
                      uint8_t* destinationBits, int32_t x, int32_t y)
{
    return convertPlanarToRgb<4>(source, planar, destination, destinationBits, x, y);
}

// Only rearranges samples, with no colour arithmetic, so the general loop needs neither the vector
// kernels nor the lookup tables.
int convertPlanarToYuy2(const CodecInstance*, const BITMAPINFOHEADER* source,
                        const uint8_t* planar, const BITMAPINFOHEADER* destination,
                        uint8_t* destinationBits, int32_t x, int32_t y)
{
    PlanarSource frame;
    if (!locatePlanes(source, planar, frame) ||
        !yuy2DestinationAccepts(destination, destinationBits, x, y, frame.w, frame.h))
        return ICERR_BADFORMAT;
    OutputRows rows = yuy2DestinationStart(destination, destinationBits, x, y);

    // On the fast path the packed twin takes the whole frame, top row first.
    if (conversionUseFastPath) {
        convertPlanarToYuy2Fast(frame.luma, frame.cb, frame.cr, frame.w, frame.h,
                                frame.lumaStride, frame.chromaStride, rows.outputStart,
                                rows.outputStep);
        return ICERR_OK;
    }

    const int32_t pairs = frame.w / 2;
    const bool lastSingle = frame.w & 1;
    for (int32_t r = 0; r < frame.h; ++r) {
        const uint8_t* luma = frame.luma + r * frame.lumaStride;
        // Rows r and r + 1 of an even r share r / 2, which repeats each chroma row in two output
        // rows.
        const uint8_t* cb = frame.cb + (r / 2) * frame.chromaStride;
        const uint8_t* cr = frame.cr + (r / 2) * frame.chromaStride;
        uint8_t* out = rows.outputStart + r * rows.outputStep;
        for (int32_t j = 0; j < pairs; ++j, luma += 2, out += 4) {
            out[0] = luma[0];
            out[1] = cb[j];
            out[2] = luma[1];
            out[3] = cr[j];
        }
        // luma and out have moved past the pairs by now, but cb has not, so it is indexed by
        // pairs. At width 5 this takes luma sample 4 and cb[2] into bytes 8 and 9 of the row.
        if (lastSingle) {
            out[0] = luma[0];
            out[1] = cb[pairs];
        }
    }
    return ICERR_OK;
}
