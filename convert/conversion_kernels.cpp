// The frame loops of every conversion, written once over the arithmetic
// path's rule and the widest vector level in use, and the choice of one
// table of them per instance.
#include "convert/conversion_kernels.h"

#include "convert/fast_pixel.h"
#include "convert/lane_rows.h"
#include "convert/reference_rows.h"
#include "convert/rgb_layout.h"
#include "convert/x86/lane_rows.h"
#include "cpu.h"

namespace kv::convert {

namespace {
// The fast path's scalar rule: columns `from` to w - 1 of one or two planar
// rows, and the whole pixel pairs from column `from` of a YUY2 row.
struct FastRule {
#if KV_X86
    static constexpr const RowKernels* sse2 = &fastSse2Rows;
    static constexpr const RowKernels* avx2 = &fastAvx2Rows;
    static constexpr const RowKernels* avx512 = &fastAvx512Rows;
#endif

    template <int BytesPerPixel, int Rows>
    static void planarTail(const uint8_t* luma0, const uint8_t* luma1, const uint8_t* cb,
                           const uint8_t* cr, int32_t from, int32_t w, uint8_t* out0, uint8_t* out1)
    {
        for (int32_t c = from; c < w; ++c)
            storeRgb<BytesPerPixel>(out0 + ptrdiff_t(c) * BytesPerPixel,
                                    fastPixel(luma0[c], cb[c / 2], cr[c / 2]));
        if constexpr (Rows == 2)
            for (int32_t c = from; c < w; ++c)
                storeRgb<BytesPerPixel>(out1 + ptrdiff_t(c) * BytesPerPixel,
                                        fastPixel(luma1[c], cb[c / 2], cr[c / 2]));
    }

    template <int BytesPerPixel>
    static void yuy2Tail(const uint8_t* row, int32_t from, int32_t w, uint8_t* out)
    {
        for (int32_t c = from; c + 1 < w; c += 2) {
            const uint8_t* group = row + 2 * ptrdiff_t(c);
            FastChroma chroma = fastChroma(group[1], group[3]);
            storeRgb<BytesPerPixel>(out + ptrdiff_t(c) * BytesPerPixel,
                                    fastPixelFromTerms(group[0], chroma));
            storeRgb<BytesPerPixel>(out + ptrdiff_t(c + 1) * BytesPerPixel,
                                    fastPixelFromTerms(group[2], chroma));
        }
    }
};

// The reference path's scalar rule through the folded lookups.
struct ReferenceRule {
#if KV_X86
    static constexpr const RowKernels* sse2 = &referenceSse2Rows;
    static constexpr const RowKernels* avx2 = &referenceAvx2Rows;
    static constexpr const RowKernels* avx512 = &referenceAvx512Rows;
#endif

    template <int BytesPerPixel, int Rows>
    static void planarTail(const uint8_t* luma0, const uint8_t* luma1, const uint8_t* cb,
                           const uint8_t* cr, int32_t from, int32_t w, uint8_t* out0, uint8_t* out1)
    {
        referencePlanarRows<BytesPerPixel, Rows>(luma0, luma1, cb, cr, from, w, out0, out1);
    }

    template <int BytesPerPixel>
    static void yuy2Tail(const uint8_t* row, int32_t from, int32_t w, uint8_t* out)
    {
        referenceYuy2Row<BytesPerPixel>(row, from / 2, w / 2, out);
    }
};

// Columns `from` (even) to w - 1 of a planar row into YUY2 groups; an odd
// width ends on the last pixel's luma and Cb byte. Both paths copy alike.
void yuy2Columns(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, int32_t from, int32_t w,
                 uint8_t* out)
{
    const int32_t pairs = w / 2;
    for (int32_t j = from / 2; j < pairs; ++j) {
        uint8_t* group = out + 4 * ptrdiff_t(j);
        group[0] = luma[2 * j];
        group[1] = cb[j];
        group[2] = luma[2 * j + 1];
        group[3] = cr[j];
    }
    if (w & 1) {
        out[2 * ptrdiff_t(w - 1)] = luma[w - 1];
        out[2 * ptrdiff_t(w - 1) + 1] = cb[pairs];
    }
}

// The packed kernels of the levels in use take what they can of a row of w
// columns, widest first (a narrower one only when columns are left);
// `kernel` picks the one a conversion needs from a set and runs it from the
// column given.
template <class Rule, int32_t Level, class Kernel>
inline int32_t packedColumns(int32_t w, Kernel kernel)
{
    int32_t done = 0;
#if KV_X86
    if constexpr (Level >= vectorAvx512)
        done = kernel(*Rule::avx512, done);
    if constexpr (Level >= vectorAvx2)
        if (done < w)
            done = kernel(*Rule::avx2, done);
    if constexpr (Level >= vectorSse2)
        if (done < w)
            done = kernel(*Rule::sse2, done);
#endif
    return done;
}

// The chroma rows, the first luma row and the first output row of the row
// pair that starts at row `top`.
struct RowPair {
    const uint8_t* cb;
    const uint8_t* cr;
    const uint8_t* luma0;
    uint8_t* out0;
};

inline RowPair rowPairAt(const PlanarImage& image, const CheckedDestination& out, int32_t top)
{
    return {image.cb + ptrdiff_t(top / 2) * image.chromaStride,
            image.cr + ptrdiff_t(top / 2) * image.chromaStride,
            image.luma + ptrdiff_t(top) * image.lumaStride, out.firstRow + ptrdiff_t(top) * out.stride};
}

// A planar image into YUY2, the same copy on both paths: the packed
// kernels of the fast path take the columns they can of every row pair, the
// rest of each row, and the single row an odd height ends on, are copied
// here. Each path keeps an entry of its own (Rule), so that a table names
// its path.
template <class Rule, int32_t Level>
void planarFrameToYuy2(const PlanarImage& image, const CheckedDestination& out)
{
    const int32_t w = image.width, h = image.height;
    if (w <= 0 || h <= 0)
        return;
    const int32_t done =
        h < 2 ? 0 : packedColumns<FastRule, Level>(w, [&](const RowKernels& k, int32_t from) {
            return k.planarToYuy2 ? k.planarToYuy2(image, from, out.firstRow, out.stride) : from;
        });
    if (done == w && h % 2 == 0)
        return;
    for (int32_t top = 0; top < h; top += 2) {
        const RowPair p = rowPairAt(image, out, top);
        if (top + 1 == h) {
            yuy2Columns(p.luma0, p.cb, p.cr, 0, w, p.out0);
            break;
        }
        yuy2Columns(p.luma0, p.cb, p.cr, done, w, p.out0);
        yuy2Columns(p.luma0 + image.lumaStride, p.cb, p.cr, done, w, p.out0 + out.stride);
    }
}

// A planar image into RGB by row pairs, which share their chroma row; an
// odd height ends on a single row. Format is the destination's PixelFormat.
template <class Rule, int32_t Format, int32_t Level>
void planarFrame(const PlanarImage& image, const CheckedDestination& out)
{
    constexpr int BytesPerPixel = Format + 2;
    const int32_t w = image.width, h = image.height;
    if (w <= 0 || h <= 0)
        return;
    for (int32_t top = 0; top < h; top += 2) {
        const RowPair p = rowPairAt(image, out, top);
        if (top + 1 == h) {
            Rule::template planarTail<BytesPerPixel, 1>(p.luma0, nullptr, p.cb, p.cr, 0, w, p.out0,
                                                        nullptr);
        } else {
            const uint8_t* luma1 = p.luma0 + image.lumaStride;
            uint8_t* out1 = p.out0 + out.stride;
            int32_t done = packedColumns<Rule, Level>(w, [&](const RowKernels& k, int32_t from) {
                return k.planarToRgb[BytesPerPixel - 2](p.luma0, luma1, p.cb, p.cr, from, w, p.out0,
                                                        out1);
            });
            Rule::template planarTail<BytesPerPixel, 2>(p.luma0, luma1, p.cb, p.cr, done, w, p.out0,
                                                        out1);
        }
    }
}

// A packed YUY2 frame row by row; the last column of an odd width has no
// pair and is left alone.
template <class Rule, int32_t Format, int32_t Level>
void yuy2Frame(const uint8_t* frame, int32_t w, int32_t h, const CheckedDestination& out)
{
    constexpr int BytesPerPixel = Format + 2;
    if (w <= 0 || h <= 0)
        return;
    const ptrdiff_t sourceStride = 2 * ptrdiff_t(w);
    const int32_t pairColumns = w & ~1;
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* row = frame + ptrdiff_t(r) * sourceStride;
        uint8_t* o = out.firstRow + ptrdiff_t(r) * out.stride;
        int32_t done = packedColumns<Rule, Level>(pairColumns, [&](const RowKernels& k, int32_t from) {
            return k.yuy2ToRgb[BytesPerPixel - 2](row, from, pairColumns, o);
        });
        Rule::template yuy2Tail<BytesPerPixel>(row, done, pairColumns, o);
    }
}

template <class Rule, int32_t Level>
constexpr ConversionKernels kernelsOf()
{
    return {{planarFrame<Rule, 0, Level>, planarFrame<Rule, 1, Level>, planarFrame<Rule, 2, Level>,
             planarFrameToYuy2<Rule, Level>},
            {yuy2Frame<Rule, 0, Level>, yuy2Frame<Rule, 1, Level>, yuy2Frame<Rule, 2, Level>}};
}

// The widest level whose kernels exist here.
constexpr int32_t builtLevel = KV_X86 ? vectorAvx512 : vectorScalar;

template <class Rule>
ConversionKernels kernelsAt([[maybe_unused]] int32_t level)
{
#if KV_X86
    if (level >= vectorAvx512)
        return kernelsOf<Rule, vectorAvx512>();
    if (level >= vectorAvx2)
        return kernelsOf<Rule, vectorAvx2>();
    if (level >= vectorSse2)
        return kernelsOf<Rule, vectorSse2>();
#endif
    return kernelsOf<Rule, vectorScalar>();
}
} // namespace

ConversionKernels selectConversionKernels(bool fast, int32_t reported)
{
    // The one gating rule: a level's kernels serve only when the processor
    // check reports at least that level.
    int32_t level = reported < builtLevel ? reported : builtLevel;
    return fast ? kernelsAt<FastRule>(level) : kernelsAt<ReferenceRule>(level);
}

} // namespace kv::convert
