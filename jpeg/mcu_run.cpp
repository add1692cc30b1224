#include "jpeg/mcu_run.h"

#include <cstring>

#include "jpeg/block_output.h"
#include "jpeg/entropy_buffered.h"
#include "jpeg/entropy_buffered_steps.h"

namespace kv::jpeg {

namespace {

// How runBlock ends a block: complete, with what its output needs as the
// block's outside count (entropy_buffered.h) says it, or stopped.
enum class RunEnd : int32_t {
    dcOnly = dcOnlyBlock, // the first AC code is the block's end
    corner = 0,           // every coefficient at a zigzag position up to 9 (the 4 x 4 corner)
    anywhere = 1,         // some may lie outside the corner
    stopped = -2,         // the block path decodes the MCU again
};

// The end of a block whose last coefficient lay before zigzag position k
// (k from 1): a table rather than comparisons that go either way as the
// data does. Positions 0 to 9 lie in the corner, 10 (row 4) does not.
constexpr struct RunEnds {
    RunEnd byPosition[65];
    constexpr RunEnd operator[](size_t k) const { return byPosition[k]; }
} runEnds = [] {
    RunEnds t{};
    for (size_t k = 0; k <= 64; ++k)
        t.byPosition[k] = k <= 1 ? RunEnd::dcOnly : k <= 10 ? RunEnd::corner : RunEnd::anywhere;
    return t;
}();

// A tail function's end of a block, with the buffer as it leaves it: taken
// and given back by value, so that the run's own buffer never has its
// address taken and stays in registers (not stored at every step).
struct TailEnd {
    RunEnd end;
    BitBuffer buffer;
};

// The end of a block from zigzag position k on (k from 1) in the last bits
// before a marker or the end of the data (entropy_buffered_steps.h: the tail
// steps).
RunEnd tailAcSteps(BitBuffer& b, const HuffmanLookahead& acLook, int16_t* block, size_t k)
{
    const auto put = [block](size_t at, int32_t value, uintptr_t) {
        block[positions.natural[at]] = int16_t(value);
    };
    while (k < 64) {
        const AcStep step = tailAcStep(b, acLook, k, put);
        if (step == AcStep::stopped)
            return RunEnd::stopped;
        if (step == AcStep::endOfBlock)
            return k == 1 ? RunEnd::dcOnly : k <= 10 ? RunEnd::corner : RunEnd::anywhere;
    }
    return RunEnd::anywhere;
}

[[gnu::noinline]] TailEnd tailAc(BitBuffer b, const HuffmanLookahead& acLook, int16_t* block, size_t k)
{
    const RunEnd end = tailAcSteps(b, acLook, block, k);
    return TailEnd{end, b};
}

// A whole block in those last bits.
[[gnu::noinline]] TailEnd tailBlock(BitBuffer b, const HuffmanLookahead& dcLook,
                                    const HuffmanLookahead& acLook, int16_t* block, int32_t& predictor)
{
    const int32_t kept = predictor;
    if (b.count < 1 || !tailDcStep(b, dcLook, predictor))
        return TailEnd{RunEnd::stopped, b};
    block[0] = int16_t(predictor);
    const RunEnd end = tailAcSteps(b, acLook, block, 1);
    if (end == RunEnd::stopped)
        predictor = kept;
    return TailEnd{end, b};
}

// Takes a tail function's buffer back.
inline RunEnd tailTaken(BitBuffer& b, const TailEnd& tail)
{
    b = tail.buffer;
    return tail.end;
}

// One block at the front of `b`: the DC difference into `predictor` and
// entry 0, then the AC coefficients into `block` (all zero before). The
// block decoder's steps (entropy_buffered_steps.h), on a buffer the caller
// holds. A block that may have coefficients outside the corner goes
// through the full transform, which gives the corner one's samples on any
// block: the choice needs no count kept coefficient by coefficient.
[[gnu::always_inline]] inline RunEnd runBlock(BitBuffer& b, const HuffmanLookahead& dcLook,
                                              const AcLookahead& acLook, int16_t* block,
                                              int32_t& predictor)
{
    // Topped up at every block: a test of the count alone would go either
    // way as the data does.
    refill(b);
    if (b.count <= symbolBitsMax) [[unlikely]]
        return tailTaken(b, tailBlock(b, dcLook, acLook, block, predictor));
    const DcStep dc = dcStep(b, dcLook, predictor);
    if (dc == DcStep::stopped)
        return RunEnd::stopped;
    block[0] = int16_t(predictor);

    // The AC coefficients: the buffer topped up, then five common steps
    // with no test of the count (a common step takes at most lookaheadBits,
    // five of them no more than a full buffer), one where the data ends
    // sooner. Topping up costs less than a test of the count at every step,
    // which would go either way as the data does.
    // The first four need no top-up after a DC difference from the lookahead
    // (at most lookaheadBits of a full buffer): a block with no AC
    // coefficient, most blocks of some streams, takes one top-up in all.
    const auto put = [block](size_t k, int32_t value, uintptr_t) {
        block[positions.natural[k]] = int16_t(value);
    };
    size_t k = 1;
    uint64_t entry;
    if (dc != DcStep::fromEntry)
        refill(b);
    if (b.count >= 4 * lookaheadBits) [[likely]] {
        if (!commonAcStep(b, acLook, k, entry, put) || !commonAcStep(b, acLook, k, entry, put) ||
            !commonAcStep(b, acLook, k, entry, put) || !commonAcStep(b, acLook, k, entry, put))
            goto special;
    }
    for (;;) {
        refill(b);
        if (b.count < 5 * lookaheadBits) [[unlikely]] {
            if (b.count < lookaheadBits) {
                if (k >= 64)
                    break;
                return tailTaken(b, tailAc(b, acLook, block, k));
            }
            if (!commonAcStep(b, acLook, k, entry, put))
                goto special;
            continue;
        }
        if (!commonAcStep(b, acLook, k, entry, put) || !commonAcStep(b, acLook, k, entry, put) ||
            !commonAcStep(b, acLook, k, entry, put) || !commonAcStep(b, acLook, k, entry, put) ||
            !commonAcStep(b, acLook, k, entry, put))
            goto special;
        continue;
    special:
        if (k >= 64)
            break;
        if ((entry & pairEnds) != 0 && endOfBlockStep(b, k, entry, put)) [[likely]] {
            block[0] = int16_t(predictor); // an EOB alone stored its 0 there
            return runEnds[k];
        }
        const PairEnd end = pairEndStep(b, k, entry, put);
        if (end == PairEnd::endOfBlock) {
            if (k == 1)
                return RunEnd::dcOnly;
            break;
        }
        if (end == PairEnd::next)
            continue;
        refill(b);
        if (b.count <= symbolBitsMax)
            return tailTaken(b, tailAc(b, acLook, block, k));
        const AcStep step = generalAcStep(b, acLook, k, put, entry);
        if (step == AcStep::stopped)
            return RunEnd::stopped;
        if (step == AcStep::endOfBlock) {
            if (k == 1)
                return RunEnd::dcOnly;
            break;
        }
    }
    // Zigzag positions 0 to 9 lie in the corner, 10 (row 4) does not.
    return k <= 10 ? RunEnd::corner : RunEnd::anywhere;
}

// Clears what a block of that outside count may hold: entry 0, the 4 x 4
// corner, or everything.
inline void clearStored(int16_t* block, int32_t outside)
{
    const uint64_t zero = 0;
    if (outside == dcOnlyBlock) {
        block[0] = 0;
    } else if (outside == 0) {
#pragma GCC unroll 4
        for (int32_t row = 0; row < 4; ++row)
            std::memcpy(block + 8 * row, &zero, 8);
    } else {
#pragma GCC unroll 16
        for (int32_t i = 0; i < 64; i += 4)
            std::memcpy(block + i, &zero, 8);
    }
}

// The scan as the run takes it; false where it does not.
struct RunSetup {
    int32_t ids[3];
    const HuffmanLookahead* dc[3];
    const AcLookahead* ac[3];
    const int16_t* quant[3];
    const ReferenceQuant* referenceQuant[3];
};

bool setUpRun(const JpegDecoder& d, RunSetup& run)
{
    const FrameHeader& f = d.frame;
    const ScanHeader& scan = d.scan;
    if (scan.scanComponentCount != 3 || scan.mcusPerRow < 1 || !d.useMcuRuns || !d.useBufferedEntropy)
        return false;
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t c = scan.scanIds[i];
        const int32_t sampling = i == 0 ? 2 : 1;
        if (c < 0 || c > maxComponentId || f.hSampling[c] != sampling || f.vSampling[c] != sampling)
            return false;
        run.ids[i] = c;
        run.dc[i] = d.tables.dcTables[scan.dcTableSelector[i] & 15].lookahead;
        run.ac[i] = d.tables.acTables[scan.acTableSelector[i] & 15].lookahead;
        if (run.dc[i] == nullptr || run.ac[i] == nullptr)
            return false;
        run.quant[i] = d.tables.fastQuant[f.quantSelector[c] & 15];
        run.referenceQuant[i] = d.tables.referenceQuant[f.quantSelector[c] & 15];
    }
    // Two scan components of one plane would write the same samples twice.
    return run.ids[0] != run.ids[1] && run.ids[0] != run.ids[2] && run.ids[1] != run.ids[2];
}

// The run over a buffer open before it.
int32_t runMcus(JpegDecoder& d, const RunSetup& run, int32_t count)
{
    BitBuffer b; // opened inline: its address stays here, and it stays in registers
    if (!openEntropyBuffer(d, b))
        return 0;
    ScanHeader& scan = d.scan;
    int32_t predictors[3] = {scan.dcPredictors[0], scan.dcPredictors[1], scan.dcPredictors[2]};
    int16_t(*const blocks)[64] = d.mcuBlocks;
    const int32_t perRow = scan.mcusPerRow;
    int32_t column = d.state.mcuCount % perRow;
    int32_t row = d.state.mcuCount / perRow;
    int32_t done = 0;
    for (; done < count; ++done) {
        if (stretchRunsOut(d, b)) [[unlikely]] {
            d.bufferedEntropy.buffer = b;
            advanceStretch(d);
            b = d.bufferedEntropy.buffer;
        }
        const BitBuffer start = b;
        const int32_t kept[3] = {predictors[0], predictors[1], predictors[2]};
        int32_t outside[6];
        bool stopped = false;
        for (int32_t i = 0; i < 6; ++i) {
            const int32_t s = i < 4 ? 0 : i - 3;
            const RunEnd end = runBlock(b, *run.dc[s], *run.ac[s], blocks[i], predictors[s]);
            if (end == RunEnd::stopped) [[unlikely]] {
                stopped = true;
                break;
            }
            outside[i] = int32_t(end);
        }
        if (stopped) [[unlikely]] {
            // The block path decodes this MCU again from its start.
            b = start;
            for (int32_t s = 0; s < 3; ++s)
                predictors[s] = kept[s];
            std::memset(blocks, 0, sizeof d.mcuBlocks);
            break;
        }
        const int32_t x = column * 16;
        const int32_t y = row * 16;
        if (d.kernels.fastPath)
            outputMcu420Fast(d, blocks, run.ids, run.quant, outside, x, y);
        else
            outputMcu420Reference(d, blocks, run.ids, run.referenceQuant, outside, x, y);
        for (int32_t i = 0; i < 6; ++i)
            clearStored(blocks[i], outside[i]);
        if (++column == perRow) {
            column = 0;
            ++row;
        }
    }
    if (done > 0) {
        for (int32_t s = 0; s < 3; ++s)
            scan.dcPredictors[s] = predictors[s];
        d.dcPredictor = predictors[2]; // the last block's, as the block path leaves it
    }
    keepEntropyBuffer(d, b);
    return done;
}

} // namespace

int32_t decodeMcuRun420(JpegDecoder& d, int32_t count)
{
    RunSetup run;
    if (count < 1 || !setUpRun(d, run))
        return 0;
    BufferedEntropyState& m = d.bufferedEntropy;
    if (!m.open) {
        if (!startEntropyBuffer(d))
            return 0;
        m.open = 1;
    }
    return runMcus(d, run, count);
}

} // namespace kv::jpeg
