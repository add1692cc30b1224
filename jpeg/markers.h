#pragma once
// Finding and dispatching markers, and the forward search for a restart
// marker after damage. Marker codes are returned as 0xC0 to 0xFE; -1 means
// that no marker was read.

#include <cstdint>

#include "jpeg/decoder_record.h"

namespace kv::jpeg {

// Reads one marker at the current position (or from the pushed-back byte),
// acts on it and returns its code. A byte that does not start a marker is
// pushed back.
int32_t readMarker(JpegDecoder& d);
// Reads markers until a non-marker byte or the end of the data. Returns
// decoded when at least the first was a marker and no segment refused the
// frame; otherwise why not (the refusal, a broken marker, the data ended,
// no marker there).
DecodeOutcome readMarkers(JpegDecoder& d);
// Acts on the marker whose code is in d.state.lastMarkerByte.
int32_t dispatchMarker(JpegDecoder& d);
// A marker the reader met in entropy-coded data: act on it and on the
// markers that follow it.
void markerInEntropyData(JpegDecoder& d, int32_t code);
// While restart intervals are in force: searches forward for the next RSTn
// and, if found, starts skipping blocks up to the interval it begins.
void resynchronise(JpegDecoder& d);

} // namespace kv::jpeg
