#pragma once
// Switches of a decoder that only tests, fuzzers, benchmarks and tools use,
// to compare its forms on the same frames. The codec never includes this.

#include "jpeg/decoder_record.h"
#include "jpeg/kernels.h"

namespace kv::jpeg {

// true: every block is decoded bit-serially, the decoder's definition; false
// (the default): through the buffered block decoder. For the next frame on.
inline void useBitSerialEntropy(JpegDecoder& d, bool serial) { d.useBufferedEntropy = serial ? 0 : 1; }

// true (the default): interleaved 4:2:0 scans through the MCU-run decoder
// where it can take them; false: block by block throughout. For the next
// frame on.
inline void useMcuRuns(JpegDecoder& d, bool runs) { d.useMcuRuns = runs ? 1 : 0; }

// How the buffered decoder reads the data: staged in stretches of
// `stretchBytes` bytes (1 to stagingCapacity, the default), or in place
// (stagingNever; stretchBytes then only bounds the first marker scan's
// stretch). From the next buffer on.
inline void useStaging(JpegDecoder& d, int32_t choice, int32_t stretchBytes = stagingCapacity)
{
    d.bufferedEntropy.stagingChoice = choice;
    d.bufferedEntropy.stretchBytes = stretchBytes;
}

// Another arithmetic path or instruction level for the next frame on, as if
// the decoder had been set up with it; its tables and headers stay.
inline void useKernels(JpegDecoder& d, int32_t fast, int32_t vectorLevel)
{
    d.kernels = selectDecoderKernels(fast, vectorLevel);
}

} // namespace kv::jpeg
