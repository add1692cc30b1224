// An independent model of the codec's reference colour rule and bitmap
// placement, written from the formulas, for checking what a real host gets.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace model {

inline int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

struct Rgb {
    int r, g, b;
};

// Table entries are integer quotients truncated towards zero.
inline Rgb referencePixel(int y, int cb, int cr)
{
    int l = y * 11644 / 10000;
    int r = l + (cr * 15938 - 2221300) / 10000;
    int b = l + (cb * 20238 - 2771300) / 10000;
    r = r > 255 ? 255 : r;
    b = b > 255 ? 255 : b;
    r = r < 0 ? 0 : r;
    b = b < 0 ? 0 : b;
    int g = (y * 19837 - 311710) / 10000 - r * 5094 / 10000 - b * 1942 / 10000;
    return {r, clamp255(g), b};
}

// The fast path's fixed-point rule, per value: luma below 16 taken as 16,
// BT.601 gains times 64, a saturating 16-bit blue sum.
inline Rgb fastPixel(int y, int cb, int cr)
{
    int u = cb - 128, v = cr - 128;
    int tr = 102 * v, tb = 129 * u, tg = 25 * u + 52 * v;
    int l = 74 * (y > 16 ? y - 16 : 0);
    int blue = l + tb > 32767 ? 32767 : l + tb;
    return {clamp255((l + tr) >> 6), clamp255((l - tg) >> 6), clamp255(blue >> 6)};
}

// Which rule the codec uses: the fast one whenever the processor reports MMX.
inline bool fastPath = false;

inline Rgb codecPixel(int y, int cb, int cr)
{
    return fastPath ? fastPixel(y, cb, cr) : referencePixel(y, cb, cr);
}

inline void storePixel(uint8_t* at, int bitCount, Rgb c)
{
    if (bitCount == 16) {
        unsigned word = ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3);
        at[0] = uint8_t(word);
        at[1] = uint8_t(word >> 8);
        return;
    }
    at[0] = uint8_t(c.b);
    at[1] = uint8_t(c.g);
    at[2] = uint8_t(c.r);
    if (bitCount == 32)
        at[3] = 0;
}

inline int stride(int width, int bitCount) { return ((width * bitCount / 8) + 3) & ~3; }

// Where source row r of an h-row image starts in a bitmap of bmpHeight rows
// (negative: top-down) at destination x, y (offsets below 0 count as 0): RGB
// images stand upright, YUY2 bitmaps are top-down.
inline uint8_t* rowStart(uint8_t* bits, int r, int h, int bmpWidth, int bmpHeight, int bitCount,
                         bool yuy2Out, int x, int y)
{
    int rows = std::abs(bmpHeight);
    int s = yuy2Out ? stride(bmpWidth, 16) : stride(bmpWidth, bitCount);
    int bytesPerPixel = yuy2Out ? 2 : bitCount / 8;
    x = x > 0 ? x : 0;
    y = y > 0 ? y : 0;
    int memoryRow;
    if (yuy2Out) {
        memoryRow = y + r;
    } else {
        int imageRow = (rows - 1 - y) - (h - 1 - r);
        memoryRow = bmpHeight < 0 ? imageRow : rows - 1 - imageRow;
    }
    return bits + memoryRow * s + x * bytesPerPixel;
}

// The destination after a w x h YUY2 frame lands in a bitmap of
// bmpWidth x bmpHeight (negative: top-down) at destination x, y, starting
// from `before`. RGB images stand upright; YUY2 bitmaps are top-down.
inline std::vector<uint8_t> expectedFromYuy2(const std::vector<uint8_t>& before, const uint8_t* frame,
                                             int w, int h, int bmpWidth, int bmpHeight, int bitCount,
                                             bool yuy2Out, int x, int y)
{
    std::vector<uint8_t> out = before;
    int bytesPerPixel = yuy2Out ? 2 : bitCount / 8;
    for (int r = 0; r < h; ++r) {
        uint8_t* line = rowStart(out.data(), r, h, bmpWidth, bmpHeight, bitCount, yuy2Out, x, y);
        const uint8_t* src = frame + r * 2 * w;
        for (int j = 0; j < w / 2; ++j) {
            const uint8_t* g = src + 4 * j;
            if (yuy2Out) {
                for (int k = 0; k < 4; ++k)
                    line[4 * j + k] = g[k];
                continue;
            }
            storePixel(line + 2 * j * bytesPerPixel, bitCount, codecPixel(g[0], g[1], g[3]));
            storePixel(line + (2 * j + 1) * bytesPerPixel, bitCount, codecPixel(g[2], g[1], g[3]));
        }
    }
    return out;
}

} // namespace model

namespace model {

// The destination after a decoded w x h 4:2:0 frame (planes packed: Y, then
// Cb and Cr of ceil(w/2) x ceil(h/2)) lands in the bitmap, as above. Every
// pixel is converted, an odd last column or row with the chroma sample that
// covers it; in YUY2 output an odd last pixel keeps only its Y and Cb bytes.
inline std::vector<uint8_t> expectedFromPlanes(const std::vector<uint8_t>& before, const uint8_t* planes,
                                               int w, int h, int bmpWidth, int bmpHeight, int bitCount,
                                               bool yuy2Out, int x, int y)
{
    int cw = (w + 1) / 2, ch = (h + 1) / 2;
    const uint8_t* luma = planes;
    const uint8_t* cb = planes + w * h;
    const uint8_t* cr = cb + cw * ch;
    std::vector<uint8_t> out = before;
    int bytesPerPixel = yuy2Out ? 2 : bitCount / 8;
    for (int r = 0; r < h; ++r) {
        uint8_t* line = rowStart(out.data(), r, h, bmpWidth, bmpHeight, bitCount, yuy2Out, x, y);
        for (int c = 0; c < w; ++c) {
            int yv = luma[r * w + c], cbv = cb[(r / 2) * cw + c / 2], crv = cr[(r / 2) * cw + c / 2];
            if (yuy2Out) {
                line[2 * c] = uint8_t(yv);
                line[2 * c + 1] = uint8_t((c & 1) ? crv : cbv);
            } else {
                storePixel(line + c * bytesPerPixel, bitCount, codecPixel(yv, cbv, crv));
            }
        }
    }
    return out;
}

} // namespace model
