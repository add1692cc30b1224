// The packed reference kernels on 256-bit lanes (AVX2): sixteen pixels per
// step, one 16-bit lane each. Built with the AVX2 option and called only
// when the processor check reports AVX2.
#include "convert/reference_lanes.h"

#if defined(__AVX2__)

#include <immintrin.h>

#include "convert/reference_lanes_body.h"

namespace {
struct Avx2 {
    using Lanes = __m256i;
    static constexpr int width = 16;

    static Lanes set1(int16_t v) { return _mm256_set1_epi16(v); }
    static Lanes add(Lanes a, Lanes b) { return _mm256_add_epi16(a, b); }
    static Lanes sub(Lanes a, Lanes b) { return _mm256_sub_epi16(a, b); }
    static Lanes mulhi(Lanes a, Lanes b) { return _mm256_mulhi_epi16(a, b); }
    static Lanes cmpgt(Lanes a, Lanes b) { return _mm256_cmpgt_epi16(a, b); }
    static Lanes min(Lanes a, Lanes b) { return _mm256_min_epi16(a, b); }
    static Lanes max(Lanes a, Lanes b) { return _mm256_max_epi16(a, b); }
    static Lanes andBits(Lanes a, Lanes b) { return _mm256_and_si256(a, b); }
    static Lanes orBits(Lanes a, Lanes b) { return _mm256_or_si256(a, b); }
    template <int N>
    static Lanes shiftLeft(Lanes a)
    {
        return _mm256_slli_epi16(a, N);
    }
    template <int N>
    static Lanes shiftRight(Lanes a)
    {
        return _mm256_srli_epi16(a, N);
    }

    // Sixteen bytes, widened.
    static Lanes loadBytes(const uint8_t* p)
    {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    // Eight chroma bytes, each widened into the two lanes of its pair.
    static Lanes loadChromaPairs(const uint8_t* p)
    {
        __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        return _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(c, c));
    }
    static Lanes loadWords(const uint8_t* p)
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    // The even lanes, or the odd ones, copied into both lanes of their pair.
    static Lanes evenToPairs(Lanes v)
    {
        __m256i even = _mm256_and_si256(v, _mm256_set1_epi32(0xFFFF));
        return _mm256_or_si256(even, _mm256_slli_epi32(even, 16));
    }
    static Lanes oddToPairs(Lanes v)
    {
        __m256i odd = _mm256_srli_epi32(v, 16);
        return _mm256_or_si256(odd, _mm256_slli_epi32(odd, 16));
    }
    static void storeWords(uint8_t* p, Lanes v)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    }
    // Pixels B G R 0 from lanes of B | G << 8 and of R. The unpacks work
    // within each 128-bit half, so the halves are put back in pixel order.
    static void storePixels32(uint8_t* p, Lanes blueGreen, Lanes red)
    {
        __m256i low = _mm256_unpacklo_epi16(blueGreen, red);  // pixels 0-3, 8-11
        __m256i high = _mm256_unpackhi_epi16(blueGreen, red); // pixels 4-7, 12-15
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32),
                            _mm256_permute2x128_si256(low, high, 0x31));
    }
    // The same packed to B G R: each 128-bit half's four pixels closed up to
    // twelve bytes and stored as sixteen, the next store covering the rest.
    static void storePixels24Wide(uint8_t* p, Lanes blueGreen, Lanes red)
    {
        const __m256i close = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1,
                                               -1, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1,
                                               -1, -1);
        __m256i low = _mm256_shuffle_epi8(_mm256_unpacklo_epi16(blueGreen, red), close);
        __m256i high = _mm256_shuffle_epi8(_mm256_unpackhi_epi16(blueGreen, red), close);
        // low holds pixels 0-3 and 8-11, high 4-7 and 12-15.
        auto store = [](uint8_t* q, __m128i v) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q), v);
        };
        store(p, _mm256_castsi256_si128(low));
        store(p + 12, _mm256_castsi256_si128(high));
        store(p + 24, _mm256_extracti128_si256(low, 1));
        store(p + 36, _mm256_extracti128_si256(high, 1));
    }
};

constexpr FastKernels kernels = referenceKernelsOf<Avx2>();
} // namespace

const FastKernels* const avx2ReferenceKernels = &kernels;

#else

const FastKernels* const avx2ReferenceKernels = nullptr;

#endif
