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

// A coefficient whose code and magnitude lie in the lookahead: stored, and
// true; false, with its table entry, for anything else.
[[gnu::always_inline]] inline bool commonStep(BitBuffer& b, const HuffmanLookahead& acLook,
                                              int16_t* block, size_t& k, int32_t& entry)
{
    entry = acLook.coefficient[peekBits(b, lookaheadBits)];
    const size_t next = k + ((uint32_t(entry) >> 8) & 0xFF);
    if (next > 64) [[unlikely]]
        return false;
    block[positions.natural[next - 1]] = int16_t(entry >> 16);
    k = next;
    dropBits(b, entry & 0xFF);
    return true;
}

// One block at the front of `b`: the DC difference into `predictor` and
// entry 0, then the AC coefficients into `block` (all zero before). The
// same steps as the block decoder's (entropy_buffered.cpp), on a buffer the
// caller holds. A block that may have coefficients outside the corner goes
// through the full transform, which gives the corner one's samples on any
// block: the choice needs no count kept coefficient by coefficient.
[[gnu::always_inline]] inline RunEnd runBlock(BitBuffer& b, const HuffmanLookahead& dcLook,
                                              const HuffmanLookahead& acLook, int16_t* block,
                                              int32_t& predictor)
{
    // Topped up at every block: a test of the count alone would go either
    // way as the data does.
    refill(b);
    if (b.count <= symbolBitsMax)
        return RunEnd::stopped;
    const int32_t dcEntry = dcLook.coefficient[peekBits(b, lookaheadBits)];
    int32_t diff;
    if (dcEntry != 0) [[likely]] {
        dropBits(b, dcEntry & 0xFF);
        diff = dcEntry >> 16;
    } else {
        int32_t length = 0;
        const int32_t s = symbolAt(dcLook, b, length);
        if (s < 0 || s > 15)
            return RunEnd::stopped;
        dropBits(b, length);
        diff = s == 0 ? 0 : extendBits(takeBits(b, s), s);
    }
    predictor = int32_t(uint32_t(predictor) + uint32_t(diff));
    block[0] = int16_t(predictor);

    // The AC coefficients: the buffer topped up, then five common steps
    // with no test of the count (a common step takes at most lookaheadBits,
    // five of them no more than a full buffer), one where the data ends
    // sooner. Topping up costs less than a test of the count at every step,
    // which would go either way as the data does.
    // The first four need no top-up after a DC difference from the lookahead
    // (at most lookaheadBits of a full buffer): a block with no AC
    // coefficient, most blocks of some streams, takes one top-up in all.
    size_t k = 1;
    int32_t entry;
    if (dcEntry == 0)
        refill(b);
    if (b.count >= 4 * lookaheadBits) [[likely]] {
        if (!commonStep(b, acLook, block, k, entry) || !commonStep(b, acLook, block, k, entry) ||
            !commonStep(b, acLook, block, k, entry) || !commonStep(b, acLook, block, k, entry))
            goto special;
    }
    for (;;) {
        refill(b);
        if (b.count < 5 * lookaheadBits) [[unlikely]] {
            if (b.count < lookaheadBits) {
                if (k >= 64)
                    break;
                return RunEnd::stopped;
            }
            if (!commonStep(b, acLook, block, k, entry))
                goto special;
            continue;
        }
        if (!commonStep(b, acLook, block, k, entry) || !commonStep(b, acLook, block, k, entry) ||
            !commonStep(b, acLook, block, k, entry) || !commonStep(b, acLook, block, k, entry) ||
            !commonStep(b, acLook, block, k, entry))
            goto special;
        continue;
    special:
        if (k >= 64)
            break;
        if ((entry & (acEndOfBlockStep << 8)) != 0) {
            dropBits(b, entry & 0xFF);
            if (k == 1)
                return RunEnd::dcOnly;
            break;
        }
        refill(b);
        if (b.count <= symbolBitsMax)
            return RunEnd::stopped;
        int32_t length = 0;
        const int32_t rs = symbolAt(acLook, b, length);
        if (rs < 0)
            return RunEnd::stopped;
        dropBits(b, length);
        const int32_t run = rs >> 4;
        const int32_t s = rs & 15;
        if (s != 0) {
            k += run;
            if (k >= 64)
                return RunEnd::stopped;
            block[positions.natural[k]] = int16_t(extendBits(takeBits(b, s), s));
            ++k;
        } else if (run == 15) {
            k += 16;
        } else {
            if (k == 1)
                return RunEnd::dcOnly;
            break; // EOB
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
    const HuffmanLookahead* ac[3];
    const int16_t* quant[3];
    const int32_t* referenceQuant[3];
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

} // namespace

int32_t decodeMcuRun420(JpegDecoder& d, int32_t count)
{
    RunSetup run;
    if (count < 1 || !setUpRun(d, run))
        return 0;
    BitBuffer opened;
    if (!openEntropyBuffer(d, opened))
        return 0;
    BitBuffer b = opened; // a copy whose address stays here, kept in registers
    ScanHeader& scan = d.scan;
    int32_t predictors[3] = {scan.dcPredictors[0], scan.dcPredictors[1], scan.dcPredictors[2]};
    int16_t(*const blocks)[64] = d.mcuBlocks;
    const int32_t perRow = scan.mcusPerRow;
    int32_t column = d.state.mcuCount % perRow;
    int32_t row = d.state.mcuCount / perRow;
    int32_t done = 0;
    for (; done < count; ++done) {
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

} // namespace kv::jpeg
