#pragma once
// Frames that take every (Y, Cb, Cr) through the conversions over 256 frames,
// mixing many chroma pairs in each packed step. Frame f of a YUY2 sweep holds,
// in group j of row r, the lumas 2j and 2j + 1 with Cb = f + 5j and
// Cr = r + 3j (mod 256); a planar sweep has, in frame f, row pair k, chroma
// pair j, Cb = f + 5j and Cr = k + 3j, with the upper row's lumas running 0 to
// 255 from the left and the lower row's 255 down to 0.

#include <cstddef>
#include <cstdint>
#include <string>

inline void fillYuy2Sweep(uint8_t* frame, int w, int h, int f)
{
    for (int r = 0; r < h; ++r)
        for (int j = 0; j < w / 2; ++j) {
            uint8_t* group = &frame[size_t(r) * 2 * w + size_t(j) * 4];
            group[0] = uint8_t(2 * j);
            group[1] = uint8_t(f + 5 * j);
            group[2] = uint8_t(2 * j + 1);
            group[3] = uint8_t(r + 3 * j);
        }
}

inline void fillLumaSweep(uint8_t* luma, int w, int h)
{
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            luma[size_t(r) * w + c] = uint8_t(r & 1 ? 255 - c : c);
}

inline void fillChromaSweep(uint8_t* cb, uint8_t* cr, int chromaWidth, int chromaRows, int f)
{
    for (int k = 0; k < chromaRows; ++k)
        for (int j = 0; j < chromaWidth; ++j) {
            cb[size_t(k) * chromaWidth + j] = uint8_t(f + 5 * j);
            cr[size_t(k) * chromaWidth + j] = uint8_t(k + 3 * j);
        }
}

inline std::string describeInputs(int y, int cb, int cr)
{
    return "Y " + std::to_string(y) + " Cb " + std::to_string(cb) + " Cr " + std::to_string(cr);
}
