// Decodes every input with the bit-serial entropy decoder, then with the
// buffered one block by block and with the buffered one and its MCU runs, each
// reading whole staged stretches and short ones (a length the input's size
// picks), each time with a decoder made afresh, and stops on any difference
// in the result, the decoded size or a byte of the output buffer. The input's
// size picks the arithmetic path (the coefficient form) and the instruction
// level, the same for both decodes. Seeds with Huffman tables of their own
// (corpus/make-own-table-seeds.sh) take both decoders through the pass
// with those tables.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "jpeg/decoder.h"
#include "jpeg/decoder_testing.h"

using namespace kv::jpeg;

namespace {

constexpr uint8_t fill = 0xA5;

struct Decoded {
    DecodeOutcome result;
    int32_t decodedSize;
};

Decoded decodeWith(int buffered, int runs, int32_t stretch, const DecoderKernels& kernels,
                   const uint8_t* data, size_t size, uint8_t* output)
{
    static JpegDecoder* const decoder = new JpegDecoder;
    initDecoder(*decoder, kernels, output);
    useBitSerialEntropy(*decoder, !buffered);
    useMcuRuns(*decoder, runs != 0);
    useStretchBytes(*decoder, stretch);
    std::memset(output, fill, frameBufferSize);
    Decoded d{DecodeOutcome::decoded, -1};
    d.result = decodeFrame(*decoder, data, static_cast<uint32_t>(size));
    if (d.result == DecodeOutcome::decoded)
        d.decodedSize = decoder->state.decodedSize;
    return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static uint8_t* serialOutput = static_cast<uint8_t*>(std::malloc(frameBufferSize));
    static uint8_t* bufferedOutput = static_cast<uint8_t*>(std::malloc(frameBufferSize));
    if (serialOutput == nullptr || bufferedOutput == nullptr)
        std::abort();
    if (size > 1 << 20)
        return 0;
    const int32_t fastPath = static_cast<int32_t>(size & 1);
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
    const DecoderKernels kernels = selectDecoderKernels(fastPath, level);
    const Decoded serial = decodeWith(0, 0, stagingCapacity, kernels, data, size, serialOutput);
    const int32_t stretches[] = {stagingCapacity, 1 + static_cast<int32_t>((size >> 3) % 97)};
    for (int runs : {0, 1})
        for (int32_t stretch : stretches) {
            const Decoded buffered = decodeWith(1, runs, stretch, kernels, data, size, bufferedOutput);
            if (serial.result != buffered.result || serial.decodedSize != buffered.decodedSize ||
                std::memcmp(serialOutput, bufferedOutput, frameBufferSize) != 0)
                std::abort();
        }
    return 0;
}
