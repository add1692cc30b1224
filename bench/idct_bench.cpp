// The inverse DCTs alone, in blocks per second: the reference transform and
// the fast one at each instruction level this processor has; the reference
// one on 32-bit and on 16-bit coefficients, and two blocks at once where the
// level has that form; the fast one in full, in its 4 x 4 corner form, and as
// the decoder chooses between them; and where the level has two-block forms,
// four blocks at a time as the luma of a 4:2:0 MCU (the four-block form where
// the level has one, else two pairs). The blocks are
// the quantised DCT of the benchmark picture's luma at quality 75, so the
// share of sparse blocks (and the reference transform's zero-tail
// shortcuts) is that of a real frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "bench_frames.h"
#include "jpeg/decoder.h"
#include "jpeg/idct_fast.h"
#include "jpeg/idct_reference.h"
#include "platform/cpu.h"

using namespace kv;
using namespace kv::jpeg;

namespace {

struct Blocks {
    std::vector<int32_t> reference; // 64 per block
    std::vector<int16_t> fast;
    std::vector<uint8_t> cornerOnly; // 1: nothing outside rows 0-3, columns 0-3
    int32_t referenceQuant[64];
    ReferenceQuant referenceTable; // the same steps with their layout
    int16_t fastQuant[64];
    size_t count = 0;
};

// The standard luminance table (T.81 K.1) scaled to quality 75, natural order.
void quality75(int32_t quant[64])
{
    static const int luminance[64] = {
        16, 11,  10,  16, 24, 40, 51, 61, 12,  12,  14,  19,  26, 58, 60, 55,  14,  13,  16,  24, 40, 57,
        69, 56,  14,  17, 22, 29, 51, 87, 80,  62,  18,  22,  37, 56, 68, 109, 103, 77,  24,  35, 55, 64,
        81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,  112, 100, 103, 99,
    };
    // Quality 75 halves the table with rounding: 16 gives (800 + 50) / 100 = 8, and 11 gives 600 /
    // 100 = 6. The lower bound of 1 keeps the later division valid.
    for (int k = 0; k < 64; ++k) {
        const int q = (luminance[k] * 50 + 50) / 100;
        quant[k] = q < 1 ? 1 : q;
    }
}

const Blocks& pictureBlocks()
{
    static Blocks b = [] {
        Blocks out;
        const FrameSize size = decodeSizes[0];
        const Bytes rgb = syntheticPicture(size);
        quality75(out.referenceQuant);
        for (int k = 0; k < 64; ++k) {
            out.fastQuant[k] = int16_t(out.referenceQuant[k]);
            out.referenceTable.steps[k] = out.referenceQuant[k];
        }
        prepareReferenceQuant(out.referenceTable);
        for (int by = 0; by + 8 <= size.height; by += 8)
            for (int bx = 0; bx + 8 <= size.width; bx += 8) {
                double luma[8][8];
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        const uint8_t* p = &rgb[(size_t(by + y) * size.width + bx + x) * 3];
                        luma[y][x] = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2] - 128;
                    }
                bool corner = true;
                for (int v = 0; v < 8; ++v)
                    for (int u = 0; u < 8; ++u) {
                        double sum = 0;
                        for (int y = 0; y < 8; ++y)
                            for (int x = 0; x < 8; ++x)
                                sum += luma[y][x] * std::cos((2 * x + 1) * u * M_PI / 16) *
                                       std::cos((2 * y + 1) * v * M_PI / 16);
                        const double cu = u ? 1 : std::sqrt(0.5), cv = v ? 1 : std::sqrt(0.5);
                        const int32_t q =
                            int32_t(std::lround(sum * cu * cv / 4 / out.referenceQuant[8 * v + u]));
                        out.reference.push_back(q);
                        out.fast.push_back(int16_t(q));
                        if (q != 0 && (u >= 4 || v >= 4))
                            corner = false;
                    }
                out.cornerOnly.push_back(corner);
                ++out.count;
            }
        return out;
    }();
    return b;
}

// Each block is written into its place in a 640-wide plane, as the decoder
// does.
constexpr std::ptrdiff_t planeWidth = 640;
struct Plane {
    std::vector<uint8_t> samples = std::vector<uint8_t>(planeWidth * 16);
    // The block's first sample; its rows planeWidth bytes apart.
    uint8_t* at(size_t block) { return samples.data() + (block % 80) * 8; }
};

// `transformed` is the total over all iterations, from which the library derives the rate; the
// counters describe the input and do not depend on the run.
void reportBlocks(benchmark::State& state, const Blocks& b, size_t transformed)
{
    state.SetItemsProcessed(int64_t(transformed));
    state.counters["blocks"] = double(b.count);
    state.counters["cornerShare"] = [&] {
        size_t corner = 0;
        // The flags are 0 or 1, so their sum is the number of corner-only blocks.
        for (uint8_t c : b.cornerOnly)
            corner += c;
        return double(corner) / double(b.count);
    }();
}

void referenceIdct(benchmark::State& state)
{
    const Blocks& b = pictureBlocks();
    Plane plane;
    size_t transformed = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < b.count; ++i)
            idctReferenceScalar(&b.reference[64 * i], plane.at(i), planeWidth, b.referenceQuant);
        benchmark::ClobberMemory();
        transformed += b.count;
    }
    reportBlocks(state, b, transformed);
}

enum class ReferenceForm { wide, narrow, pairs };

// Blocks without AC terms are left out, as the decoder fills them.
void referenceIdctAt(benchmark::State& state, int32_t level, ReferenceForm form)
{
    const Blocks& b = pictureBlocks();
    std::vector<size_t> transformedBlocks;
    for (size_t i = 0; i < b.count; ++i) {
        bool ac = false;
        for (int k = 1; k < 64; ++k)
            ac = ac || b.reference[64 * i + k] != 0;
        if (ac)
            transformedBlocks.push_back(i);
    }
    const DecoderKernels kernels = selectDecoderKernels(0, level);
    Plane plane;
    size_t transformed = 0;
    for (auto _ : state) {
        if (form == ReferenceForm::pairs) {
            for (size_t j = 0; j + 1 < transformedBlocks.size(); j += 2) {
                const size_t i = transformedBlocks[j];
                kernels.referencePair(&b.fast[64 * i], &b.fast[64 * transformedBlocks[j + 1]],
                                      plane.at(j % 78), planeWidth, &b.referenceTable);
            }
        } else {
            for (size_t j = 0; j < transformedBlocks.size(); ++j) {
                const size_t i = transformedBlocks[j];
                if (form == ReferenceForm::wide)
                    kernels.reference(&b.reference[64 * i], plane.at(j), planeWidth, &b.referenceTable);
                else
                    kernels.referenceShort(&b.fast[64 * i], plane.at(j), planeWidth, &b.referenceTable);
            }
        }
        benchmark::ClobberMemory();
        transformed += transformedBlocks.size() & ~size_t(form == ReferenceForm::pairs);
    }
    reportBlocks(state, b, transformed);
}

enum class Choice { full, corner, asTheDecoder };

void fastIdct(benchmark::State& state, int32_t level, Choice choice)
{
    const Blocks& b = pictureBlocks();
    Plane plane;
    const DecoderKernels kernels = selectDecoderKernels(1, level);
    size_t transformed = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < b.count; ++i) {
            const bool corner = choice == Choice::corner ||
                                (choice == Choice::asTheDecoder && b.cornerOnly[i]);
            if (corner)
                kernels.fastCorner(&b.fast[64 * i], plane.at(i), planeWidth, b.fastQuant);
            else
                kernels.fastFull(&b.fast[64 * i], plane.at(i), planeWidth, b.fastQuant);
        }
        benchmark::ClobberMemory();
        transformed += b.count;
    }
    reportBlocks(state, b, transformed);
}

// Four blocks at a time into a 16 x 16 square, as the decoder puts the luma
// of a 4:2:0 MCU, all taking the full transform; on the reference path all
// through the pair or 2 x 2 forms (blocks without AC terms included).
void referenceLuma(benchmark::State& state, int32_t level)
{
    const Blocks& b = pictureBlocks();
    std::vector<uint8_t> samples(planeWidth * 16);
    const DecoderKernels kernels = selectDecoderKernels(0, level);
    const size_t groups = b.count / 4;
    size_t transformed = 0;
    for (auto _ : state) {
        for (size_t g = 0; g < groups; ++g) {
            uint8_t* const out = samples.data() + (g % 40) * 16;
            const int16_t* blocks = &b.fast[256 * g];
            if (kernels.referenceQuad != nullptr) {
                kernels.referenceQuad(blocks, blocks + 64, blocks + 128, blocks + 192, out, planeWidth,
                                      &b.referenceTable);
            } else {
                kernels.referencePair(blocks, blocks + 64, out, planeWidth, &b.referenceTable);
                kernels.referencePair(blocks + 128, blocks + 192, out + 8 * planeWidth, planeWidth,
                                      &b.referenceTable);
            }
        }
        benchmark::ClobberMemory();
        transformed += 4 * groups;
    }
    reportBlocks(state, b, transformed);
}

void fastLuma(benchmark::State& state, int32_t level)
{
    const Blocks& b = pictureBlocks();
    std::vector<uint8_t> samples(planeWidth * 16);
    const DecoderKernels kernels = selectDecoderKernels(1, level);
    const size_t groups = b.count / 4;
    size_t transformed = 0;
    for (auto _ : state) {
        for (size_t g = 0; g < groups; ++g) {
            uint8_t* const out = samples.data() + (g % 40) * 16;
            const int16_t* blocks = &b.fast[256 * g];
            if (kernels.fastQuad != nullptr) {
                kernels.fastQuad(blocks, blocks + 64, blocks + 128, blocks + 192, out, planeWidth,
                                 b.fastQuant);
            } else {
                kernels.fastPair(blocks, blocks + 64, out, planeWidth, b.fastQuant);
                kernels.fastPair(blocks + 128, blocks + 192, out + 8 * planeWidth, planeWidth,
                                 b.fastQuant);
            }
        }
        benchmark::ClobberMemory();
        transformed += 4 * groups;
    }
    reportBlocks(state, b, transformed);
}

const char* levelName(int32_t level)
{
    return level == vectorScalar ? "scalar"
           : level == vectorSse2 ? "sse2"
           : level == vectorAvx2 ? "avx2"
                                 : "avx512";
}

// Registered at start-up, before the other families.
const bool registered = [] {
    benchmark::RegisterBenchmark("idct/reference/q75", referenceIdct);
    const int32_t top = platformVectorLevel();
    for (int32_t level = vectorScalar; level <= top; ++level) {
        const std::string name = levelName(level);
        benchmark::RegisterBenchmark(("idct/reference-" + name + "/q75").c_str(), referenceIdctAt, level,
                                     ReferenceForm::wide);
        benchmark::RegisterBenchmark(("idct/reference-short-" + name + "/q75").c_str(), referenceIdctAt,
                                     level, ReferenceForm::narrow);
        if (selectDecoderKernels(0, level).referencePair != nullptr) {
            benchmark::RegisterBenchmark(("idct/reference-pair-" + name + "/q75").c_str(),
                                         referenceIdctAt, level, ReferenceForm::pairs);
            benchmark::RegisterBenchmark(("idct/reference-luma2x2-" + name + "/q75").c_str(),
                                         referenceLuma, level);
        }
        benchmark::RegisterBenchmark(("idct/fast-" + name + "/q75").c_str(), fastIdct, level,
                                     Choice::full);
        benchmark::RegisterBenchmark(("idct/fast4x4-" + name + "/q75").c_str(), fastIdct, level,
                                     Choice::corner);
        benchmark::RegisterBenchmark(("idct/fast-chosen-" + name + "/q75").c_str(), fastIdct, level,
                                     Choice::asTheDecoder);
        if (selectDecoderKernels(1, level).fastPair != nullptr)
            benchmark::RegisterBenchmark(("idct/fast-luma2x2-" + name + "/q75").c_str(), fastLuma,
                                         level);
    }
    return true;
}();

} // namespace
