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

// The length of the buffered decoder's staged stretches: `stretchBytes`
// bytes of the data (1 to stagingCapacity, the default), so that short ones
// take blocks across their ends. From the next buffer on.
inline void useStretchBytes(JpegDecoder& d, int32_t stretchBytes)
{
    d.bufferedEntropy.stretchBytes = stretchBytes;
}

// Another arithmetic path or instruction level for the next frame on, as if
// the decoder had been set up with it; its tables and headers stay.
inline void useKernels(JpegDecoder& d, int32_t fast, int32_t vectorLevel)
{
    d.kernels = selectDecoderKernels(fast, vectorLevel);
}

} // namespace kv::jpeg
