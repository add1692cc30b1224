#include "jpeg/segments.h"

#include <cstring>

#include "jpeg/idct_reference.h"

namespace kv::jpeg {

namespace {

constexpr int32_t baselinePrecision = 8;
constexpr int32_t maxSamplingFactor = 4;
constexpr int32_t maxScanComponents = 4;

// A header read past the end of the data was cut, whatever its values say.
void refuse(JpegDecoder& d, DecodeOutcome why)
{
    if (d.reader.position > d.reader.size)
        why = d.state.mcuTotal == 0 ? DecodeOutcome::cutInHeaders : DecodeOutcome::cutShort;
    refuseFrame(d.state, why);
}

// Table tq exists in the form of the path in use.
bool quantTableExists(const JpegDecoder& d, int32_t tq)
{
    return d.kernels.fastPath ? d.tables.fastQuant[tq] != nullptr
                              : d.tables.referenceQuant[tq] != nullptr;
}

// ceil(ceil(samples / maxFactor) / 8) for samples >= 1, in the integer form
// the geometry uses throughout (division truncates towards zero).
int32_t blocksAcross(int32_t samples, int32_t maxFactor)
{
    return ((samples - 1) / maxFactor + 1 - 1) / 8 + 1;
}

// MCU counts and the MCU total of the current scan, from the frame header.
void computeScanCounts(DecodeState& s, ScanHeader& scan, const FrameHeader& frame)
{
    if (scan.scanComponentCount == 1) {
        const int32_t c = scan.scanIds[0];
        scan.mcusPerRow = blocksAcross(frame.hSampling[c] * frame.width, frame.hMax);
        scan.mcuRows = blocksAcross(frame.vSampling[c] * frame.height, frame.vMax);
    } else {
        scan.mcusPerRow = frame.mcusPerRow;
        scan.mcuRows = frame.mcuRows;
    }
    s.mcuTotal = frame.height != 0 ? scan.mcusPerRow * scan.mcuRows : -1;
}

// The bytes of the planes of a frame `height` lines high.
int64_t planeBytes(const FrameHeader& f, int32_t height)
{
    int64_t sum = 0;
    for (int32_t id = 0; id <= maxComponentId; ++id)
        if (f.hSampling[id] != 0)
            sum += int64_t((f.width * f.hSampling[id] - 1) / f.hMax + 1) *
                   ((height * f.vSampling[id] - 1) / f.vMax + 1);
    return sum;
}

// The lines the planes are laid out for while a DNL segment is to give the
// height: the most whose planes fit the output buffer (1 when none do, which
// the commit refuses). Rows arrive in order, so the DNL's height then cuts
// the planes (moveDnlPlanes).
int32_t linesLaidOut(const FrameHeader& f)
{
    int32_t low = 1, high = 65535;
    while (low < high) {
        const int32_t mid = low + (high - low + 1) / 2;
        if (planeBytes(f, mid) <= frameBufferSize)
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

} // namespace

int64_t computeFrameGeometry(FrameHeader& f)
{
    f.hMax = 1;
    f.vMax = 1;
    for (int32_t id = 0; id <= maxComponentId; ++id) {
        if (f.hSampling[id] > f.hMax)
            f.hMax = f.hSampling[id];
        if (f.vSampling[id] > f.vMax)
            f.vMax = f.vSampling[id];
    }
    const int32_t lines = f.height != 0 ? f.height : linesLaidOut(f);
    int64_t sum = 0;
    for (int32_t id = 0; id <= maxComponentId; ++id) {
        if (f.hSampling[id] == 0)
            continue;
        f.compWidth[id] = (f.width * f.hSampling[id] - 1) / f.hMax + 1;
        f.compHeight[id] = (lines * f.vSampling[id] - 1) / f.vMax + 1;
        // Offsets are only stored while they can still be inside the buffer;
        // a sum beyond it refuses the header anyway.
        f.planeOffset[id] = sum <= frameBufferSize ? int32_t(sum) : 0;
        sum += int64_t(f.compWidth[id]) * f.compHeight[id];
    }
    f.mcusPerRow = blocksAcross(f.width, f.hMax);
    f.mcuRows = f.height != 0 ? blocksAcross(f.height, f.vMax) : 0;
    return sum;
}

namespace {

// The one way a frame header takes effect: its geometry computed, refused
// when the planes would not fit the output buffer, else made the record's.
bool commitFrameHeader(JpegDecoder& d, FrameHeader& f)
{
    const int64_t size = computeFrameGeometry(f);
    if (size > frameBufferSize) {
        refuse(d, DecodeOutcome::tooLarge);
        return false;
    }
    d.frame = f;
    d.state.decodedSize = int32_t(size);
    return true;
}

} // namespace

void parseFrameHeader(JpegDecoder& d)
{
    StreamReader& r = d.reader;
    FrameFacts& facts = d.facts;
    // Parsed into a copy: only a header within the limits replaces the record.
    FrameHeader f = d.frame;
    nextWord(r); // length, not used
    f.precision = nextByte(r);
    f.height = nextWord(r);
    f.width = nextWord(r);
    for (int32_t id = 0; id <= maxComponentId; ++id) {
        f.hSampling[id] = 0;
        f.vSampling[id] = 0;
        f.quantSelector[id] = 0;
    }
    f.componentCount = nextByte(r);
    facts = FrameFacts{0xC0, f.precision, f.width, f.height, f.componentCount, {}, {}, facts.ownTables};
    if (f.precision != baselinePrecision) {
        refuse(d, DecodeOutcome::precision);
        return;
    }
    if (f.componentCount < 1 || f.componentCount > componentIdCount) {
        refuse(d, DecodeOutcome::components);
        return;
    }
    if (f.width == 0) {
        refuse(d, DecodeOutcome::tooLarge);
        return;
    }
    for (int32_t k = 0; k < f.componentCount; ++k) {
        const int32_t ci = nextByte(r);
        const int32_t b = nextByte(r);
        const int32_t tq = nextByte(r);
        const int32_t h = b >> 4;
        const int32_t v = b & 15;
        facts.hSampling[k] = h;
        facts.vSampling[k] = v;
        if (ci > maxComponentId || f.hSampling[ci] != 0 || tq >= tableIdCount) {
            refuse(d, DecodeOutcome::components);
            return;
        }
        if (h < 1 || h > maxSamplingFactor || v < 1 || v > maxSamplingFactor) {
            refuse(d, DecodeOutcome::sampling);
            return;
        }
        f.componentIds[k] = ci;
        f.hSampling[ci] = h;
        f.vSampling[ci] = v;
        f.quantSelector[ci] = tq;
    }
    commitFrameHeader(d, f);
}

void parseScanHeader(JpegDecoder& d)
{
    StreamReader& r = d.reader;
    const FrameHeader& f = d.frame;
    ScanHeader scan = d.scan;
    nextWord(r); // length, not used
    const int32_t ns = nextByte(r);
    if (ns < 1 || ns > maxScanComponents) {
        refuse(d, DecodeOutcome::scanHeader);
        return;
    }
    scan.scanComponentCount = ns;
    for (int32_t i = 0; i < ns; ++i) {
        const int32_t cs = nextByte(r);
        const int32_t b = nextByte(r);
        const int32_t td = b >> 4;
        const int32_t ta = b & 15;
        bool repeated = false;
        for (int32_t j = 0; j < i; ++j)
            repeated = repeated || scan.scanIds[j] == cs;
        // Each scan component must be a component of the frame whose tables
        // exist: the Huffman tables of slots 0 and 1 always do (built in
        // or the frame's own), and the quantisation table, in the form of
        // the path in use, must have come in a DQT segment by now.
        if (cs > maxComponentId || f.hSampling[cs] == 0 || repeated || td >= huffmanSlotIds ||
            ta >= huffmanSlotIds || !quantTableExists(d, f.quantSelector[cs])) {
            refuse(d, DecodeOutcome::scanHeader);
            return;
        }
        scan.scanIds[i] = cs;
        scan.dcTableSelector[i] = td;
        scan.acTableSelector[i] = ta;
    }
    scan.Ss = nextByte(r);
    scan.Se = nextByte(r);
    const int32_t b = nextByte(r);
    scan.Ah = b >> 4;
    scan.Al = b & 15;
    for (int32_t i = 0; i < ns; ++i)
        scan.dcPredictors[i] = 0;
    computeScanCounts(d.state, scan, f);
    d.scan = scan;
}

namespace {

// One step of a DQT table: a byte (Pq 0) or a big-endian word (Pq 1).
int32_t quantStep(StreamReader& r, int32_t pq)
{
    int32_t value = nextByte(r);
    if (pq == 1)
        value = (value << 8) | nextByte(r);
    return value;
}

// Keeps table t's form of the path in use as the frame found it, the first
// time the frame overwrites it (decoder_record.h: FrameStartState).
void keepQuantTable(JpegDecoder& d, int32_t t)
{
    FrameStartState& start = d.frameStart;
    const TableSet& tables = d.tables;
    if (d.kernels.fastPath) {
        const uint32_t bit = 1u << t;
        if ((start.keptQuant & bit) == 0) {
            start.keptQuant |= bit;
            start.fastQuant[t] = tables.fastQuant[t];
            std::memcpy(start.fastQuantSteps[t], tables.fastQuantSteps[t],
                        sizeof start.fastQuantSteps[t]);
        }
    } else {
        const uint32_t bit = 1u << (16 + t);
        if ((start.keptQuant & bit) == 0) {
            start.keptQuant |= bit;
            start.referenceQuant[t] = tables.referenceQuant[t];
            start.referenceQuantTables[t] = tables.referenceQuantTables[t];
        }
    }
}

} // namespace

void parseQuantTables(JpegDecoder& d)
{
    StreamReader& r = d.reader;
    TableSet& tables = d.tables;
    nextWord(r); // length, not used: tables run until an 0xFF stands in place of Pq/Tq
    while (r.position < r.size) {
        const int32_t b = nextByte(r);
        if (b == 0xFF)
            break;
        const int32_t pq = b >> 4;
        const int32_t t = b & 15;
        if (pq >= 2)
            return;
        // Only the form of the path in use is built; the fast form keeps the
        // low 16 bits of each step.
        keepQuantTable(d, t);
        if (d.kernels.fastPath) {
            int16_t* const table = tables.fastQuantSteps[t];
            tables.fastQuant[t] = table;
            for (int32_t k = 0; k < 64; ++k)
                table[naturalOrder[k]] = int16_t(quantStep(r, pq));
        } else {
            ReferenceQuant& table = tables.referenceQuantTables[t];
            tables.referenceQuant[t] = &table;
            for (int32_t k = 0; k < 64; ++k)
                table.steps[naturalOrder[k]] = quantStep(r, pq);
            prepareReferenceQuant(table);
        }
    }
    // The 0xFF that ended the tables starts the next marker.
    r.position -= 1;
}

void parseRestartInterval(JpegDecoder& d)
{
    StreamReader& r = d.reader;
    nextWord(r); // length, not used
    d.frame.restartInterval = nextWord(r);
}

namespace {

// The planes laid out for the lines of `from` moved to the layout of `to`
// (same components and width), each keeping its first rows: planes that
// move down in the buffer go first to last, planes that move up last to
// first, so that no plane is overwritten before it has moved.
void movePlanes(JpegDecoder& d, const FrameHeader& from, const FrameHeader& to)
{
    if (d.frameBuffer == nullptr)
        return;
    // Every offset moves the way the planes' heights do.
    bool down = true;
    for (int32_t id = 0; id <= maxComponentId; ++id)
        if (to.hSampling[id] != 0) {
            down = to.compHeight[id] <= from.compHeight[id];
            break;
        }
    for (int32_t k = 0; k <= maxComponentId; ++k) {
        const int32_t id = down ? k : maxComponentId - k;
        if (to.hSampling[id] == 0)
            continue;
        const int32_t rows = to.compHeight[id] < from.compHeight[id] ? to.compHeight[id]
                                                                     : from.compHeight[id];
        std::memmove(d.frameBuffer + to.planeOffset[id], d.frameBuffer + from.planeOffset[id],
                     size_t(to.compWidth[id]) * size_t(rows));
    }
}

} // namespace

void parseLineCount(JpegDecoder& d)
{
    StreamReader& r = d.reader;
    nextWord(r); // length, not used
    const FrameHeader laidOut = d.frame;
    FrameHeader f = d.frame;
    f.height = nextWord(r);
    // The geometry follows the new height even before the first scan, so that
    // the planes always match the header; the rows decoded so far move with
    // their planes, cut to the new height.
    if (!commitFrameHeader(d, f))
        return;
    movePlanes(d, laidOut, d.frame);
    if (d.scan.scanComponentCount != 0)
        computeScanCounts(d.state, d.scan, f);
}

void parseHuffmanTables(JpegDecoder& d)
{
    StreamReader& r = d.reader;
    OwnHuffmanTables& own = d.ownHuffman;
    const int32_t start = r.position;
    const int32_t length = nextWord(r);
    // The tables fill the segment exactly, and the segment lies in the data.
    const int64_t end = int64_t{start} + length;
    bool wellFormed = length >= 2 && end <= r.size;
    bool differing = false;
    for (int32_t p = start + 2; wellFormed && p < end;) {
        HuffmanDefinition read;
        const int32_t taken = readHuffmanDefinition(r.data + p, int32_t(end - p), read);
        if (taken == 0) {
            wellFormed = false;
            break;
        }
        differing = takeOwnTable(own, read, d.tables.dcTables, d.tables.acTables) || differing;
        p += taken;
    }
    if (!wellFormed) {
        if (own.mode == OwnTablesMode::install)
            refuse(d, DecodeOutcome::badTables);
    } else if (differing) {
        own.differing = 1;
        d.facts.ownTables = 1;
        // The frame was coded with tables of its own: a pass with the
        // built-in ones stops here, before any block of them is decoded.
        if (own.mode == OwnTablesMode::probe)
            refuse(d, DecodeOutcome::ownTables);
    }
    // Whatever the segment holds, the reader moves on by its length field,
    // as past any other segment.
    r.position += length - 2;
}

void skipSegment(JpegDecoder& d)
{
    const int32_t length = nextWord(d.reader);
    d.reader.position += length - 2;
}

} // namespace kv::jpeg
