// Fuzzes decodeFrame with arbitrary frames. The output buffer is exactly
// frameBufferSize bytes on the heap, so any write past it is caught. The
// decoder lives for the whole run, as in a process: records and tables carry
// from one input to the next.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "jpeg/decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool created = createDecoder() == 1;
    static uint8_t* output = static_cast<uint8_t*>(std::malloc(frameBufferSize));
    if (!created || output == nullptr)
        std::abort();
    if (size > 1 << 20)
        return 0;
    int32_t decodedSize = 0;
    if (decodeFrame(data, static_cast<uint32_t>(size), output, &decodedSize) == 1 &&
        (decodedSize < 0 || static_cast<uint32_t>(decodedSize) > frameBufferSize))
        std::abort();
    return 0;
}
