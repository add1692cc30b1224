#pragma once
// The packed reference kernels, written once over a lane type V supplied by
// the file that includes this (and compiles it with V's instruction set).
// Everything has internal linkage so that no instance built with wider
// instructions is shared with another file.

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "convert/reference_formulas.h"

namespace {

// A table entry for every lane of x (each 0 to 255).
template <class V, const TableFormula& F>
inline typename V::Lanes tableLanes(typename V::Lanes x)
{
    auto r = V::add(V::mulhi(V::add(x, V::set1(F.offset)), V::set1(F.gain)), V::set1(F.add));
    for (int32_t k = 0; k < F.lumaMultiple; ++k)
        r = V::add(r, x);
    if constexpr (F.roundedUpBelow > 0)
        r = V::sub(r, V::cmpgt(V::set1(int16_t(F.roundedUpBelow)), x)); // true lanes are -1
    return r;
}

template <class V>
struct Colour {
    typename V::Lanes red, green, blue; // each 0 to 255
};

// The chroma entries of a step's pixels (each pair's samples in both lanes).
template <class V>
struct ChromaLanes {
    typename V::Lanes red, blue;
};

template <class V>
inline ChromaLanes<V> chromaLanes(typename V::Lanes cb, typename V::Lanes cr)
{
    return {tableLanes<V, crToRedFormula>(cr), tableLanes<V, cbToBlueFormula>(cb)};
}

template <class V>
inline typename V::Lanes clampByte(typename V::Lanes v)
{
    return V::max(V::min(v, V::set1(255)), V::set1(0));
}

// referencePixel, lane by lane.
template <class V>
inline Colour<V> colourLanes(typename V::Lanes y, ChromaLanes<V> chroma)
{
    auto luma = tableLanes<V, lumaScaleFormula>(y);
    auto red = clampByte<V>(V::add(luma, chroma.red));
    auto blue = clampByte<V>(V::add(luma, chroma.blue));
    auto green = V::sub(V::sub(tableLanes<V, lumaToGreenFormula>(y),
                               tableLanes<V, redToGreenFormula>(red)),
                        tableLanes<V, blueToGreenFormula>(blue));
    return {red, clampByte<V>(green), blue};
}

// One step's pixels in the layout of BytesPerPixel, at out. With Wide, the
// 24-bit layout may write four bytes past the step, which the row's next
// pixels overwrite afterwards.
template <class V, int BytesPerPixel, bool Wide>
inline void storeColour(uint8_t* out, Colour<V> c)
{
    if constexpr (BytesPerPixel == 2) {
        auto f8 = V::set1(0xF8);
        auto word = V::orBits(V::orBits(V::template shiftLeft<7>(V::andBits(c.red, f8)),
                                        V::template shiftLeft<2>(V::andBits(c.green, f8))),
                              V::template shiftRight<3>(c.blue));
        V::storeWords(out, word);
    } else {
        auto blueGreen = V::orBits(c.blue, V::template shiftLeft<8>(c.green));
        if constexpr (BytesPerPixel == 4)
            V::storePixels32(out, blueGreen, c.red);
        else if constexpr (Wide)
            V::storePixels24Wide(out, blueGreen, c.red);
        else {
            alignas(32) uint8_t wide[4 * V::width];
            V::storePixels32(wide, blueGreen, c.red);
            for (int i = 0; i < V::width; ++i)
                std::memcpy(out + 3 * i, wide + 4 * i, 3);
        }
    }
}

// The columns a kernel takes with wide stores: while two more pixels follow
// the step (the four extra bytes reach one byte into the second of them).
template <class V, int BytesPerPixel>
constexpr int32_t wideReach()
{
    return BytesPerPixel == 3 ? V::width + 2 : V::width;
}

template <class V, int BytesPerPixel>
int32_t planarPair(const uint8_t* luma0, const uint8_t* luma1, const uint8_t* cb,
                   const uint8_t* cr, int32_t from, int32_t w, uint8_t* out0, uint8_t* out1)
{
    auto step = [&](auto wide, int32_t c) {
        constexpr bool Wide = decltype(wide)::value;
        ChromaLanes<V> chroma =
            chromaLanes<V>(V::loadChromaPairs(cb + c / 2), V::loadChromaPairs(cr + c / 2));
        storeColour<V, BytesPerPixel, Wide>(out0 + c * BytesPerPixel,
                                            colourLanes<V>(V::loadBytes(luma0 + c), chroma));
        storeColour<V, BytesPerPixel, Wide>(out1 + c * BytesPerPixel,
                                            colourLanes<V>(V::loadBytes(luma1 + c), chroma));
    };
    int32_t c = from;
    for (; c + wideReach<V, BytesPerPixel>() <= w; c += V::width)
        step(std::true_type{}, c);
    for (; c + V::width <= w; c += V::width)
        step(std::false_type{}, c);
    return c;
}

template <class V, int BytesPerPixel>
int32_t yuy2Row(const uint8_t* row, int32_t from, int32_t w, uint8_t* out)
{
    auto step = [&](auto wide, int32_t c) {
        constexpr bool Wide = decltype(wide)::value;
        // Lanes hold Y in the low byte and Cb or Cr (alternately) in the high.
        auto groups = V::loadWords(row + 2 * c);
        auto y = V::andBits(groups, V::set1(0x00FF));
        auto chroma = V::template shiftRight<8>(groups);
        storeColour<V, BytesPerPixel, Wide>(
            out + c * BytesPerPixel,
            colourLanes<V>(y, chromaLanes<V>(V::evenToPairs(chroma), V::oddToPairs(chroma))));
    };
    int32_t c = from;
    for (; c + wideReach<V, BytesPerPixel>() <= w; c += V::width)
        step(std::true_type{}, c);
    for (; c + V::width <= w; c += V::width)
        step(std::false_type{}, c);
    return c;
}

template <class V>
constexpr FastKernels referenceKernelsOf()
{
    return {planarPair<V, 2>, planarPair<V, 3>, planarPair<V, 4>, nullptr,
            yuy2Row<V, 2>,    yuy2Row<V, 3>,    yuy2Row<V, 4>};
}

} // namespace
