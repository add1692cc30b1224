#include "jpeg/decoder.h"

#include <cstring>

#include "jpeg/block_output.h"
#include "jpeg/entropy_buffered.h"
#include "jpeg/huffman_tables.h"
#include "jpeg/idct_fast.h"
#include "jpeg/idct_reference.h"
#include "jpeg/markers.h"
#include "jpeg/mcu_run.h"

namespace kv::jpeg {

namespace {

// Larger frames cannot be addressed by the reader's signed 32-bit positions
// with room to spare for segment lengths.
constexpr uint32_t maxFrameBytes = 0x7F000000;

// Every MCU of a frame that fits the output buffer holds at least one sample
// of each plane, so no scan has more MCUs than the buffer has bytes. This
// bounds a scan still waiting for its number of lines (DNL).
constexpr int32_t maxScanMcus = int32_t(frameBufferSize);

// Reads the restart marker at an interval boundary; without one, searches
// for the next.
void processRestart(JpegDecoder& d)
{
    int32_t m = readMarker(d);
    while (m >= 0 && (m & 0xF8) != 0xD0)
        m = readMarker(d); // other markers on the way are acted on as usual
    if (m >= 0) {
        // The RSTn's number is not checked against the interval's.
        while (readMarker(d) >= 0) {
        }
        return;
    }
    resynchronise(d);
}

// After the one block of scan component i (decoded into block16, not yet
// output), the one block of component i + 1, when that component also has a
// single block per MCU and the buffered decoder can take it whole: both are then
// transformed together. Returns whether it did; otherwise nothing has
// changed and component i + 1 is decoded as usual. Component i's predictor
// is stored first; on success so is component i + 1's.
bool pairWithNextComponent(JpegDecoder& d, int32_t i, int32_t x0, int32_t y0, int32_t outside)
{
    const FrameHeader& f = d.frame;
    ScanHeader& scan = d.scan;
    const TableSet& tables = d.tables;
    const int32_t c = scan.scanIds[i];
    const int32_t next = scan.scanIds[i + 1];
    if (next < 0 || next > maxComponentId || f.hSampling[next] != 1 || f.vSampling[next] != 1)
        return false;
    const int32_t ownPredictor = d.dcPredictor;
    scan.dcPredictors[i] = ownPredictor;
    d.dcPredictor = scan.dcPredictors[i + 1];
    Coefficients16 ahead{d.block16Ahead, 0};
    if (!decodeBlockInBuffer(d, ahead, tables.dcTables[scan.dcTableSelector[i + 1] & 15],
                             tables.acTables[scan.acTableSelector[i + 1] & 15])) {
        d.dcPredictor = ownPredictor;
        return false;
    }
    scan.dcPredictors[i + 1] = d.dcPredictor;
    // With one block per MCU, both blocks lie at the same place in their planes.
    outputApartFast(d, d.block16, c, tables.fastQuant[f.quantSelector[c] & 15], outside, d.block16Ahead,
                    next, tables.fastQuant[f.quantSelector[next] & 15], ahead.outsideCount, x0, y0);
    return true;
}

// One MCU of the current scan, in the coefficient form and with the block
// output of the decoder's path (chosen once per scan): decoded, or why a
// block failed.
template <bool fastPath>
DecodeOutcome decodeMcu(JpegDecoder& d)
{
    const FrameHeader& f = d.frame;
    ScanHeader& scan = d.scan;
    DecodeState& s = d.state;
    const TableSet& tables = d.tables;
    const int32_t ns = scan.scanComponentCount;
    if (ns < 1 || ns > scanSlotCount || scan.mcusPerRow < 1)
        return DecodeOutcome::scanHeader;
    if (d.reader.skipBlocks) {
        ++s.skippedMcus;
        // Every block of a skipped MCU keeps what its area held; clearing the
        // coefficient block once stands for clearing it block by block.
        if constexpr (fastPath)
            clearBlock16(d.block16);
        else
            clearBlock32(d.referenceBlock);
        return DecodeOutcome::decoded;
    }
    const int32_t mcuColumn = s.mcuCount % scan.mcusPerRow;
    const int32_t mcuRow = s.mcuCount / scan.mcusPerRow;
    for (int32_t i = 0; i < ns; ++i) {
        const int32_t c = scan.scanIds[i];
        // A frame header met inside the scan may have dropped the component.
        if (c < 0 || c > maxComponentId || f.hSampling[c] == 0)
            return DecodeOutcome::scanHeader;
        const int32_t h = ns == 1 ? 1 : f.hSampling[c];
        const int32_t v = ns == 1 ? 1 : f.vSampling[c];
        const DcHuffmanTable& dcTable = tables.dcTables[scan.dcTableSelector[i] & 15];
        const AcHuffmanTable& acTable = tables.acTables[scan.acTableSelector[i] & 15];
        d.dcPredictor = scan.dcPredictors[i];
        const bool pairs = fastPath && h >= 2 && pairOutputAvailable(d);
        const bool pairAcross = fastPath && ns > 1 && h == 1 && v == 1 && i + 1 < ns &&
                                pairOutputAvailable(d);
        bool pairedAcross = false;
        for (int32_t vv = 0; vv < v; ++vv) {
            for (int32_t hh = 0; hh < h; ++hh) {
                int32_t outside = 0;
                if constexpr (fastPath) {
                    // The predictor's low 16 bits; the count picks the transform.
                    Coefficients16 coefficients{d.block16, 0};
                    const DecodeOutcome block = decodeBlock(d, coefficients, dcTable, acTable);
                    if (block != DecodeOutcome::decoded) [[unlikely]]
                        return block;
                    outside = coefficients.outsideCount;
                } else {
                    Coefficients32 coefficients{d.referenceBlock};
                    const DecodeOutcome block = decodeBlock(d, coefficients, dcTable, acTable);
                    if (block != DecodeOutcome::decoded) [[unlikely]]
                        return block;
                }
                const int32_t x0 = (mcuColumn * h + hh) * 8;
                const int32_t y0 = (mcuRow * v + vv) * 8;
                const int32_t q = f.quantSelector[c] & 15;
                if (pairs && hh + 1 < h) {
                    // The block to the right, when the buffered decoder can take
                    // it whole (it meets no marker, so this block's output
                    // is the same before or after it).
                    Coefficients16 ahead{d.block16Ahead, 0};
                    if (decodeBlockInBuffer(d, ahead, dcTable, acTable)) {
                        outputPairFast(d, d.block16, d.block16Ahead, c, x0, y0, tables.fastQuant[q],
                                       outside, ahead.outsideCount);
                        ++hh;
                        continue;
                    }
                }
                if (pairAcross && pairWithNextComponent(d, i, x0, y0, outside)) {
                    pairedAcross = true;
                    continue;
                }
                if constexpr (fastPath)
                    outputBlockFast(d, d.block16, c, x0, y0, tables.fastQuant[q], outside);
                else
                    outputBlockReference(d, d.referenceBlock, c, x0, y0, tables.referenceQuant[q]);
            }
        }
        if (pairedAcross) {
            ++i; // component i + 1's block is done, both predictors stored
            continue;
        }
        scan.dcPredictors[i] = d.dcPredictor;
    }
    return DecodeOutcome::decoded;
}

// Decodes MCUs until the scan is complete (decoded) or a block fails (why).
// Blocks may leave the buffered decoder's buffer open (entropy_buffered.h): the
// reader is given its position before anything else reads the data.
template <bool fastPath>
DecodeOutcome decodeScanMcus(JpegDecoder& d)
{
    DecodeState& s = d.state;
    StreamReader& r = d.reader;
    for (;;) {
        const FrameHeader& f = d.frame;
        ScanHeader& scan = d.scan;
        if (s.mcuTotal < 0 && scan.mcusPerRow > 0 && s.mcuCount % scan.mcusPerRow == 0) {
            syncBufferedEntropy(d);
            if (peekMarkerCode(r) == 0xDC)
                readMarker(d); // DNL: the number of lines arrives
        }
        if (s.mcuTotal >= 0 && s.mcuCount >= s.mcuTotal)
            return DecodeOutcome::decoded;
        if (s.failure != DecodeOutcome::decoded)
            return s.failure;
        if (s.mcuCount >= maxScanMcus)
            return DecodeOutcome::tooLarge;
        const int32_t ri = f.restartInterval;
        if (ri != 0)
            r.restartsActive = 1;
        if (s.mcuCount > 0 && ri > 0 && s.mcuCount % ri == 0) {
            syncBufferedEntropy(d);
            if (!r.skipBlocks)
                processRestart(d);
            // Interval j (MCUs j*Ri to (j+1)*Ri-1) follows RST((j-1) mod 8):
            // decoding resumes at the interval the found marker begins.
            if (r.skipBlocks && (((s.mcuCount / ri) ^ (s.foundRestart + 1)) & 7) == 0)
                r.skipBlocks = 0;
            for (int32_t i = 0; i < scan.scanComponentCount && i < scanSlotCount; ++i)
                scan.dcPredictors[i] = 0;
        }
        // MCUs up to the next restart boundary or the scan's end, whole
        // where the MCU-run decoder takes them; the MCU it stops before goes
        // block by block, which gives up a damaged interval (resynchronises)
        // where the bit-serial decoder does. The boundary is the interval's
        // as it stands now: the markers read at this restart may have
        // brought a new one (DRI), which the next boundary test reads.
        if (s.mcuTotal >= 0 && !r.skipBlocks) {
            int32_t limit = s.mcuTotal < maxScanMcus ? s.mcuTotal : maxScanMcus;
            const int32_t now = f.restartInterval;
            if (now > 0 && (s.mcuCount / now + 1) * now < limit)
                limit = (s.mcuCount / now + 1) * now;
            const int32_t wanted = limit - s.mcuCount;
            const int32_t done = decodeMcuRun420(d, wanted);
            s.mcuCount += done;
            if (done == wanted)
                continue;
        }
        const DecodeOutcome mcu = decodeMcu<fastPath>(d);
        if (mcu != DecodeOutcome::decoded)
            return mcu;
        s.mcuCount += 1;
    }
}

DecodeOutcome decodeScan(JpegDecoder& d)
{
    const DecodeOutcome result = d.kernels.fastPath ? decodeScanMcus<true>(d) : decodeScanMcus<false>(d);
    syncBufferedEntropy(d);
    return result;
}

// The planes of a three-component 4:2:0 frame as the conversions read them;
// width and height 0 for any other frame.
convert::PlanarImage planarImageOf(const JpegDecoder& d)
{
    const FrameHeader& f = d.frame;
    convert::PlanarImage image{};
    if (f.componentCount != 3)
        return image;
    int32_t ids[3];
    for (int32_t i = 0; i < 3; ++i) {
        ids[i] = f.componentIds[i];
        const int32_t sampling = i == 0 ? 2 : 1;
        if (ids[i] < 0 || ids[i] > maxComponentId || f.hSampling[ids[i]] != sampling ||
            f.vSampling[ids[i]] != sampling)
            return image;
    }
    image.luma = d.frameBuffer + f.planeOffset[ids[0]];
    image.cb = d.frameBuffer + f.planeOffset[ids[1]];
    image.cr = d.frameBuffer + f.planeOffset[ids[2]];
    image.lumaStride = f.compWidth[ids[0]];
    image.chromaStride = f.compWidth[ids[1]];
    image.width = f.width;
    image.height = f.height;
    return image;
}

} // namespace

void buildDecoderTables() { buildBuiltinTables(); }

void initDecoder(JpegDecoder& d, const DecoderKernels& kernels, uint8_t* frameBuffer)
{
    d = JpegDecoder{};
    d.kernels = kernels;
    d.useBufferedEntropy = 1;
    d.useMcuRuns = 1;
    d.frameBuffer = frameBuffer;
    d.bufferedEntropy.stretchBytes = stagingCapacity;
    resetBufferedEntropy(d);
    installBuiltinTables(d.tables);
    keepBuiltinTables(d.ownHuffman, d.tables.dcTables, d.tables.acTables);
}

namespace {

// The frame's components that no complete scan coded: their planes keep
// what the frame buffer held.
void noteUnscannedComponents(JpegDecoder& d)
{
    const FrameHeader& f = d.frame;
    DecodeState& s = d.state;
    for (int32_t i = 0; i < f.componentCount && i < componentIdCount; ++i) {
        const int32_t id = f.componentIds[i];
        if (id >= 0 && id <= maxComponentId && (s.scannedIds & (1u << id)) == 0)
            ++s.unscannedComponents;
    }
}

// One pass over the frame with the tables as they stand.
DecodeOutcome decodeFrameOnce(JpegDecoder& d, const uint8_t* data, uint32_t size,
                              convert::PlanarImage* image)
{
    setSource(d.reader, data, int32_t(size));
    resetBufferedEntropy(d);
    resetDecodeState(d.state);

    DecodeState& s = d.state;
    DecodeOutcome outcome = readMarkers(d);
    if (outcome == DecodeOutcome::noMarker)
        return DecodeOutcome::notJpeg;
    if (outcome != DecodeOutcome::decoded)
        return outcome;
    for (;;) {
        if (s.mcuTotal >= 0 && s.mcuCount >= s.mcuTotal) {
            // The scan is complete, or none has been announced: more markers
            // must follow.
            s.mcuCount = 0;
            outcome = readMarkers(d);
            if (outcome != DecodeOutcome::decoded)
                return outcome;
            if (s.endOfData || s.imageClosed) {
                noteUnscannedComponents(d);
                if (image != nullptr)
                    *image = planarImageOf(d);
                return DecodeOutcome::decoded;
            }
        }
        outcome = decodeScan(d);
        if (outcome != DecodeOutcome::decoded)
            return outcome;
        for (int32_t i = 0; i < d.scan.scanComponentCount && i < scanSlotCount; ++i)
            if (d.scan.scanIds[i] >= 0 && d.scan.scanIds[i] <= maxComponentId)
                s.scannedIds |= 1u << d.scan.scanIds[i];
    }
}

// The start of a frame's first pass (decoder_record.h: FrameStartState).
void noteFrameStart(JpegDecoder& d)
{
    FrameStartState& start = d.frameStart;
    start.frame = d.frame;
    start.scan = d.scan;
    start.dcPredictor = d.dcPredictor;
    start.outsideCount = d.outsideCount;
    start.keptQuant = 0;
}

// Back to the state the first pass started from.
void restoreFrameStart(JpegDecoder& d)
{
    FrameStartState& start = d.frameStart;
    TableSet& tables = d.tables;
    d.frame = start.frame;
    d.scan = start.scan;
    d.dcPredictor = start.dcPredictor;
    d.outsideCount = start.outsideCount;
    for (int32_t t = 0; t < tableIdCount; ++t) {
        if ((start.keptQuant & (1u << t)) != 0) {
            tables.fastQuant[t] = start.fastQuant[t];
            std::memcpy(tables.fastQuantSteps[t], start.fastQuantSteps[t],
                        sizeof tables.fastQuantSteps[t]);
        }
        if ((start.keptQuant & (1u << (16 + t))) != 0) {
            tables.referenceQuant[t] = start.referenceQuant[t];
            tables.referenceQuantTables[t] = start.referenceQuantTables[t];
        }
    }
    start.keptQuant = 0;
}

} // namespace

DecodeOutcome decodeFrame(JpegDecoder& d, const uint8_t* data, uint32_t size,
                          convert::PlanarImage* image)
{
    if (image != nullptr)
        *image = convert::PlanarImage{};
    d.facts = FrameFacts{};
    if (d.frameBuffer == nullptr || (data == nullptr && size != 0))
        return DecodeOutcome::notTaken;
    if (size > maxFrameBytes)
        return DecodeOutcome::tooLarge;
    // The built-in tables, until a DHT segment brings a table unlike them:
    // frames without tables of their own decode in this one pass.
    OwnHuffmanTables& own = d.ownHuffman;
    startOwnTables(own, OwnTablesMode::probe);
    noteFrameStart(d);
    DecodeOutcome result = decodeFrameOnce(d, data, size, image);
    if (result == DecodeOutcome::decoded || own.differing == 0) {
        startOwnTables(own, OwnTablesMode::note);
        return result;
    }
    // A frame is coded with the tables it defines: its own tables, installed
    // as its DHT segments come, from the state the first pass started from.
    restoreFrameStart(d);
    startOwnTables(own, OwnTablesMode::install);
    result = decodeFrameOnce(d, data, size, image);
    restoreBuiltinTables(own, d.tables.dcTables, d.tables.acTables);
    startOwnTables(own, OwnTablesMode::note);
    if (result == DecodeOutcome::decoded)
        return result;
    // Tables that do not decode the frame: the built-in ones after all. A
    // frame that fails so too is answered with why its own tables failed.
    restoreFrameStart(d);
    const DecodeOutcome builtin = decodeFrameOnce(d, data, size, image);
    return builtin == DecodeOutcome::decoded ? builtin : result;
}

} // namespace kv::jpeg
