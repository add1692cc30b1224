#pragma once

#include "negotiation.h"

namespace kv::driver {

// ICM_DECOMPRESS and ICM_DECOMPRESSEX: one frame, with the implicit begin and
// end when the host did not bracket its frames.
LRESULT decompressFrame(const DecompressRequest& request);

// YUY2 to YUY2: ICERR_OK after copying the frame, ICERR_BADFORMAT when it
// does not fit the destination (nothing is written then). `placed`: the
// destination as the frame's begin checked it, or null to check it here.
LRESULT copyYuy2Frame(const CodecInstance* instance, const BITMAPINFOHEADER* source,
                      const uint8_t* sourceBits, const BITMAPINFOHEADER* destination,
                      uint8_t* destinationBits, int32_t x, int32_t y,
                      const convert::CheckedDestination* placed = nullptr);

} // namespace kv::driver
