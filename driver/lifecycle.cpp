// Process-wide set-up at DRV_LOAD and tear-down at DRV_FREE, the processor
// check, and the creation and destruction of codec instances.
#include "codec_instance.h"
#include "codec_state.h"
#include "negotiation.h"
#include "path_select.h"

DWORD decoderReady = 0;

void globalLoad()
{
    // Colour tables, the row-fill table of the JPEG path and the decoder's
    // records are set up here as each of them joins the codec.
}

void globalFree()
{
    if (decoderReady)
        decoderReady = 0;
}

int processorHasMmx() { return platformCpuHasMmx(); }

CodecInstance* openInstance(ICOPEN* open)
{
    if (!open || open->fccType != videoType)
        return nullptr;
    // Chosen at every open of the video type, before the allocation, for the
    // whole process.
    selectArithmeticPath(processorHasMmx());
    auto* instance = static_cast<CodecInstance*>(LocalAlloc(LMEM_ZEROINIT, sizeof(CodecInstance)));
    if (!instance) {
        open->dwError = ICERR_MEMORY;
        return nullptr;
    }
    instance->fccType = videoType;
    instance->openFlags = open->dwFlags;
    instance->decompressBegun = 0;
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
