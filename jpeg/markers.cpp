#include "jpeg/markers.h"

#include "jpeg/segments.h"

namespace kv::jpeg {

namespace {

constexpr int32_t markerSOF0 = 0xC0;
constexpr int32_t markerDHT = 0xC4;
constexpr int32_t markerJPG = 0xC8;
constexpr int32_t markerDAC = 0xCC;
constexpr int32_t markerSOI = 0xD8;
constexpr int32_t markerEOI = 0xD9;
constexpr int32_t markerSOS = 0xDA;
constexpr int32_t markerDQT = 0xDB;
constexpr int32_t markerDNL = 0xDC;
constexpr int32_t markerDRI = 0xDD;

bool isRestartMarker(int32_t code) { return (code & 0xF8) == 0xD0; }

} // namespace

int32_t readMarker(JpegDecoder& d)
{
    StreamReader& r = d.reader;
    DecodeState& s = d.state;
    int32_t a;
    if (r.bitIndex == 7) {
        a = int32_t(r.bitBuffer & 0xFF);
    } else {
        resetBits(r);
        if (r.position >= r.size) {
            s.endOfData = 1;
            return -1;
        }
        a = nextByte(r);
    }
    s.lastMarkerByte = a;
    if (a != 0xFF) {
        pushBackByte(r, a);
        return -1;
    }
    // Any run of 0xFF bytes ahead of the code byte is fill. Past the end of
    // the data the reader's substituted 0xFF 0xD9 ends the run as EOI.
    int32_t b;
    do {
        b = nextByte(r);
        s.lastMarkerByte = b;
    } while (b == 0xFF);
    if (b == 0) {
        // A stuffed data byte, not a marker: the entropy decoder gets the 0xFF.
        pushBackByte(r, 0xFF);
        return -1;
    }
    return dispatchMarker(d);
}

namespace {

// Why the first marker of a run was not there.
DecodeOutcome missingMarker(const JpegDecoder& d)
{
    const DecodeState& s = d.state;
    if (s.failure != DecodeOutcome::decoded)
        return s.failure;
    if (s.decodeStatus == statusMarkerError)
        return DecodeOutcome::markerError;
    if (s.endOfData)
        return s.mcuTotal == 0 ? DecodeOutcome::cutInHeaders : DecodeOutcome::cutShort;
    return DecodeOutcome::noMarker;
}

} // namespace

DecodeOutcome readMarkers(JpegDecoder& d)
{
    if (readMarker(d) < 0)
        return missingMarker(d);
    while (readMarker(d) >= 0) {
    }
    return d.state.failure;
}

int32_t dispatchMarker(JpegDecoder& d)
{
    StreamReader& r = d.reader;
    DecodeState& s = d.state;
    resetBits(r);
    int32_t m = s.lastMarkerByte;
    while (m == 0xFF) {
        m = nextByte(r);
        s.lastMarkerByte = m;
    }
    if (m < markerSOF0) {
        resynchronise(d);
        s.decodeStatus = statusMarkerError;
        return -1;
    }
    switch (m) {
    case markerSOF0:
        parseFrameHeader(d);
        break;
    case markerDHT:
        parseHuffmanTables(d);
        break;
    case markerJPG:
    case markerDAC:
        skipSegment(d);
        break;
    case markerSOI:
        s.imageClosed = 0;
        // A restart interval belongs to its image: a new image has none until
        // its own DRI, whatever the previous frame used.
        d.frame.restartInterval = 0;
        break;
    case markerEOI:
        s.imageClosed = 1;
        break;
    case markerSOS:
        parseScanHeader(d);
        break;
    case markerDQT:
        parseQuantTables(d);
        break;
    case markerDNL:
        parseLineCount(d);
        break;
    case markerDRI:
        parseRestartInterval(d);
        break;
    default:
        if (m < 0xD0) {
            // SOF1 to SOF15 other than SOF0: only baseline frames are decoded.
            d.facts = FrameFacts{m, 0, 0, 0, 0, {}, {}, d.facts.ownTables};
            refuseFrame(s, DecodeOutcome::notBaseline);
        } else if (!isRestartMarker(m)) {
            // DHP, EXP, APPn, JPGn, COM.
            skipSegment(d);
        }
        break;
    }
    return m;
}

void markerInEntropyData(JpegDecoder& d, int32_t code)
{
    d.state.lastMarkerByte = code;
    if (dispatchMarker(d) >= 0) {
        while (readMarker(d) >= 0) {
        }
    }
}

void resynchronise(JpegDecoder& d)
{
    StreamReader& r = d.reader;
    DecodeState& s = d.state;
    if (!r.restartsActive)
        return;
    for (;;) {
        int32_t b;
        do {
            if (r.position >= r.size)
                return;
            b = nextByte(r);
            s.lastMarkerByte = b;
        } while (b != 0xFF);
        int32_t code = 0xFF;
        while (code == 0xFF) { // fill bytes ahead of the code byte
            if (r.position >= r.size)
                return;
            code = nextByte(r);
            s.lastMarkerByte = code;
        }
        if (isRestartMarker(code)) {
            r.skipBlocks = 1;
            s.foundRestart = code & 7;
            resetBits(r);
            const int32_t ns = d.scan.scanComponentCount;
            for (int32_t i = 0; i < ns && i < scanSlotCount; ++i)
                d.scan.dcPredictors[i] = 0;
            return;
        }
    }
}

} // namespace kv::jpeg
