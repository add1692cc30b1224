/*
 * Works out where three tightly packed 4:2:0 planes lie, as offsets, row sizes and strides, and
 * turns those offsets into plane pointers over a caller's buffer.
 */
#include "convert/planar_layout.h"

namespace kv::convert {

PlanarLayout planarLayout420(int32_t w, int32_t h)
{
    if (w < 0)
        w = 0;
    if (h < 0)
        h = 0;
    // Widening before adding 1 keeps the largest int32_t size from overflowing. A 5 x 3 frame gets
    // 3 x 2 chroma: Cb at 15, Cr at 21, 27 bytes in total.
    int32_t chromaWidth = int32_t((int64_t(w) + 1) / 2);
    int32_t chromaRows = int32_t((int64_t(h) + 1) / 2);
    int64_t lumaBytes = int64_t(w) * h;
    int64_t chromaBytes = int64_t(chromaWidth) * chromaRows;
    PlanarLayout layout;
    layout.luma = {0, w, h, w};
    layout.cb = {lumaBytes, chromaWidth, chromaRows, chromaWidth};
    layout.cr = {lumaBytes + chromaBytes, chromaWidth, chromaRows, chromaWidth};
    layout.totalBytes = lumaBytes + 2 * chromaBytes;
    return layout;
}

PlanarImage packedPlanarImage(const uint8_t* planes, int32_t w, int32_t h)
{
    PlanarLayout layout = planarLayout420(w, h);
    return {planes + layout.luma.offset,
            planes + layout.cb.offset,
            planes + layout.cr.offset,
            layout.luma.stride,
            layout.cb.stride,
            w,
            h};
}

} // namespace kv::convert
