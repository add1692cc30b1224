#pragma once
// A plain model of the conversions, written from the formulas and not from
// the codec's tables or addressing code: the oracle of the conversion and
// frame tests, and of what a real host gets (the Windows test programs).

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace model {

struct Colour {
    int red, green, blue;
    bool operator==(const Colour&) const = default;
};

inline int clampByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The pixel rule with every table entry computed on the spot (C++ integer
// division truncates towards zero, as the tables are defined).
inline Colour pixel(int y, int cb, int cr)
{
    int luma = y * 11644 / 10000;
    int red = clampByte(luma + (cr * 15938 - 2221300) / 10000);
    int blue = clampByte(luma + (cb * 20238 - 2771300) / 10000);
    int green = (y * 19837 - 311710) / 10000 - red * 5094 / 10000 - blue * 1942 / 10000;
    return {red, clampByte(green), blue};
}

// The fast path's fixed-point rule, written from its per-value definition:
// the divisions by 64 round down, the blue sum saturates at 16 bits.
inline int floorDiv(int v, int d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }
inline int clamp16(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

struct FastSums {
    int red, green, blue; // before the division by 64
};

inline FastSums fastSums(int y, int cb, int cr)
{
    int u = cb - 128, v = cr - 128;
    int luma = 74 * (y > 16 ? y - 16 : 0);
    return {luma + 102 * v, luma - clamp16(25 * u + 52 * v), clamp16(luma + 129 * u)};
}

inline Colour fastPixel(int y, int cb, int cr)
{
    FastSums s = fastSums(y, cb, cr);
    return {clampByte(floorDiv(s.red, 64)), clampByte(floorDiv(s.green, 64)),
            clampByte(floorDiv(s.blue, 64))};
}

// The fast 16-bit word as the packed code forms it: each field the sum
// divided by 512, saturated to a byte, then limited to 31.
inline int fastWord555(int y, int cb, int cr)
{
    FastSums s = fastSums(y, cb, cr);
    auto field = [](int sum) {
        int v = clampByte(floorDiv(sum, 512));
        return v > 31 ? 31 : v;
    };
    return (field(s.red) << 10) | (field(s.green) << 5) | field(s.blue);
}

// Which pixel rule a conversion follows: the tables' or the fast path's.
enum class Rule { reference, fast };

inline Colour pixel(Rule rule, int y, int cb, int cr)
{
    return rule == Rule::fast ? fastPixel(y, cb, cr) : pixel(y, cb, cr);
}

inline void storePixel(uint8_t* out, int bytesPerPixel, Colour c)
{
    if (bytesPerPixel == 2) {
        int word = ((c.red >> 3) << 10) | ((c.green >> 3) << 5) | (c.blue >> 3);
        out[0] = uint8_t(word & 0xFF);
        out[1] = uint8_t(word >> 8);
        return;
    }
    out[0] = uint8_t(c.blue);
    out[1] = uint8_t(c.green);
    out[2] = uint8_t(c.red);
    if (bytesPerPixel == 4)
        out[3] = 0;
}

// A destination bitmap's geometry as the model sees it.
struct Bitmap {
    int width;
    int height;        // signed: negative for top-down
    int bytesPerPixel; // 2 for YUY2
    int stride() const { return (width * bytesPerPixel + 3) / 4 * 4; }
    int rows() const { return std::abs(height); }
    size_t size() const { return size_t(stride()) * size_t(rows()); }
};

// Byte offset of pixel (column c, row r from the frame's top) of a w x h
// frame placed at (x, y) in an RGB bitmap: x moves it right, y up.
inline size_t rgbOffset(const Bitmap& b, int x, int y, int h, int c, int r)
{
    int left = x > 0 ? x : 0, up = y > 0 ? y : 0;
    int rowsFromBottom = up + (h - 1 - r);
    int memoryRow = b.height > 0 ? rowsFromBottom : b.rows() - 1 - rowsFromBottom;
    return size_t(memoryRow) * b.stride() + size_t(left + c) * b.bytesPerPixel;
}

// The same in a YUY2 bitmap: top-down always, y moves the frame down.
inline size_t yuy2Offset(const Bitmap& b, int x, int y, int c, int r)
{
    int left = x > 0 ? x : 0, down = y > 0 ? y : 0;
    return size_t(down + r) * b.stride() + size_t(left + c) * 2;
}

// Applies a w x h packed YUY2 frame (rows 2w bytes apart) to `bitmap`.
// The last pixel of an odd-width row has no pair and is left alone.
inline void yuy2ToRgb(const uint8_t* frame, int w, int h, const Bitmap& b, int x, int y,
                      std::vector<uint8_t>& bitmap, Rule rule = Rule::reference)
{
    for (int r = 0; r < h; ++r)
        for (int c = 0; c + 1 < w; c += 2) {
            const uint8_t* group = frame + size_t(r) * 2 * w + size_t(c) * 2;
            storePixel(&bitmap[rgbOffset(b, x, y, h, c, r)], b.bytesPerPixel,
                       pixel(rule, group[0], group[1], group[3]));
            storePixel(&bitmap[rgbOffset(b, x, y, h, c + 1, r)], b.bytesPerPixel,
                       pixel(rule, group[2], group[1], group[3]));
        }
}

// A planar 4:2:0 frame as three separate planes; chroma is ceil(w/2) x ceil(h/2).
struct Planar {
    int w, h;
    std::vector<uint8_t> luma, cb, cr;
    int chromaWidth() const { return (w + 1) / 2; }
    uint8_t lumaAt(int c, int r) const { return luma[size_t(r) * w + c]; }
    uint8_t cbAt(int c, int r) const { return cb[size_t(r / 2) * chromaWidth() + c / 2]; }
    uint8_t crAt(int c, int r) const { return cr[size_t(r / 2) * chromaWidth() + c / 2]; }
    // The decoder's packing: Y, then Cb, then Cr, no gaps.
    std::vector<uint8_t> packed() const
    {
        std::vector<uint8_t> all(luma);
        all.insert(all.end(), cb.begin(), cb.end());
        all.insert(all.end(), cr.begin(), cr.end());
        return all;
    }
};

inline void planarToRgb(const Planar& f, const Bitmap& b, int x, int y, std::vector<uint8_t>& bitmap,
                        Rule rule = Rule::reference)
{
    for (int r = 0; r < f.h; ++r)
        for (int c = 0; c < f.w; ++c)
            storePixel(&bitmap[rgbOffset(b, x, y, f.h, c, r)], b.bytesPerPixel,
                       pixel(rule, f.lumaAt(c, r), f.cbAt(c, r), f.crAt(c, r)));
}

// YUY2: each pixel is its luma byte followed by Cb (even columns) or Cr (odd
// columns) of its block; an odd-width row's last pixel thus ends on Cb.
inline void planarToYuy2(const Planar& f, const Bitmap& b, int x, int y, std::vector<uint8_t>& bitmap)
{
    for (int r = 0; r < f.h; ++r)
        for (int c = 0; c < f.w; ++c) {
            uint8_t* out = &bitmap[yuy2Offset(b, x, y, c, r)];
            out[0] = f.lumaAt(c, r);
            out[1] = (c & 1) ? f.crAt(c, r) : f.cbAt(c, r);
        }
}

// What a host sees: bitmaps described by width, signed height and bit count,
// in the rule the codec chose at open.

// Which rule the codec uses: the fast one whenever the processor reports MMX.
inline bool fastPath = false;

inline Rule codecRule() { return fastPath ? Rule::fast : Rule::reference; }

inline int stride(int width, int bitCount) { return Bitmap{width, 1, bitCount / 8}.stride(); }

// The destination after a w x h YUY2 frame lands in a bitmap of
// bmpWidth x bmpHeight (negative: top-down) at destination x, y, starting
// from `before`. RGB images stand upright; YUY2 bitmaps are top-down.
inline std::vector<uint8_t> expectedFromYuy2(const std::vector<uint8_t>& before, const uint8_t* frame,
                                             int w, int h, int bmpWidth, int bmpHeight, int bitCount,
                                             bool yuy2Out, int x, int y)
{
    std::vector<uint8_t> out = before;
    const Bitmap b{bmpWidth, bmpHeight, yuy2Out ? 2 : bitCount / 8};
    if (!yuy2Out) {
        yuy2ToRgb(frame, w, h, b, x, y, out, codecRule());
        return out;
    }
    for (int r = 0; r < h; ++r)
        for (int c = 0; c + 1 < w; c += 2)
            for (int k = 0; k < 4; ++k)
                out[yuy2Offset(b, x, y, c, r) + k] = frame[size_t(r) * 2 * w + size_t(c) * 2 + k];
    return out;
}

// The destination after a decoded w x h 4:2:0 frame (planes packed: Y, then
// Cb and Cr of ceil(w/2) x ceil(h/2)) lands in the bitmap, as above. Every
// pixel is converted, an odd last column or row with the chroma sample that
// covers it; in YUY2 output an odd last pixel keeps only its Y and Cb bytes.
inline std::vector<uint8_t> expectedFromPlanes(const std::vector<uint8_t>& before, const uint8_t* planes,
                                               int w, int h, int bmpWidth, int bmpHeight, int bitCount,
                                               bool yuy2Out, int x, int y)
{
    const size_t lumaBytes = size_t(w) * h, chromaBytes = size_t((w + 1) / 2) * ((h + 1) / 2);
    Planar f{w,
             h,
             {planes, planes + lumaBytes},
             {planes + lumaBytes, planes + lumaBytes + chromaBytes},
             {planes + lumaBytes + chromaBytes, planes + lumaBytes + 2 * chromaBytes}};
    std::vector<uint8_t> out = before;
    const Bitmap b{bmpWidth, bmpHeight, yuy2Out ? 2 : bitCount / 8};
    if (yuy2Out)
        planarToYuy2(f, b, x, y, out);
    else
        planarToRgb(f, b, x, y, out, codecRule());
    return out;
}

} // namespace model
