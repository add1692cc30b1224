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
    // The same packed to B G R: in each 64-bit lane the second pixel moved
    // down next to the first, and the six bytes of each lane stored as
    // eight, the next store covering the other two.
    static void storePixels24Wide(uint8_t* p, Lanes blueGreen, Lanes red)
    {
        const __m128i first = _mm_set_epi32(0, -1, 0, -1);
        __m128i halves[2] = {_mm_unpacklo_epi16(blueGreen, red),
                             _mm_unpackhi_epi16(blueGreen, red)};
        for (int h = 0; h < 2; ++h) {
            __m128i pairs = _mm_or_si128(_mm_and_si128(halves[h], first),
                                         _mm_slli_epi64(_mm_srli_epi64(halves[h], 32), 24));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 12 * h), pairs);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 12 * h + 6),
                             _mm_unpackhi_epi64(pairs, pairs));
        }
    }
};

constexpr FastKernels kernels = referenceKernelsOf<Sse2>();
} // namespace

const FastKernels* const sse2ReferenceKernels = &kernels;

#else

const FastKernels* const sse2ReferenceKernels = nullptr;

#endif
