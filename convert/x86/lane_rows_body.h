#pragma once
// The packed row kernels written once: the row loops over a step type R
// that the including file supplies (and compiles with R's instruction set),
// and the reference rule's steps over a lane type V: a lane type of
// platform/lanes.h with `width` (its count of 16-bit lanes), the
// conversions' own byte loads and pair copies, and the fast rule's stores of
// that width; and the fast rule's arithmetic shared by both widths, over the
// lane types themselves.
// Everything has internal linkage so that no instance built with wider
// instructions is shared with another file.
//
// A step type R has `width` (pixels per step), `reach<B>` (the columns a
// step may touch in the layout of B bytes per pixel: width, or more when it
// stores a little past the step, which the row's next pixels overwrite),
// planarStep<B, Wide> and yuy2Step<B, Wide> (Wide: the step may store up to
// reach), and, where the path has a packed YUY2 copy, planarYuy2Step (one
// step of both rows of a pair, each address at the step's first column).

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "convert/fast_pixel.h"
#include "convert/x86/lane_rows.h"
#include "convert/reference_formulas.h"

namespace kv::convert {

namespace {

// Where the 8-pixel groups of a step's packed component bytes lie. Each
// 128-bit half of a packed value holds two groups: one from each of the two
// values of 16-bit lanes packed. Planar input packs a lo and a hi value
// (unpacked from one register of luma bytes), which gives pixel order;
// YUY2 input packs two values in pixel order, which in 256-bit lanes puts
// pixels 0-7 and 16-23 in the lower half, 8-15 and 24-31 in the upper. In
// 128-bit lanes both are pixel order. YUY2 input whose 64-bit quarters were
// taken in the order 0 2 1 3 before the arithmetic packs to quartered order:
// pixels 0-3, 8-11, 16-19, 24-27 in the lower half, the other quarters in
// the upper, so that the 32-bit layout's four values of eight pixels come
// out in pixel order without crossing between halves.
enum class Order { planar, yuy2, quartered };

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
int32_t planarPairToRgb(const uint8_t* luma0, const uint8_t* luma1, const uint8_t* cb, const uint8_t* cr,
                        int32_t from, int32_t w, uint8_t* out0, uint8_t* out1)
{
    return wholeSteps<R, BytesPerPixel>(from, w, [&](auto wide, int32_t c) {
        R::template planarStep<BytesPerPixel, decltype(wide)::value>(luma0, luma1, cb, cr, c, out0,
                                                                     out1);
    });
}

template <class R>
int32_t planarFrameToYuy2(const PlanarImage& image, int32_t from, uint8_t* out, ptrdiff_t outStride)
{
    const int32_t steps = (image.width - from) / R::width;
    if (steps <= 0)
        return from;
    for (int32_t top = 0; top + 1 < image.height; top += 2) {
        const uint8_t* luma0 = image.luma + ptrdiff_t(top) * image.lumaStride + from;
        const uint8_t* luma1 = luma0 + image.lumaStride;
        const uint8_t* cb = image.cb + ptrdiff_t(top / 2) * image.chromaStride + from / 2;
        const uint8_t* cr = image.cr + ptrdiff_t(top / 2) * image.chromaStride + from / 2;
        uint8_t* out0 = out + ptrdiff_t(top) * outStride + 2 * ptrdiff_t(from);
        uint8_t* out1 = out0 + outStride;
        for (int32_t i = 0; i < steps; ++i) {
            R::planarYuy2Step(luma0, luma1, cb, cr, out0, out1);
            luma0 += R::width;
            luma1 += R::width;
            cb += R::width / 2;
            cr += R::width / 2;
            out0 += 2 * R::width;
            out1 += 2 * R::width;
        }
    }
    return from + steps * R::width;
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
        k.planarToYuy2 = planarFrameToYuy2<R>;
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
inline FastComponents<V> components(typename V::Lanes a, typename V::Lanes b, const FastTerms<V>& t)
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
    lo = V::orBits(V::unpacklo8(blue, zero), V::orBits(V::template slli16<5>(V::unpacklo8(green, zero)),
                                                       V::template slli16<10>(V::unpacklo8(red, zero))));
    hi = V::orBits(V::unpackhi8(blue, zero), V::orBits(V::template slli16<5>(V::unpackhi8(green, zero)),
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

// The reference rule over lanes V, two values of 16-bit lanes a step (as
// many pixels as the fast rule's steps): the chroma tables by their
// formulas once per pair, the per-pixel tables by one unsigned
// multiply-high each (reference_formulas.h), the clamps of red, blue and
// green by the packs to bytes, so that the stores are the fast rule's.

// A chroma table entry for every lane of x (each 0 to 255).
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

// Both chroma tables at once on lanes Cb, Cr, Cb, Cr, ...: cbToBlue in the
// even lanes, crToRed in the odd ones (the two formulas have the same form).
template <class V>
inline typename V::Lanes interleavedTableLanes(typename V::Lanes x)
{
    static_assert(cbToBlueFormula.lumaMultiple == 2 && crToRedFormula.lumaMultiple == 2);
    auto pair = [](int16_t even, int16_t odd) {
        return V::set32(int32_t(uint32_t(uint16_t(even)) | uint32_t(uint16_t(odd)) << 16));
    };
    const TableFormula& b = cbToBlueFormula;
    const TableFormula& r = crToRedFormula;
    auto t = V::add16(V::mulhi(V::add16(x, pair(b.offset, r.offset)), pair(b.gain, r.gain)),
                      pair(b.add, r.add));
    t = V::add16(t, V::add16(x, x));
    auto roundedUp = V::cmpgt16(pair(int16_t(b.roundedUpBelow), int16_t(r.roundedUpBelow)), x);
    return V::sub16(t, roundedUp);
}

// The chroma entries of the pixels of a step's two luma values.
template <class V>
struct ReferenceChroma {
    typename V::Lanes red[2], blue[2];
};

// The entries of the pairs of lanes `red` and `blue` (one pair a lane, in
// pixel order) widened to the pixels: pairs 0-3 of each 128-bit half to the
// first luma value, 4-7 to the second.
template <class V>
inline ReferenceChroma<V> widenedChroma(typename V::Lanes red, typename V::Lanes blue)
{
    return {{V::unpacklo16(red, red), V::unpackhi16(red, red)},
            {V::unpacklo16(blue, blue), V::unpackhi16(blue, blue)}};
}

template <class V>
inline typename V::Lanes lumaScaleLanes(typename V::Lanes y)
{
    return V::add16(y, V::mulhiu(y, V::set16(int16_t(pixelFormulas.lumaScaleGain))));
}

// lumaToGreen, exact from luma 16 on, at most 0 below (where green clamps
// to 0 either way).
template <class V>
inline typename V::Lanes lumaToGreenLanes(typename V::Lanes y)
{
    auto twice = V::add16(y, y);
    return V::sub16(twice, V::mulhiu(V::add16(twice, V::set16(int16_t(pixelFormulas.greenOffset))),
                                     V::set16(int16_t(pixelFormulas.greenGain))));
}

// Green of lanes y from the clamped red and blue (lanes of 0 to 255).
template <class V>
inline typename V::Lanes greenLanes(typename V::Lanes y, typename V::Lanes red, typename V::Lanes blue)
{
    auto shares = V::add16(V::mulhiu(red, V::set16(int16_t(pixelFormulas.redToGreenGain))),
                           V::mulhiu(blue, V::set16(int16_t(pixelFormulas.blueToGreenGain))));
    return V::sub16(lumaToGreenLanes<V>(y), shares);
}

// referencePixel of the lanes of y0 and y1 (lumas 0 to 255): the component
// bytes, packed as the fast rule packs its sums (y0's lanes to bytes 0-7 of
// each half, y1's to bytes 8-15).
template <class V>
inline FastComponents<V> referenceComponents(typename V::Lanes y0, typename V::Lanes y1,
                                             const ReferenceChroma<V>& c)
{
    const auto zero = V::zero();
    auto luma0 = lumaScaleLanes<V>(y0), luma1 = lumaScaleLanes<V>(y1);
    // The packs clamp red and blue to [0, 255]; unpacked again they index
    // green's shares as the clamped values.
    auto red = V::packus16(V::add16(luma0, c.red[0]), V::add16(luma1, c.red[1]));
    auto blue = V::packus16(V::add16(luma0, c.blue[0]), V::add16(luma1, c.blue[1]));
    auto green0 = greenLanes<V>(y0, V::unpacklo8(red, zero), V::unpacklo8(blue, zero));
    auto green1 = greenLanes<V>(y1, V::unpackhi8(red, zero), V::unpackhi8(blue, zero));
    return {red, V::packus16(green0, green1), blue};
}

// The 5-5-5 words ((R AND 0xF8) << 7) | ((G AND 0xF8) << 2) | (B >> 3) of
// component bytes: lo from bytes 0-7 of each half, hi from bytes 8-15, as
// fieldWords gives them.
template <class V>
inline void referenceWords(const FastComponents<V>& c, typename V::Lanes& lo, typename V::Lanes& hi)
{
    const auto zero = V::zero();
    const auto f8 = V::set16(0xF8);
    auto word = [&](typename V::Lanes red, typename V::Lanes green, typename V::Lanes blue) {
        return V::orBits(V::orBits(V::template slli16<7>(V::andBits(red, f8)),
                                   V::template slli16<2>(V::andBits(green, f8))),
                         V::template srli16<3>(blue));
    };
    lo = word(V::unpacklo8(c.red, zero), V::unpacklo8(c.green, zero), V::unpacklo8(c.blue, zero));
    hi = word(V::unpackhi8(c.red, zero), V::unpackhi8(c.green, zero), V::unpackhi8(c.blue, zero));
}

// A step's pixels in the layout of BytesPerPixel, through the stores of the
// lanes' width; In says where the packed bytes' pixels lie.
template <class V, int BytesPerPixel, Order In>
inline void storeReference(uint8_t* out, const FastComponents<V>& c)
{
    if constexpr (BytesPerPixel == 2) {
        typename V::Lanes lo, hi;
        referenceWords<V>(c, lo, hi);
        V::template storeWords<In>(out, lo, hi);
    } else if constexpr (BytesPerPixel == 3) {
        V::template storeTriples<In>(out, c);
    } else {
        V::template storeQuads<In>(out, c);
    }
}

// V: Lanes128 or Lanes256 with the width's byte loads, chroma pairing and
// stores.
template <class V>
struct ReferenceSteps {
    static constexpr int32_t width = 2 * V::width;
    template <int BytesPerPixel>
    static constexpr int32_t reach = width;

    // The pairs' entries once for the four pixels of each 2 x 2 block.
    template <int BytesPerPixel, bool>
    static void planarStep(const uint8_t* luma0, const uint8_t* luma1, const uint8_t* cb,
                           const uint8_t* cr, int32_t c, uint8_t* out0, uint8_t* out1)
    {
        ReferenceChroma<V> chroma =
            widenedChroma<V>(tableLanes<V, crToRedFormula>(V::loadBytes(cr + c / 2)),
                             tableLanes<V, cbToBlueFormula>(V::loadBytes(cb + c / 2)));
        const auto zero = V::zero();
        const auto y0 = V::loadu(luma0 + c), y1 = V::loadu(luma1 + c);
        storeReference<V, BytesPerPixel, Order::planar>(
            out0 + ptrdiff_t(c) * BytesPerPixel,
            referenceComponents<V>(V::unpacklo8(y0, zero), V::unpackhi8(y0, zero), chroma));
        storeReference<V, BytesPerPixel, Order::planar>(
            out1 + ptrdiff_t(c) * BytesPerPixel,
            referenceComponents<V>(V::unpacklo8(y1, zero), V::unpackhi8(y1, zero), chroma));
    }

    template <int BytesPerPixel, bool>
    static void yuy2Step(const uint8_t* row, int32_t c, uint8_t* out)
    {
        // Lanes hold Y in the low byte and Cb or Cr (alternately) in the
        // high; each pair's entries are copied to both of its lanes.
        constexpr Order order = BytesPerPixel == 4 ? Order::quartered : Order::yuy2;
        const uint8_t* in = row + 2 * ptrdiff_t(c);
        const auto first = V::template groupsIn<order>(V::loadu(in));
        const auto second = V::template groupsIn<order>(V::loadu(in + sizeof(typename V::Lanes)));
        const auto lowBytes = V::set16(0x00FF);
        auto entries0 = interleavedTableLanes<V>(V::template srli16<8>(first));
        auto entries1 = interleavedTableLanes<V>(V::template srli16<8>(second));
        ReferenceChroma<V> chroma{{V::oddToPairs(entries0), V::oddToPairs(entries1)},
                                  {V::evenToPairs(entries0), V::evenToPairs(entries1)}};
        storeReference<V, BytesPerPixel, order>(
            out + ptrdiff_t(c) * BytesPerPixel,
            referenceComponents<V>(V::andBits(first, lowBytes), V::andBits(second, lowBytes), chroma));
    }
};

} // namespace

} // namespace kv::convert
