#pragma once
// The packed row kernels written once: the row loops over a step type R
// that the including file supplies (and compiles with R's instruction set),
// and the reference rule's steps over a lane type V: a lane type of
// platform/lanes.h with `width` (16-bit lanes, one pixel each) and the
// conversions' own byte loads and pixel stores; and the fast rule's
// arithmetic shared by both widths, over the lane types themselves.
// Everything has internal linkage so that no instance built with wider
// instructions is shared with another file.
//
// A step type R has `width` (pixels per step), `reach<B>` (the columns a
// step may touch in the layout of B bytes per pixel: width, or more when it
// stores a little past the step, which the row's next pixels overwrite),
// planarStep<B, Wide> and yuy2Step<B, Wide> (Wide: the step may store up to
// reach), and, where the path has a packed YUY2 copy, planarYuy2Step.

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "convert/fast_pixel.h"
#include "convert/x86/lane_rows.h"
#include "convert/reference_formulas.h"

namespace kv::convert {

namespace {

// Whole steps from `from` on: wide ones while the reach stays inside w,
// then the others.
template <class R, int BytesPerPixel, class Step>
inline int32_t wholeSteps(int32_t from, int32_t w, Step step)
{
    constexpr int32_t reach = R::template reach<BytesPerPixel>;
    int32_t c = from;
    for (; c + reach <= w; c += R::width)
        step(std::true_type{}, c);
    if constexpr (reach > R::width)
        for (; c + R::width <= w; c += R::width)
            step(std::false_type{}, c);
    return c;
}

template <class R, int BytesPerPixel>
int32_t planarPairToRgb(const uint8_t* luma0, const uint8_t* luma1, const uint8_t* cb,
                        const uint8_t* cr, int32_t from, int32_t w, uint8_t* out0, uint8_t* out1)
{
    return wholeSteps<R, BytesPerPixel>(from, w, [&](auto wide, int32_t c) {
        R::template planarStep<BytesPerPixel, decltype(wide)::value>(luma0, luma1, cb, cr, c, out0,
                                                                     out1);
    });
}

template <class R>
int32_t planarPairToYuy2(const uint8_t* luma0, const uint8_t* luma1, const uint8_t* cb,
                         const uint8_t* cr, int32_t from, int32_t w, uint8_t* out0, uint8_t* out1)
{
    int32_t c = from;
    for (; c + R::width <= w; c += R::width)
        R::planarYuy2Step(luma0, luma1, cb, cr, c, out0, out1);
    return c;
}

template <class R, int BytesPerPixel>
int32_t yuy2RowToRgb(const uint8_t* row, int32_t from, int32_t w, uint8_t* out)
{
    return wholeSteps<R, BytesPerPixel>(from, w, [&](auto wide, int32_t c) {
        R::template yuy2Step<BytesPerPixel, decltype(wide)::value>(row, c, out);
    });
}

template <class R>
constexpr RowKernels rowKernelsOf()
{
    RowKernels k{{planarPairToRgb<R, 2>, planarPairToRgb<R, 3>, planarPairToRgb<R, 4>},
                 nullptr,
                 {yuy2RowToRgb<R, 2>, yuy2RowToRgb<R, 3>, yuy2RowToRgb<R, 4>}};
    if constexpr (requires { &R::planarYuy2Step; })
        k.planarToYuy2 = planarPairToYuy2<R>;
    return k;
}

// The fast rule's arithmetic over lanes V (platform/lanes.h), which each
// width's steps share; their loads, chroma terms and stores are their own.

// The chroma terms widened to the pixels: [0] for the first value of luma
// terms, [1] for the second.
template <class V>
struct FastTerms {
    typename V::Lanes red[2], green[2], blue[2];
};

// R, G and B of a step's pixels, one byte each, packed from two values of
// 16-bit lanes: bytes 0-7 of each 128-bit half from the first, 8-15 from
// the second.
template <class V>
struct FastComponents {
    typename V::Lanes red, green, blue;
};

// a, b: the luma terms of the two values. Shift 6 gives the component
// bytes, shift 9 the 5-bit fields before their limit.
template <int Shift, class V>
inline FastComponents<V> components(typename V::Lanes a, typename V::Lanes b,
                                    const FastTerms<V>& t)
{
    // Red and green always fit 16 bits; blue can exceed them and
    // saturates. The packs saturate the shifted sums to bytes.
    auto red = V::packus16(V::template srai16<Shift>(V::add16(a, t.red[0])),
                           V::template srai16<Shift>(V::add16(b, t.red[1])));
    auto green = V::packus16(V::template srai16<Shift>(V::sub16(a, t.green[0])),
                             V::template srai16<Shift>(V::sub16(b, t.green[1])));
    auto blue = V::packus16(V::template srai16<Shift>(V::adds16(a, t.blue[0])),
                            V::template srai16<Shift>(V::adds16(b, t.blue[1])));
    return {red, green, blue};
}

// 5-5-5 words of the fields: each limited to 31 by a saturating add and
// subtract of fastFieldLimitBias; lo from bytes 0-7 of each half, hi from
// bytes 8-15.
template <class V>
inline void fieldWords(const FastComponents<V>& f, typename V::Lanes& lo, typename V::Lanes& hi)
{
    const auto limit = V::set8(int8_t(fastFieldLimitBias));
    const auto zero = V::zero();
    auto red = V::subsu8(V::addsu8(f.red, limit), limit);
    auto green = V::subsu8(V::addsu8(f.green, limit), limit);
    auto blue = V::subsu8(V::addsu8(f.blue, limit), limit);
    lo = V::orBits(V::unpacklo8(blue, zero),
                   V::orBits(V::template slli16<5>(V::unpacklo8(green, zero)),
                             V::template slli16<10>(V::unpacklo8(red, zero))));
    hi = V::orBits(V::unpackhi8(blue, zero),
                   V::orBits(V::template slli16<5>(V::unpackhi8(green, zero)),
                             V::template slli16<10>(V::unpackhi8(red, zero))));
}

// Bytes B, G, R, 0 of four pixels per 128-bit half: q[2k] the first four
// pixels of the half's group k (bytes 8k to 8k + 7), q[2k + 1] the last
// four.
template <class V>
struct FastQuads {
    typename V::Lanes q[4];
};

template <class V>
inline FastQuads<V> quads(const FastComponents<V>& c)
{
    const auto zero = V::zero();
    auto blueGreenLo = V::unpacklo8(c.blue, c.green);
    auto blueGreenHi = V::unpackhi8(c.blue, c.green);
    auto redZeroLo = V::unpacklo8(c.red, zero);
    auto redZeroHi = V::unpackhi8(c.red, zero);
    return {{V::unpacklo16(blueGreenLo, redZeroLo), V::unpackhi16(blueGreenLo, redZeroLo),
             V::unpacklo16(blueGreenHi, redZeroHi), V::unpackhi16(blueGreenHi, redZeroHi)}};
}

// The reference rule over lanes V: every colour table computed by its
// formula, clamps as lane minimum and maximum.

// A table entry for every lane of x (each 0 to 255).
template <class V, const TableFormula& F>
inline typename V::Lanes tableLanes(typename V::Lanes x)
{
    auto r = V::add16(V::mulhi(V::add16(x, V::set16(F.offset)), V::set16(F.gain)), V::set16(F.add));
    for (int32_t k = 0; k < F.lumaMultiple; ++k)
        r = V::add16(r, x);
    if constexpr (F.roundedUpBelow > 0)
        r = V::sub16(r, V::cmpgt16(V::set16(int16_t(F.roundedUpBelow)), x)); // true lanes are -1
    return r;
}

// The even 16-bit lanes, or the odd ones, copied into both lanes of their
// pair.
template <class V>
inline typename V::Lanes evenToPairs(typename V::Lanes v)
{
    auto even = V::andBits(v, V::set32(0xFFFF));
    return V::orBits(even, V::template slli32<16>(even));
}

template <class V>
inline typename V::Lanes oddToPairs(typename V::Lanes v)
{
    auto odd = V::template srli32<16>(v);
    return V::orBits(odd, V::template slli32<16>(odd));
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
    return V::max16(V::min16(v, V::set16(255)), V::set16(0));
}

// referencePixel, lane by lane.
template <class V>
inline Colour<V> colourLanes(typename V::Lanes y, ChromaLanes<V> chroma)
{
    auto luma = tableLanes<V, lumaScaleFormula>(y);
    auto red = clampByte<V>(V::add16(luma, chroma.red));
    auto blue = clampByte<V>(V::add16(luma, chroma.blue));
    auto green = V::sub16(V::sub16(tableLanes<V, lumaToGreenFormula>(y),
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
        auto f8 = V::set16(0xF8);
        auto word = V::orBits(V::orBits(V::template slli16<7>(V::andBits(c.red, f8)),
                                        V::template slli16<2>(V::andBits(c.green, f8))),
                              V::template srli16<3>(c.blue));
        V::storeu(out, word);
    } else {
        auto blueGreen = V::orBits(c.blue, V::template slli16<8>(c.green));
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

template <class V>
struct ReferenceSteps {
    static constexpr int32_t width = V::width;
    // The 24-bit wide store writes four bytes past the step, reaching one
    // byte into the second pixel after it.
    template <int BytesPerPixel>
    static constexpr int32_t reach = BytesPerPixel == 3 ? V::width + 2 : V::width;

    template <int BytesPerPixel, bool Wide>
    static void planarStep(const uint8_t* luma0, const uint8_t* luma1, const uint8_t* cb,
                           const uint8_t* cr, int32_t c, uint8_t* out0, uint8_t* out1)
    {
        ChromaLanes<V> chroma =
            chromaLanes<V>(V::loadChromaPairs(cb + c / 2), V::loadChromaPairs(cr + c / 2));
        storeColour<V, BytesPerPixel, Wide>(out0 + c * BytesPerPixel,
                                            colourLanes<V>(V::loadBytes(luma0 + c), chroma));
        storeColour<V, BytesPerPixel, Wide>(out1 + c * BytesPerPixel,
                                            colourLanes<V>(V::loadBytes(luma1 + c), chroma));
    }

    template <int BytesPerPixel, bool Wide>
    static void yuy2Step(const uint8_t* row, int32_t c, uint8_t* out)
    {
        // Lanes hold Y in the low byte and Cb or Cr (alternately) in the high.
        auto groups = V::loadu(row + 2 * c);
        auto y = V::andBits(groups, V::set16(0x00FF));
        auto chroma = V::template srli16<8>(groups);
        storeColour<V, BytesPerPixel, Wide>(
            out + c * BytesPerPixel,
            colourLanes<V>(y, chromaLanes<V>(evenToPairs<V>(chroma), oddToPairs<V>(chroma))));
    }
};

} // namespace

} // namespace kv::convert
