// Process-wide set-up at DRV_LOAD and tear-down at DRV_FREE, the processor
// check, and the creation and destruction of codec instances.
#include "codec_instance.h"
#include "codec_state.h"
#include "convert/colour_tables.h"
#include "jpeg/decoder.h"
#include "jpeg_frame.h"
#include "negotiation.h"
#include "path_select.h"

DWORD decoderReady = 0;

int globalLoad()
{
    if (!decoderReady) {
        // Built once a load, before any instance can convert a frame; a
        // repeated DRV_LOAD writes nothing another thread's frame reads.
        buildColourTables();
        // Without its records the decoder stays unavailable and the load
        // fails; createDecoder has released whatever it obtained.
        if (!createDecoder())
            return 0;
        decoderReady = 1;
    }
    return 1;
}

void globalFree()
{
    if (decoderReady) {
        releaseDecoder();
        decoderReady = 0;
    }
}

int processorHasMmx() { return platformCpuHasMmx(); }

CodecInstance* openInstance(ICOPEN* open)
{
    if (!open || open->fccType != videoType)
        return nullptr;
    // Chosen at every open of the video type, before the allocation, for the
    // whole process; the conversions' choice is the instance's own.
    const int32_t fast = processorHasMmx();
    const VectorLevel vectorLevel = platformVectorLevel();
    selectArithmeticPath(fast, vectorLevel);
    auto* instance = static_cast<CodecInstance*>(LocalAlloc(LMEM_ZEROINIT, sizeof(CodecInstance)));
    if (!instance) {
        open->dwError = ICERR_MEMORY;
        return nullptr;
    }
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
    LocalFree(instance);
    return 1;
}
