#pragma once
// Bitmap comparisons shared by the conversion tests.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"
#include "tests/common/bitmap_header.h"

using Bytes = std::vector<uint8_t>;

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
