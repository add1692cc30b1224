/*
 * Draws a synthetic scene in RGB, has TurboJPEG code it as 4:2:0, and decodes JPEG frames back
 * into RGB or into planes that can be interleaved as YUY2. Every picture travels as a plain byte
 * vector without its dimensions, so the caller must pass the same size at each step. Failures in
 * coding or decoding come back as an empty vector, not as an error code. The remaining functions
 * fill in bitmap headers for such data.
 */
#include "bench_frames.h"

#include <turbojpeg.h>

#include <stdlib.h>

#include "convert/planar_layout.h"
#include "tests/common/bitmap_header.h"
#include "tests/common/xorshift.h"

using namespace kv::convert;

namespace {
// Noise can push a channel past either end: 254 + 10 = 264 becomes 255 here, where the bare cast
// would wrap it to 8.
uint8_t clampByte(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }
} // namespace

std::string sizeName(FrameSize size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

Bytes syntheticPicture(FrameSize size, uint32_t noiseSeed)
{
    const int32_t w = size.width, h = size.height;
    Bytes rgb(size_t(w) * size_t(h) * 3);
    // Small, fixed generator: the pictures are the same on every run.
    XorShift32 noise{noiseSeed};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Smooth areas: three crossing gradients.
            int32_t r = x * 255 / w;
            int32_t g = y * 255 / h;
            int32_t b = 255 - (x + y) * 255 / (w + h);
            // Hard edges: a checkerboard in the upper right quarter, a bright
            // band across the middle, thin bars at the bottom and a diagonal.
            if (x > w / 2 && y < h / 4 && ((x / 12 + y / 12) & 1)) {
                // Tiles are 12 pixels wide, so every second tile edge falls inside an 8 x 8 JPEG
                // block instead of on its border.
                r = 255 - r;
                g = 30;
                b = 230;
            }
            if (y > h / 2 - 6 && y < h / 2 + 6)
                r = g = b = 240;
            if (y > h * 3 / 4 && (x % 8) < 2)
                r = g = b = 16;
            // Later shapes overwrite earlier ones, so this diagonal, five pixels wide (x - y from
            // -2 to 2), cuts through the band and the bars.
            if (x - y > -3 && x - y < 3)
                r = g = b = 0;
            // Sensor-like noise everywhere.
            int32_t n = noise.in(-10, 10);
            uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
            p[0] = clampByte(r + n);
            p[1] = clampByte(g + n);
            // Blue has its own draw while red and green share one. An added, dropped or reordered
            // draw changes the noise from that point on.
            p[2] = clampByte(b + noise.in(-6, 6));
        }
    return rgb;
}

Bytes encodeJpeg420(FrameSize size, int quality, bool ownTables, uint32_t noiseSeed)
{
    return encodeRgbJpeg420(syntheticPicture(size, noiseSeed), size, quality, ownTables);
}

Bytes encodeRgbJpeg420(const Bytes& rgb, FrameSize size, int quality, bool ownTables)
{
    // TurboJPEG gets only a pointer and the dimensions, so the length has to be checked here: 640
    // x 480 needs 921600 bytes.
    if (rgb.size() != size_t(size.width) * size_t(size.height) * 3)
        return {};
    tjhandle handle = tjInitCompress();
    if (!handle)
        return {};
    // A null pointer with size 0 makes TurboJPEG allocate the output itself, which is why tjFree
    // releases it below.
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    Bytes jpeg;
    // TurboJPEG's switch for optimised coding is this variable, read at
    // every compression.
    if (ownTables)
        setenv("TJ_OPTIMIZE", "1", 1);
    if (tjCompress2(handle, rgb.data(), size.width, 0, size.height, TJPF_RGB, &out, &outSize, TJSAMP_420,
                    quality, 0) == 0)
        jpeg.assign(out, out + outSize);
    // The variable belongs to the whole process; left set, it would give later frames their own
    // tables too.
    if (ownTables)
        unsetenv("TJ_OPTIMIZE");
    tjFree(out);
    tjDestroy(handle);
    return jpeg;
}

Bytes decodeToRgb(const Bytes& jpeg, FrameSize size)
{
    // An empty vector is what a failed encode returns, so that failure passes straight through.
    if (jpeg.empty())
        return {};
    Bytes rgb(size_t(size.width) * size_t(size.height) * 3);
    tjhandle handle = tjInitDecompress();
    if (!handle)
        return {};
    int result = tjDecompress2(handle, jpeg.data(), (unsigned long)jpeg.size(), rgb.data(), size.width,
                               0, size.height, TJPF_RGB, TJFLAG_ACCURATEDCT);
    tjDestroy(handle);
    if (result != 0)
        return {};
    return rgb;
}

Bytes decodePlanesAccurate(const Bytes& jpeg, FrameSize size)
{
    PlanarLayout layout = planarLayout420(size.width, size.height);
    Bytes planes(size_t(layout.totalBytes));
    // All three pointers lead into one buffer, which must not be resized while they are in use.
    unsigned char* pointers[3] = {planes.data() + layout.luma.offset, planes.data() + layout.cb.offset,
                                  planes.data() + layout.cr.offset};
    int strides[3] = {layout.luma.stride, layout.cb.stride, layout.cr.stride};
    tjhandle handle = tjInitDecompress();
    if (!handle)
        return {};
    // An empty frame is not caught earlier; TurboJPEG rejects the zero length and the result is
    // empty.
    int result = tjDecompressToYUVPlanes(handle, jpeg.data(), (unsigned long)jpeg.size(), pointers,
                                         size.width, strides, size.height, TJFLAG_ACCURATEDCT);
    tjDestroy(handle);
    if (result != 0)
        return {};
    return planes;
}

Bytes yuy2FromPlanes(const Bytes& planes, FrameSize size)
{
    PlanarLayout layout = planarLayout420(size.width, size.height);
    // The width must be even: each row is written as width / 2 groups of four bytes, 320 groups or
    // 1280 bytes at width 640.
    Bytes yuy2(size_t(size.width) * size_t(size.height) * 2);
    uint8_t* out = yuy2.data();
    for (int32_t r = 0; r < size.height; ++r) {
        const uint8_t* y = planes.data() + layout.luma.offset + r * layout.luma.stride;
        // Rows 6 and 7 both read chroma row 3.
        const uint8_t* cb = planes.data() + layout.cb.offset + (r / 2) * layout.cb.stride;
        const uint8_t* cr = planes.data() + layout.cr.offset + (r / 2) * layout.cr.stride;
        for (int32_t j = 0; j < size.width / 2; ++j) {
            *out++ = y[2 * j];
            *out++ = cb[j];
            *out++ = y[2 * j + 1];
            *out++ = cr[j];
        }
    }
    return yuy2;
}

BITMAPINFOHEADER jpegSourceHeader(FrameSize size, uint32_t bytes)
{
    return bitmapHeader(size.width, size.height, 16, mmioFOURCC('J', 'P', 'G', ' '), bytes);
}

BITMAPINFOHEADER yuy2SourceHeader(FrameSize size)
{
    return bitmapHeader(size.width, size.height, 16, mmioFOURCC('Y', 'U', 'Y', '2'),
                        uint32_t(size.width) * uint32_t(size.height) * 2);
}

BITMAPINFOHEADER rgbHeader(FrameSize size, int32_t bitCount)
{
    // Rounds each row up to a multiple of four bytes, as BI_RGB bitmaps require: 5 pixels at 24
    // bits take 15 bytes, stored as 16.
    uint32_t stride = ((uint32_t(size.width) * uint32_t(bitCount) / 8) + 3) & ~3u;
    return bitmapHeader(size.width, size.height, WORD(bitCount), BI_RGB, stride * uint32_t(size.height));
}

BITMAPINFOHEADER yuy2BitmapHeader(FrameSize size) { return yuy2SourceHeader(size); }
