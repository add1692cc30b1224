// The packed reference kernels on 128-bit lanes (SSE2): eight pixels per
// step, one 16-bit lane each. Built with the SSE2 option on 32-bit x86 and
// called only when the processor check allows it.
#include "convert/reference_lanes.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include "convert/reference_lanes_body.h"

namespace {
struct Sse2 {
    using Lanes = __m128i;
    static constexpr int width = 8;

    static Lanes set1(int16_t v) { return _mm_set1_epi16(v); }
    static Lanes add(Lanes a, Lanes b) { return _mm_add_epi16(a, b); }
    static Lanes sub(Lanes a, Lanes b) { return _mm_sub_epi16(a, b); }
    static Lanes mulhi(Lanes a, Lanes b) { return _mm_mulhi_epi16(a, b); }
    static Lanes cmpgt(Lanes a, Lanes b) { return _mm_cmpgt_epi16(a, b); }
    static Lanes min(Lanes a, Lanes b) { return _mm_min_epi16(a, b); }
    static Lanes max(Lanes a, Lanes b) { return _mm_max_epi16(a, b); }
    static Lanes andBits(Lanes a, Lanes b) { return _mm_and_si128(a, b); }
    static Lanes orBits(Lanes a, Lanes b) { return _mm_or_si128(a, b); }
    template <int N>
    static Lanes shiftLeft(Lanes a)
    {
        return _mm_slli_epi16(a, N);
    }
    template <int N>
    static Lanes shiftRight(Lanes a)
    {
        return _mm_srli_epi16(a, N);
    }

    // Eight bytes, widened.
    static Lanes loadBytes(const uint8_t* p)
    {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                 _mm_setzero_si128());
    }
    // Four chroma bytes, each widened into the two lanes of its pair.
    static Lanes loadChromaPairs(const uint8_t* p)
    {
        int32_t four;
        std::memcpy(&four, p, 4);
        __m128i c = _mm_cvtsi32_si128(four);
        return _mm_unpacklo_epi8(_mm_unpacklo_epi8(c, c), _mm_setzero_si128());
    }
    static Lanes loadWords(const uint8_t* p)
    {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    // The even lanes, or the odd ones, copied into both lanes of their pair.
    static Lanes evenToPairs(Lanes v)
    {
        __m128i even = _mm_and_si128(v, _mm_set1_epi32(0xFFFF));
        return _mm_or_si128(even, _mm_slli_epi32(even, 16));
    }
    static Lanes oddToPairs(Lanes v)
    {
        __m128i odd = _mm_srli_epi32(v, 16);
        return _mm_or_si128(odd, _mm_slli_epi32(odd, 16));
    }
    static void storeWords(uint8_t* p, Lanes v)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
    // Pixels B G R 0 from lanes of B | G << 8 and of R.
    static void storePixels32(uint8_t* p, Lanes blueGreen, Lanes red)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi16(blueGreen, red));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_unpackhi_epi16(blueGreen, red));
    }
    // The same packed to B G R, each pixel's four bytes written in turn so
    // that the next one overwrites the zero.
    static void storePixels24Wide(uint8_t* p, Lanes blueGreen, Lanes red)
    {
        __m128i halves[2] = {_mm_unpacklo_epi16(blueGreen, red),
                             _mm_unpackhi_epi16(blueGreen, red)};
        for (int h = 0; h < 2; ++h)
            for (int i = 0; i < 4; ++i) {
                int32_t pixel = _mm_cvtsi128_si32(halves[h]);
                std::memcpy(p + 12 * h + 3 * i, &pixel, 4);
                halves[h] = _mm_srli_si128(halves[h], 4);
            }
    }
};

constexpr FastKernels kernels = referenceKernelsOf<Sse2>();
} // namespace

const FastKernels* const sse2ReferenceKernels = &kernels;

#else

const FastKernels* const sse2ReferenceKernels = nullptr;

#endif
