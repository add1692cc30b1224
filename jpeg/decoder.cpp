#include "jpeg/decoder.h"

#include "jpeg/block_output.h"
#include "jpeg/decode_state.h"
#include "jpeg/decoder_memory.h"
#include "jpeg/entropy_decoder.h"
#include "jpeg/entropy_fast.h"
#include "jpeg/huffman_lookahead.h"
#include "jpeg/huffman_tables.h"
#include "jpeg/idct_fast.h"
#include "jpeg/idct_reference.h"
#include "jpeg/markers.h"
#include "jpeg/stream_reader.h"

int32_t decoderUseFastPath = 0;
int32_t decoderVectorLevel = 0;

namespace {

// Coefficients of the block being decoded, in the form of each path.
int32_t referenceBlock[64];
alignas(16) int16_t fastBlock[64];
// The next block of the same block row, decoded ahead so that both go
// through the two-block transform together.
alignas(16) int16_t fastBlockAhead[64];

// Larger frames cannot be addressed by the reader's signed 32-bit positions
// with room to spare for segment lengths.
constexpr uint32_t maxFrameBytes = 0x7F000000;

// Every MCU of a frame that fits the output buffer holds at least one sample
// of each plane, so no scan has more MCUs than the buffer has bytes. This
// bounds a scan still waiting for its number of lines (DNL).
constexpr int32_t maxScanMcus = static_cast<int32_t>(frameBufferSize);

// Reads the restart marker at an interval boundary; without one, searches
// for the next.
void processRestart()
{
    int32_t m = readMarker();
    while (m >= 0 && (m & 0xF8) != 0xD0)
        m = readMarker();  // other markers on the way are acted on as usual
    if (m >= 0) {
        // The RSTn's number is not checked against the interval's.
        while (readMarker() >= 0) {
        }
        return;
    }
    resynchronise();
}

// After the one block of scan component i (decoded into fastBlock, not yet
// output), the one block of component i + 1, when that component also has a
// single block per MCU and the fast decoder can take it whole: both are then
// transformed together. Returns whether it did; otherwise nothing has
// changed and component i + 1 is decoded as usual. Component i's predictor
// is stored first; on success so is component i + 1's.
bool pairWithNextComponent(int32_t i, int32_t x0, int32_t y0, int32_t outside)
{
    const FrameHeader& f = *frameHeader;
    ScanHeader& scan = *scanHeader;
    const int32_t c = scan.scanIds[i];
    const int32_t next = scan.scanIds[i + 1];
    if (next < 0 || next > maxComponentId || f.hSampling[next] != 1 || f.vSampling[next] != 1)
        return false;
    const int32_t ownPredictor = dcPredictor;
    scan.dcPredictors[i] = ownPredictor;
    dcPredictor = scan.dcPredictors[i + 1];
    FastCoefficients ahead{fastBlockAhead, 0};
    const int32_t outsideAhead = decodeBlockIfFast(ahead, tableSet->dcTables[scan.dcTableSelector[i + 1] & 15],
                                                   tableSet->acTables[scan.acTableSelector[i + 1] & 15]);
    if (outsideAhead < 0) {
        dcPredictor = ownPredictor;
        return false;
    }
    scan.dcPredictors[i + 1] = dcPredictor;
    // With one block per MCU, both blocks lie at the same place in their planes.
    outputApartFast(fastBlock, c, tableSet->fastQuant[f.quantSelector[c] & 15], outside, fastBlockAhead, next,
                    tableSet->fastQuant[f.quantSelector[next] & 15], outsideAhead, x0, y0);
    return true;
}

// One MCU of the current scan. Returns 1 when a block fails.
int32_t decodeMcu()
{
    const FrameHeader& f = *frameHeader;
    ScanHeader& scan = *scanHeader;
    DecodeState& s = decodeState;
    const int32_t ns = scan.scanComponentCount;
    if (ns < 1 || ns > scanSlotCount || scan.mcusPerRow < 1)
        return 1;
    if (s.skipBlocks) {
        // Every block of a skipped MCU keeps what its area held; clearing the
        // coefficient block once stands for clearing it block by block.
        if (decoderUseFastPath)
            clearBlock16(fastBlock);
        else
            clearBlock32(referenceBlock);
        return 0;
    }
    const int32_t mcuColumn = s.mcuCount % scan.mcusPerRow;
    const int32_t mcuRow = s.mcuCount / scan.mcusPerRow;
    for (int32_t i = 0; i < ns; ++i) {
        const int32_t c = scan.scanIds[i];
        // A frame header met inside the scan may have dropped the component.
        if (c < 0 || c > maxComponentId || f.hSampling[c] == 0)
            return 1;
        const int32_t h = ns == 1 ? 1 : f.hSampling[c];
        const int32_t v = ns == 1 ? 1 : f.vSampling[c];
        const HuffmanTable& dcTable = tableSet->dcTables[scan.dcTableSelector[i] & 15];
        const HuffmanTable& acTable = tableSet->acTables[scan.acTableSelector[i] & 15];
        dcPredictor = scan.dcPredictors[i];
        const bool pairs = decoderUseFastPath && h >= 2 && pairOutputAvailable();
        const bool pairAcross = decoderUseFastPath && ns > 1 && h == 1 && v == 1 && i + 1 < ns &&
                                pairOutputAvailable();
        bool pairedAcross = false;
        for (int32_t vv = 0; vv < v; ++vv) {
            for (int32_t hh = 0; hh < h; ++hh) {
                int32_t outside = 0;
                if (decoderUseFastPath) {
                    // The predictor's low 16 bits; the count picks the transform.
                    FastCoefficients coefficients{fastBlock, 0};
                    outside = decodeBlock(coefficients, dcTable, acTable);
                } else {
                    ReferenceCoefficients coefficients{referenceBlock};
                    outside = decodeBlock(coefficients, dcTable, acTable);
                }
                if (outside >= 64)
                    return 1;
                // Markers inside the block's data may have brought a header
                // that is refused: nothing more of this frame is written.
                if (s.headerRefused)
                    return 1;
                const int32_t x0 = (mcuColumn * h + hh) * 8;
                const int32_t y0 = (mcuRow * v + vv) * 8;
                const int32_t q = f.quantSelector[c] & 15;
                if (pairs && hh + 1 < h) {
                    // The block to the right, when the fast decoder can take
                    // it whole (it meets no marker, so this block's output
                    // is the same before or after it).
                    FastCoefficients ahead{fastBlockAhead, 0};
                    const int32_t outsideAhead = decodeBlockIfFast(ahead, dcTable, acTable);
                    if (outsideAhead >= 0) {
                        outputPairFast(fastBlock, fastBlockAhead, c, x0, y0, tableSet->fastQuant[q], outside,
                                       outsideAhead);
                        ++hh;
                        continue;
                    }
                }
                if (pairAcross && pairWithNextComponent(i, x0, y0, outside)) {
                    pairedAcross = true;
                    continue;
                }
                if (decoderUseFastPath)
                    outputBlockFast(fastBlock, c, x0, y0, tableSet->fastQuant[q], outside);
                else
                    outputBlockReference(referenceBlock, c, x0, y0, tableSet->referenceQuant[q]);
            }
        }
        if (pairedAcross) {
            ++i;  // component i + 1's block is done, both predictors stored
            continue;
        }
        scan.dcPredictors[i] = dcPredictor;
    }
    return 0;
}

// Decodes MCUs until the scan is complete (0) or a block fails (1). Blocks
// may leave the fast decoder's buffer open (entropy_fast.h): the reader is
// given its position before anything else reads the data.
int32_t decodeScanMcus()
{
    DecodeState& s = decodeState;
    for (;;) {
        const FrameHeader& f = *frameHeader;
        ScanHeader& scan = *scanHeader;
        if (s.mcuTotal < 0 && scan.mcusPerRow > 0 && s.mcuCount % scan.mcusPerRow == 0) {
            syncFastEntropy();
            if (peekMarkerCode() == 0xDC)
                readMarker();  // DNL: the number of lines arrives
        }
        if (s.mcuTotal >= 0 && s.mcuCount >= s.mcuTotal)
            return 0;
        if (s.headerRefused || s.mcuCount >= maxScanMcus)
            return 1;
        const int32_t ri = f.restartInterval;
        if (ri != 0)
            s.restartsActive = 1;
        if (s.mcuCount > 0 && ri > 0 && s.mcuCount % ri == 0) {
            syncFastEntropy();
            if (!s.skipBlocks)
                processRestart();
            // Interval j (MCUs j*Ri to (j+1)*Ri-1) follows RST((j-1) mod 8):
            // decoding resumes at the interval the found marker begins.
            if (s.skipBlocks && (((s.mcuCount / ri) ^ (s.foundRestart + 1)) & 7) == 0)
                s.skipBlocks = 0;
            for (int32_t i = 0; i < scan.scanComponentCount && i < scanSlotCount; ++i)
                scan.dcPredictors[i] = 0;
        }
        if (decodeMcu() != 0)
            return 1;
        s.mcuCount += 1;
    }
}

int32_t decodeScan()
{
    const int32_t result = decodeScanMcus();
    syncFastEntropy();
    return result;
}

}  // namespace

namespace {

// One pass over the frame with the tables as they stand.
int decodeFrameOnce(const uint8_t* data, uint32_t size, uint8_t* output, int32_t* decodedSizeOut)
{
    setSource(data, static_cast<int32_t>(size));
    resetFastEntropy();
    resetDecodeState(output);

    DecodeState& s = decodeState;
    if (readMarkers() < 0 || s.headerRefused)
        return 0;
    for (;;) {
        if (s.mcuTotal >= 0 && s.mcuCount >= s.mcuTotal) {
            // The scan is complete, or none has been announced: more markers
            // must follow.
            s.mcuCount = 0;
            if (readMarkers() < 0 || s.headerRefused)
                return 0;
            if (s.endOfData || s.imageClosed) {
                if (decodedSizeOut != nullptr)
                    *decodedSizeOut = s.decodedSize;
                return 1;
            }
        }
        if (decodeScan() != 0)
            return 0;
    }
}

}  // namespace

int decodeFrame(const uint8_t* data, uint32_t size, uint8_t* output, int32_t* decodedSizeOut)
{
    if (tableSet == nullptr || frameHeader == nullptr || scanHeader == nullptr || output == nullptr ||
        (data == nullptr && size != 0) || size > maxFrameBytes)
        return 0;
    // The built-in tables first, as the capture hardware codes with them:
    // a frame that decodes so is never decoded otherwise.
    OwnHuffmanTables& own = tableSet->ownHuffman;
    startOwnTables(own, OwnTablesMode::note);
    if (decodeFrameOnce(data, size, output, decodedSizeOut) != 0)
        return 1;
    if (own.differing == 0 || own.malformed != 0)
        return 0;
    // Then with the frame's own tables, installed as its DHT segments come.
    startOwnTables(own, OwnTablesMode::install);
    const int result = decodeFrameOnce(data, size, output, decodedSizeOut);
    restoreBuiltinTables(own, tableSet->dcTables, tableSet->acTables);
    startOwnTables(own, OwnTablesMode::note);
    return result;
}

int createDecoder()
{
    if (tableSet != nullptr)
        return 1;
    tableSet = static_cast<TableSet*>(decoderAllocate(sizeof(TableSet)));
    frameHeader = static_cast<FrameHeader*>(decoderAllocate(sizeof(FrameHeader)));
    scanHeader = static_cast<ScanHeader*>(decoderAllocate(sizeof(ScanHeader)));
    if (tableSet == nullptr || frameHeader == nullptr || scanHeader == nullptr || !buildBuiltinTables()) {
        releaseDecoder();
        return 0;
    }
    buildHuffmanLookaheads();
    keepBuiltinTables(tableSet->ownHuffman, tableSet->dcTables, tableSet->acTables);
    return 1;
}

void releaseDecoder()
{
    if (tableSet != nullptr) {
        releaseHuffmanTables();
        for (int32_t id = 0; id < tableIdCount; ++id) {
            decoderRelease(tableSet->fastQuant[id]);
            decoderRelease(tableSet->referenceQuant[id]);
            tableSet->fastQuant[id] = nullptr;
            tableSet->referenceQuant[id] = nullptr;
        }
    }
    decoderRelease(tableSet);
    decoderRelease(frameHeader);
    decoderRelease(scanHeader);
    tableSet = nullptr;
    frameHeader = nullptr;
    scanHeader = nullptr;
}

const FrameHeader* currentFrameHeader() { return frameHeader; }
