#include "jpeg/markers.h"

#include "jpeg/decode_state.h"
#include "jpeg/records.h"
#include "jpeg/segments.h"
#include "jpeg/stream_reader.h"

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

}  // namespace

int32_t readMarker()
{
    StreamReader& r = streamReader;
    DecodeState& s = decodeState;
    int32_t a;
    if (r.bitIndex == 7) {
        a = static_cast<int32_t>(r.bitBuffer & 0xFF);
    } else {
        resetBits();
        if (r.position >= r.size) {
            s.endOfData = 1;
            return -1;
        }
        a = nextByte();
    }
    s.lastMarkerByte = a;
    if (a != 0xFF) {
        pushBackByte(a);
        return -1;
    }
    // Any run of 0xFF bytes ahead of the code byte is fill. Past the end of
    // the data the reader's substituted 0xFF 0xD9 ends the run as EOI.
    int32_t b;
    do {
        b = nextByte();
        s.lastMarkerByte = b;
    } while (b == 0xFF);
    if (b == 0) {
        // A stuffed data byte, not a marker: the entropy decoder gets the 0xFF.
        pushBackByte(0xFF);
        return -1;
    }
    return dispatchMarker();
}

int32_t readMarkers()
{
    if (readMarker() < 0)
        return -1;
    while (readMarker() >= 0) {
    }
    return 0;
}

int32_t dispatchMarker()
{
    DecodeState& s = decodeState;
    resetBits();
    int32_t m = s.lastMarkerByte;
    while (m == 0xFF) {
        m = nextByte();
        s.lastMarkerByte = m;
    }
    if (m < markerSOF0) {
        resynchronise();
        s.decodeStatus = statusMarkerError;
        return -1;
    }
    switch (m) {
    case markerSOF0:
        parseFrameHeader();
        break;
    case markerDHT:
        parseHuffmanTables();
        break;
    case markerJPG:
    case markerDAC:
        skipSegment();
        break;
    case markerSOI:
        s.imageClosed = 0;
        // A restart interval belongs to its image: a new image has none until
        // its own DRI, whatever the previous frame used.
        if (frameHeader)
            frameHeader->restartInterval = 0;
        break;
    case markerEOI:
        s.imageClosed = 1;
        break;
    case markerSOS:
        parseScanHeader();
        break;
    case markerDQT:
        parseQuantTables();
        break;
    case markerDNL:
        parseLineCount();
        break;
    case markerDRI:
        parseRestartInterval();
        break;
    default:
        if (m < 0xD0) {
            // SOF1 to SOF15 other than SOF0: only baseline frames are decoded.
            s.headerRefused = 1;
        } else if (!isRestartMarker(m)) {
            // DHP, EXP, APPn, JPGn, COM.
            skipSegment();
        }
        break;
    }
    return m;
}

void markerInEntropyData(int32_t code)
{
    decodeState.lastMarkerByte = code;
    if (dispatchMarker() >= 0) {
        while (readMarker() >= 0) {
        }
    }
}

void resynchronise()
{
    StreamReader& r = streamReader;
    DecodeState& s = decodeState;
    if (!s.restartsActive)
        return;
    for (;;) {
        int32_t b;
        do {
            if (r.position >= r.size)
                return;
            b = nextByte();
            s.lastMarkerByte = b;
        } while (b != 0xFF);
        int32_t d = 0xFF;
        while (d == 0xFF) {  // fill bytes ahead of the code byte
            if (r.position >= r.size)
                return;
            d = nextByte();
            s.lastMarkerByte = d;
        }
        if (isRestartMarker(d)) {
            s.skipBlocks = 1;
            s.foundRestart = d & 7;
            resetBits();
            if (scanHeader) {
                const int32_t ns = scanHeader->scanComponentCount;
                for (int32_t i = 0; i < ns && i < scanSlotCount; ++i)
                    scanHeader->dcPredictors[i] = 0;
            }
            return;
        }
    }
}
