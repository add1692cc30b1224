#pragma once
// Eight rows of 16-bit lanes in 128-bit registers, as the packed inverse DCTs
// leave them: turned from columns into rows, and stored as bytes through a
// block's row pointers. Included by each file that compiles them for its own
// instruction set.
#include <cstdint>
#include <emmintrin.h>

#include "jpeg/idct_lanes.h"

namespace {

// 8 x 8 transpose of 16-bit values: r[i] lane j becomes r[j] lane i.
inline void transpose8x8(__m128i r[8]) { transposeBlock<Lanes128>(r); }

// Rows of samples already within 0 to 255 as bytes, one row per pointer.
inline void storeSampleRows(const __m128i rows[8], uint8_t* const* rowPointers)
{
#pragma GCC unroll 4
    for (int y = 0; y < 8; y += 2) {
        const __m128i bytes = _mm_packus_epi16(rows[y], rows[y + 1]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rowPointers[y]), bytes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rowPointers[y + 1]), _mm_srli_si128(bytes, 8));
    }
}

}  // namespace
