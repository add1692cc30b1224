// Fuzzes decodeFrame with arbitrary frames. The output buffer is exactly
// frameBufferSize bytes on the heap, so any write past it is caught. The
// decoder lives for the whole run, as in a process: records and tables carry
// from one input to the next.
//
// Blocks must also stay inside their planes. When an input's only frame
// header was taken (its decoded size is set) and every scan comes after it,
// with no DNL to change the geometry, a frame that decodes leaves everything
// after its planes as it was.
//
// The input's size picks the arithmetic path and, on the fast path, the
// instruction level, so that both paths see every shape of input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "jpeg/decoder.h"
#include "jpeg/decoder_testing.h"

using namespace kv::jpeg;

namespace {

constexpr uint8_t fill = 0xA5;

// Offset of the first 0xFF <code> pair at or after `from`, or size.
size_t findPair(const uint8_t* data, size_t size, uint8_t code, size_t from)
{
    for (size_t i = from; i + 1 < size; ++i)
        if (data[i] == 0xFF && data[i + 1] == code)
            return i;
    return size;
}

bool singleGeometry(const uint8_t* data, size_t size)
{
    const size_t sof = findPair(data, size, 0xC0, 0);
    return sof < size && findPair(data, size, 0xC0, sof + 1) == size &&
           findPair(data, size, 0xDC, 0) == size && findPair(data, size, 0xDA, 0) > sof;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static uint8_t* output = static_cast<uint8_t*>(std::malloc(frameBufferSize));
    static JpegDecoder* const decoder = [] {
        auto* d = new JpegDecoder;
        initDecoder(*d, selectDecoderKernels(0, 0), output);
        return d;
    }();
    if (output == nullptr)
        std::abort();
    if (size > 1 << 20)
        return 0;
    std::memset(output, fill, frameBufferSize);
    // Plain, SSE2 and, where the processor has them, AVX2 and AVX-512
    // transforms.
    static const int32_t topLevel =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl")
            ? 3
        : __builtin_cpu_supports("avx2") ? 2
                                         : 1;
    int32_t level = static_cast<int32_t>((size >> 1) % 4);
    if (level > topLevel)
        level = topLevel;
    useKernels(*decoder, static_cast<int32_t>(size & 1), level);
    if (decodeFrame(*decoder, data, static_cast<uint32_t>(size)) != DecodeOutcome::decoded)
        return 0;
    const int32_t decodedSize = decoder->state.decodedSize;
    if (decodedSize < 0 || static_cast<uint32_t>(decodedSize) > frameBufferSize)
        std::abort();
    if (decodedSize > 0 && singleGeometry(data, size)) {
        for (uint32_t i = static_cast<uint32_t>(decodedSize); i < frameBufferSize; ++i)
            if (output[i] != fill)
                std::abort();
    }
    return 0;
}
