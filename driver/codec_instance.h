// The codec's per-open record and the process-wide state shared by every
// instance of the loaded library.
#pragma once

#include <atomic>
#include <cstdint>

#include "convert/conversion_kernels.h"
#include "convert/destination.h"
#include "driver/format_tags.h"
#include "platform.h"

#if defined(_WIN32)
#define KV_ENTRY
#else
#define KV_ENTRY KV_EXPORT
#endif

namespace kv::driver {

// The 8-byte state record the host reads, stores and hands back.
struct CodecState {
    DWORD tag;               // always 'KP22'
    uint16_t pixelDropRatio; // 1 to 16 in the dialog
    uint16_t dropColorBits;  // 0 to 4 in the dialog
};
static_assert(sizeof(CodecState) == 8);

constexpr DWORD videoType = mmioFOURCC('v', 'i', 'd', 'c');

struct FrameDecoder;

struct CodecInstance {
    DWORD fccType;
    DWORD openFlags; // kept, never read
    CodecState state;
    std::atomic<DWORD> decompressBegun;             // frames may come from several threads
    LONG(CALLBACK* statusProc)(LPARAM, UINT, LONG); // stored, never called
    LPARAM statusParam;
    convert::ConversionKernels conversions; // chosen at open for this instance's frames
    // The instance's own JPEG decoder (driver/jpeg_frame.h), from DRV_OPEN to
    // DRV_CLOSE, with the kernels chosen at the open.
    FrameDecoder* frameDecoder;
    // 1 while a frame of this instance is inside the JPEG path.
    mutable std::atomic<uint32_t> decodeBusy;
};

// How many instances may be open at once. DriverProc keeps their ids and
// refuses messages for any other id; DRV_OPEN fails with ICERR_MEMORY while
// every slot is taken.
constexpr int liveInstanceCapacity = 128;

// Process-wide state, read and written from any thread.
extern HMODULE moduleHandle;
extern std::atomic<DWORD> decoderReady; // 1 from DRV_LOAD to DRV_FREE
extern std::atomic<DWORD> yuy2OutputMode;
extern std::atomic<DWORD> decodedFrameCount;

} // namespace kv::driver

// The library's exported entry point (C linkage, in no namespace).
extern "C" KV_ENTRY LRESULT WINAPI DriverProc(DWORD_PTR driverId, HDRVR driverHandle, UINT message,
                                              LPARAM lParam1, LPARAM lParam2);

namespace kv::driver {

BOOL attachHook(HMODULE module, DWORD reason, LPVOID reserved);

// Process-wide set-up and tear-down, instances (driver/driver_entry.cpp).
// DRV_LOAD: 1, or 0 when the decoder could not be created.
int globalLoad();
void globalFree();
int processorHasMmx();
CodecInstance* openInstance(ICOPEN* open);
LRESULT closeInstance(CodecInstance* instance);

// ICM_GETSTATE, ICM_SETSTATE and ICM_GETINFO: the codec's identity and the
// state record the host keeps for it; the about box that ICM_ABOUT with a
// window shows (driver/codec_state.cpp).
LRESULT getState(const CodecInstance* instance, void* buffer, DWORD size);
LRESULT setState(CodecInstance* instance, const void* state, DWORD size);
LRESULT getInfo(ICINFO* info, DWORD size);
void showAboutBox(HWND owner);

} // namespace kv::driver
