// The codec procedure: one switch over every message an instance receives.
#include "about_box.h"
#include "codec_instance.h"
#include "codec_state.h"
#include "configure_dialog.h"
#include "dispatch.h"
#include "negotiation.h"

// Rewritten by each ICM_SET, whichever instance it was sent to, since the mode belongs to the
// process.
std::atomic<DWORD> yuy2OutputMode{0};
std::atomic<DWORD> decodedFrameCount{0};

namespace {
// Width x height x whole bytes per output pixel, the depth rounded up: 352 x 288 at 24 bits gives
// 352 x 288 x 3 = 304128. The product is formed unsigned because signed overflow would be
// undefined.
LRESULT compressGetSize(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output)
{
    if (!input || !output)
        return ICERR_BADPARAM;
    // Signed 32-bit arithmetic, wrapping as the host's would.
    uint32_t bytes = uint32_t(input->biWidth) * uint32_t(input->biHeight) *
                     uint32_t((output->biBitCount + 7) / 8);
    return int32_t(bytes);
}

// A null record is refused before either field changes, so an earlier callback and its parameter
// stay as they were.
LRESULT setStatusProc(CodecInstance* instance, const ICSETSTATUSPROC* status)
{
    if (!status)
        return ICERR_BADPARAM;
    instance->statusProc = status->Status;
    instance->statusParam = status->lParam;
    return 0;
}
} // namespace

// The meaning of lParam1 and lParam2 depends on the message, so each case casts them to its own
// types and returns its own result. Only messages without a case reach the code after the switch.
LRESULT WINAPI codecProc(DWORD_PTR driverId, HDRVR driverHandle, UINT message, LPARAM lParam1,
                         LPARAM lParam2)
{
    auto* instance = reinterpret_cast<CodecInstance*>(driverId);
    switch (message) {
    case DRV_LOAD:
        return globalLoad();
    case DRV_OPEN:
        // The instance pointer itself is the result; it comes back as driverId with later
        // messages, where the cast above recovers it.
        return reinterpret_cast<LRESULT>(openInstance(reinterpret_cast<ICOPEN*>(lParam2)));
    case DRV_CLOSE:
        // Closing without an instance still answers 1.
        if (instance)
            closeInstance(instance);
        return 1;
    case DRV_FREE:
        globalFree();
        return 1;

    case ICM_COMPRESS_GET_SIZE:
        return compressGetSize(reinterpret_cast<const BITMAPINFOHEADER*>(lParam1),
                               reinterpret_cast<const BITMAPINFOHEADER*>(lParam2));
    // Requests to compress or draw share this one refusal; the two messages after them answer
    // ICERR_ERROR instead.
    case ICM_COMPRESS_GET_FORMAT:
    case ICM_COMPRESS_QUERY:
    case ICM_COMPRESS_BEGIN:
    case ICM_COMPRESS:
    case ICM_DRAW_BEGIN:
    case ICM_DRAW_END:
    case ICM_DRAW_QUERY:
    case ICM_GETDEFAULTKEYFRAMERATE:
    case ICM_GETDEFAULTQUALITY:
    case ICM_GETQUALITY:
    case ICM_SETQUALITY:
        return ICERR_UNSUPPORTED;
    case ICM_COMPRESS_END: // compression never began
    case ICM_DRAW:         // drawing never began
        return ICERR_ERROR;

    case ICM_DECOMPRESS_QUERY:
        // The plain messages carry just the two headers. Wrapping them in a DecompressRequest lets
        // query, begin and decompressFrame serve the plain and the extended messages alike.
        return query(plainRequest(instance, reinterpret_cast<BITMAPINFOHEADER*>(lParam1),
                                  reinterpret_cast<BITMAPINFOHEADER*>(lParam2)));
    case ICM_DECOMPRESS_BEGIN:
        return begin(plainRequest(instance, reinterpret_cast<BITMAPINFOHEADER*>(lParam1),
                                  reinterpret_cast<BITMAPINFOHEADER*>(lParam2)));
    case ICM_DECOMPRESS_GET_FORMAT:
        return getFormat(reinterpret_cast<const BITMAPINFOHEADER*>(lParam1),
                         reinterpret_cast<BITMAPINFOHEADER*>(lParam2));
    case ICM_DECOMPRESS_GET_PALETTE:
        return getPalette(reinterpret_cast<const BITMAPINFOHEADER*>(lParam1),
                          reinterpret_cast<const BITMAPINFOHEADER*>(lParam2));
    case ICM_DECOMPRESS: {
        const auto* record = reinterpret_cast<const ICDECOMPRESS*>(lParam1);
        if (!record)
            return ICERR_BADPARAM;
        // The record's flags are not passed on: hurry-up is an extended-message request.
        DecompressRequest request = plainRequest(instance, record->lpbiInput, record->lpbiOutput);
        // plainRequest is given only the headers, so both bit pointers must be filled in before
        // decompressFrame runs.
        request.sourceBits = record->lpInput;
        request.destinationBits = record->lpOutput;
        return decompressFrame(request);
    }
    // All three messages carry the same record, so the null check and the building of the request
    // are shared, and the message then picks the step.
    case ICM_DECOMPRESSEX_QUERY:
    case ICM_DECOMPRESSEX_BEGIN:
    case ICM_DECOMPRESSEX: {
        const auto* record = reinterpret_cast<const ICDECOMPRESSEX*>(lParam1);
        if (!record)
            return ICERR_BADPARAM;
        DecompressRequest request = extendedRequest(instance, record);
        if (message == ICM_DECOMPRESSEX_QUERY)
            return query(request);
        if (message == ICM_DECOMPRESSEX_BEGIN)
            return begin(request);
        return decompressFrame(request);
    }
    case ICM_DECOMPRESS_END:
    case ICM_DECOMPRESSEX_END:
        return end(instance);

    case ICM_SET_STATUS_PROC:
        return setStatusProc(instance, reinterpret_cast<const ICSETSTATUSPROC*>(lParam1));
    case ICM_GETSTATE:
        return getState(instance, reinterpret_cast<void*>(lParam1), DWORD(lParam2));
    case ICM_SETSTATE:
        return setState(instance, reinterpret_cast<const void*>(lParam1), DWORD(lParam2));
    case ICM_GETINFO:
        return getInfo(reinterpret_cast<ICINFO*>(lParam1), DWORD(lParam2));
    case ICM_CONFIGURE:
        if (lParam1 == -1)
            return ICERR_OK; // a configuration dialog exists
        // Any value other than -1 is taken as the window that owns the dialog.
        return runConfigureDialog(instance, reinterpret_cast<HWND>(lParam1));
    case ICM_ABOUT:
        if (lParam1 == -1)
            return ICERR_UNSUPPORTED; // the query reports no about box, though one is shown
        showAboutBox(reinterpret_cast<HWND>(lParam1));
        return ICERR_OK;
    case ICM_SET:
        // The whole LPARAM has to match: where it is 64 bits wide, a value equal to yuy2Tag only
        // in its low 32 bits gives 0. Every value but the tag switches the mode off, so the same
        // message both sets and clears it.
        yuy2OutputMode = (DWORD(lParam1) == yuy2Tag && lParam1 == LPARAM(yuy2Tag)) ? 1 : 0;
        return 0;
    case ICM_GET:
        if (!lParam1)
            return ICERR_BADPARAM; // the count has nowhere to go
        *reinterpret_cast<DWORD*>(lParam1) = decodedFrameCount.load();
        return 0;
    default:
        break;
    }
    // Numbers below DRV_USER are the system's general driver messages and get its default
    // handling; codec messages start at DRV_USER, and an unknown one is reported as unsupported.
    if (message < DRV_USER)
        return DefDriverProc(driverId, driverHandle, message, lParam1, lParam2);
    return ICERR_UNSUPPORTED;
}
