#pragma once
// The JPEG frame decoder's entry points: one baseline frame in, planar samples
// out, on the caller's decoder record (decoder_record.h). Decoders share only
// the built-in tables, which are read-only, so different decoders may decode
// on different threads at the same time; one decoder decodes one frame at a
// time.

#include <cstdint>

#include "convert/planar_image.h"
#include "jpeg/decoder_record.h"

namespace kv::jpeg {

// Builds the read-only tables every decoder shares (the built-in Huffman
// tables and their lookahead tables) on the first call; later calls change
// nothing. Safe from any thread; initDecoder calls it too.
void buildDecoderTables();

// Sets up `d` (memory of any contents) to decode frames into `frameBuffer`
// (frameBufferSize bytes, owned by the caller) with `kernels`: no frame
// header, scan header, quantisation table or restart interval yet, the
// built-in Huffman tables installed. Allocates nothing.
void initDecoder(JpegDecoder& d, const DecoderKernels& kernels, uint8_t* frameBuffer);

// Decodes one frame of `size` bytes into d.frameBuffer. Returns decoded, with
// d.state.decodedSize the bytes its planes fill, on success; otherwise why the
// frame did not decode (decode_outcome.h), with d.facts holding what its
// header said. A frame whose well-formed DHT segments define a table unlike
// the built-in one of its slot is decoded with its own tables, and with the
// built-in ones only when that fails (the answer is then why its own tables
// failed); any other frame with the built-in tables (own_huffman.h). On
// success `image` (when not null) describes the planes of a three-component
// 4:2:0 frame (the first component sampled 2 x 2, the others 1 x 1); for any
// other frame its width and height are 0. The records keep their contents for
// the next frame.
DecodeOutcome decodeFrame(JpegDecoder& d, const uint8_t* data, uint32_t size,
                          convert::PlanarImage* image = nullptr);

} // namespace kv::jpeg
