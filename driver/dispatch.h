#pragma once

#include "negotiation.h"

namespace kv::driver {

// ICM_DECOMPRESS and ICM_DECOMPRESSEX: one frame, with the implicit begin and
// end when the host did not bracket its frames.
LRESULT decompressFrame(const DecompressRequest& request);

} // namespace kv::driver
