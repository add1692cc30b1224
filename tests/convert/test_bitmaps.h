#pragma once
// Bitmap headers and bitmap comparisons shared by the conversion tests.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

using Bytes = std::vector<uint8_t>;

inline BITMAPINFOHEADER header(int32_t width, int32_t height, int bitCount, DWORD compression = BI_RGB,
                               DWORD sizeImage = 0)
{
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = WORD(bitCount);
    h.biCompression = compression;
    h.biSizeImage = sizeImage;
    return h;
}

// Compares a converted bitmap with the expected one and names the first
// differing pixel by its inputs (inputsAt(pixel index) describes them).
template <typename Inputs>
void expectSamePixels(const Bytes& got, const Bytes& want, int bytesPerPixel, Inputs inputsAt,
                      const std::string& what)
{
    if (got == want)
        return;
    if (got.size() != want.size()) {
        ADD_FAILURE() << what << ": " << got.size() << " bytes, want " << want.size();
        return;
    }
    size_t first = 0;
    while (got[first] == want[first])
        ++first;
    ADD_FAILURE() << what << ": pixel " << first / bytesPerPixel << " ("
                  << inputsAt(first / bytesPerPixel) << ") byte " << first % bytesPerPixel << " is "
                  << int(got[first]) << ", want " << int(want[first]);
}
