// Process-wide set-up at DRV_LOAD and tear-down at DRV_FREE, the processor
// check, and the creation and destruction of codec instances.
#include <new>

#include "codec_instance.h"
#include "codec_state.h"
#include "convert/colour_tables.h"
#include "jpeg/decoder.h"
#include "jpeg_frame.h"
#include "negotiation.h"

std::atomic<DWORD> decoderReady{0};

int globalLoad()
{
    // The tables every instance reads are constants or built once, on the
    // first call: a repeated DRV_LOAD writes nothing another thread's frame
    // reads. Each instance has its own decoder.
    buildColourTables();
    buildDecoderTables();
    decoderReady.store(1);
    return 1;
}

void globalFree() { decoderReady.store(0); }

int processorHasMmx() { return platformCpuHasMmx(); }

CodecInstance* openInstance(ICOPEN* open)
{
    if (!open || open->fccType != videoType)
        return nullptr;
    // Chosen at every open of the video type, before the allocation, for this
    // instance alone: its conversions and its decoder's transforms.
    const int32_t fast = processorHasMmx();
    const VectorLevel vectorLevel = platformVectorLevel();
    void* memory = LocalAlloc(LMEM_ZEROINIT, sizeof(CodecInstance));
    FrameDecoder* frameDecoder = memory ? createFrameDecoder(fast, vectorLevel) : nullptr;
    if (!frameDecoder) {
        LocalFree(memory);
        open->dwError = ICERR_MEMORY;
        return nullptr;
    }
    auto* instance = new (memory) CodecInstance{};
    instance->frameDecoder = frameDecoder;
    instance->fccType = videoType;
    instance->openFlags = open->dwFlags;
    instance->decompressBegun = 0;
    instance->conversions = selectConversionKernels(fast != 0, vectorLevel);
    setState(instance, nullptr, 0);
    open->dwError = ICERR_OK;
    return instance;
}

LRESULT closeInstance(CodecInstance* instance)
{
    if (instance->decompressBegun)
        end(instance);
    releaseFrameDecoder(instance->frameDecoder);
    LocalFree(instance);
    return 1;
}
