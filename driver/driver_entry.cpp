// DriverProc: the one switch over every message the library receives, the
// driver messages and each instance's codec messages alike; the process-wide
// set-up and tear-down behind DRV_LOAD and DRV_FREE; the instances and the
// registry of the live ones.
#include <atomic>
#include <cstdint>
#include <new>

#include "arithmetic_path.h"
#include "codec_instance.h"
#include "configure_dialog.h"
#include "convert/colour_tables.h"
#include "dispatch.h"
#include "frame_report.h"
#include "jpeg/decoder.h"
#include "jpeg_frame.h"
#include "negotiation.h"

namespace kv::driver {

namespace {
// The open instances, one slot each. Lock-free: a slot's state word holds
// its flags and the number of messages inside the instance, and every
// change of owner goes through a compare-exchange on it, so that instances
// opened and closed on different threads never share a slot, a close wins
// its instance once, and the instance is freed by whichever of the close
// and the last message inside ends last. Messages compare ids only, never
// reading a record the driver has not handed out and still holds. A line
// each: frames of different instances do not contend for one.
struct alignas(64) InstanceSlot {
    std::atomic<DWORD_PTR> id;   // the instance, 0 while the slot is free
    std::atomic<uint32_t> state; // flags below, and the messages inside
};
constexpr uint32_t slotReserved = 1u << 31; // being filled or emptied: nothing enters
constexpr uint32_t slotLive = 1u << 30;     // open: messages enter
constexpr uint32_t slotClosing = 1u << 29;  // closed: the last one out frees the instance
constexpr uint32_t slotFlags = slotReserved | slotLive | slotClosing;

InstanceSlot liveInstances[liveInstanceCapacity];

bool registerInstance(DWORD_PTR id)
{
    for (InstanceSlot& slot : liveInstances) {
        // A free slot may briefly count messages that found it after its
        // instance had gone; they leave without touching it.
        uint32_t state = slot.state.load();
        while ((state & slotFlags) == 0) {
            if (slot.state.compare_exchange_weak(state, state | slotReserved)) {
                slot.id.store(id);
                slot.state.fetch_xor(slotReserved | slotLive);
                return true;
            }
        }
    }
    return false;
}

// Frees the closed instance of a slot that nothing is inside any more, and
// the slot with it. The slot lets go of the id before the memory goes: the
// allocator may hand the same address to an instance opened at once, which
// another slot then holds, and a message for it must not meet this slot
// still naming it (it would be refused, its close answered 0).
void destroyInstance(InstanceSlot& slot)
{
    auto* instance = reinterpret_cast<CodecInstance*>(slot.id.load());
    slot.id.store(0);
    closeInstance(instance);
    slot.state.fetch_and(~slotReserved);
}

// Leaves a slot entered (or found not to be the one); the last one out of
// a closed instance frees it.
void leaveInstance(InstanceSlot& slot)
{
    if (slot.state.fetch_sub(1) - 1 != slotClosing)
        return;
    // Only one of those that find it closed and empty frees it.
    uint32_t closed = slotClosing;
    if (slot.state.compare_exchange_strong(closed, slotReserved))
        destroyInstance(slot);
}

// The slot of a live instance, held for the caller until leaveInstance;
// null when the id is not a live instance (never opened, or closed).
InstanceSlot* enterInstance(DWORD_PTR id)
{
    for (InstanceSlot& slot : liveInstances) {
        if (slot.id.load() != id)
            continue;
        // Held from here, the instance cannot be freed; it is the one
        // asked for if it was live then and the slot still names it.
        const uint32_t before = slot.state.fetch_add(1);
        if ((before & slotFlags) == slotLive && slot.id.load() == id)
            return &slot;
        leaveInstance(slot);
        return nullptr; // an id is in one slot at most
    }
    return nullptr;
}

// DRV_CLOSE: 0 when the id is not live, or another close has won it.
LRESULT closeLiveInstance(DWORD_PTR id)
{
    InstanceSlot* slot = enterInstance(id);
    if (!slot)
        return 0;
    uint32_t state = slot->state.load();
    bool won = false;
    while (!won && (state & slotLive) != 0)
        won = slot->state.compare_exchange_weak(state, (state & ~slotLive) | slotClosing);
    // The instance is freed now when nothing else is inside, else by the
    // last message to leave it.
    leaveInstance(*slot);
    return won ? 1 : 0;
}

// DRV_OPEN: a new instance of the video type, registered as live; 0 when
// the type is another or no memory or slot is left.
LRESULT openLiveInstance(ICOPEN* open)
{
    CodecInstance* instance = openInstance(open);
    if (!instance)
        return 0;
    instance->fccType = open->fccType;
    if (registerInstance(reinterpret_cast<DWORD_PTR>(instance)))
        return reinterpret_cast<LRESULT>(instance);
    // Every slot is taken: the instance is closed again, unseen.
    closeInstance(instance);
    open->dwError = ICERR_MEMORY;
    return 0;
}

// Messages the library answers without an instance: the driver's own.
bool isLibraryMessage(UINT message)
{
    switch (message) {
    case DRV_LOAD:
    case DRV_ENABLE:
    case DRV_OPEN:
    case DRV_CLOSE:
    case DRV_DISABLE:
    case DRV_FREE:
    case DRV_CONFIGURE:
    case DRV_QUERYCONFIGURE:
    case DRV_INSTALL:
    case DRV_REMOVE:
        return true;
    default:
        return false;
    }
}

LRESULT compressGetSize(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output)
{
    if (!input || !output)
        return ICERR_BADPARAM;
    // Signed 32-bit arithmetic, wrapping as the host's would.
    uint32_t bytes =
        uint32_t(input->biWidth) * uint32_t(input->biHeight) * uint32_t((output->biBitCount + 7) / 8);
    return int32_t(bytes);
}

LRESULT setStatusProc(CodecInstance* instance, const ICSETSTATUSPROC* status)
{
    if (!status)
        return ICERR_BADPARAM;
    instance->statusProc = status->Status;
    instance->statusParam = status->lParam;
    return 0;
}

DecompressRequest plainRequestOf(CodecInstance* instance, LPARAM source, LPARAM destination)
{
    return plainRequest(instance, reinterpret_cast<BITMAPINFOHEADER*>(source),
                        reinterpret_cast<BITMAPINFOHEADER*>(destination));
}

// ICM_DECOMPRESS: the record's flags are not passed on, hurry-up is an
// extended-message request.
LRESULT decompress(CodecInstance* instance, const ICDECOMPRESS* record)
{
    if (!record)
        return ICERR_BADPARAM;
    DecompressRequest request = plainRequest(instance, record->lpbiInput, record->lpbiOutput);
    request.sourceBits = record->lpInput;
    request.destinationBits = record->lpOutput;
    return decompressFrame(request);
}

LRESULT decompressEx(CodecInstance* instance, UINT message, const ICDECOMPRESSEX* record)
{
    if (!record)
        return ICERR_BADPARAM;
    DecompressRequest request = extendedRequest(instance, record);
    if (message == ICM_DECOMPRESSEX_QUERY)
        return query(request);
    if (message == ICM_DECOMPRESSEX_BEGIN)
        return begin(request);
    return decompressFrame(request);
}
} // namespace

HMODULE moduleHandle = nullptr;
std::atomic<DWORD> decoderReady{0};
std::atomic<DWORD> yuy2OutputMode{0};
std::atomic<DWORD> decodedFrameCount{0};

// C linkage: the exported function that codec_instance.h declares in no namespace.
extern "C" KV_ENTRY LRESULT WINAPI DriverProc(DWORD_PTR driverId, HDRVR driverHandle, UINT message,
                                              LPARAM lParam1, LPARAM lParam2)
{
    // A message for an instance: 0 and 1 are the driver manager's
    // identifiers, never an instance, and any other id must be a live one (a
    // closed or foreign record is not read). The instance is held while its
    // message runs, so that a close on another thread frees it only once the
    // message has left.
    InstanceSlot* slot = nullptr;
    if (!isLibraryMessage(message)) {
        if (driverId <= 1)
            return DefDriverProc(driverId, driverHandle, message, lParam1, lParam2);
        slot = enterInstance(driverId);
        if (!slot)
            return message < DRV_USER ? 0 : ICERR_BADPARAM;
    }
    auto* instance = reinterpret_cast<CodecInstance*>(driverId);
    const auto* input = reinterpret_cast<const BITMAPINFOHEADER*>(lParam1);
    LRESULT result = ICERR_UNSUPPORTED;
    switch (message) {
    case DRV_LOAD:
        result = globalLoad();
        break;
    case DRV_ENABLE:
    case DRV_DISABLE:
        // Passed on to the default procedure, whose answer does not count.
        DefDriverProc(driverId, driverHandle, message, lParam1, lParam2);
        result = 1;
        break;
    case DRV_OPEN:
        // Without an ICOPEN record there is nothing to open.
        result = lParam2 ? openLiveInstance(reinterpret_cast<ICOPEN*>(lParam2)) : 1;
        break;
    case DRV_CLOSE:
        result = driverId <= 1 ? DefDriverProc(driverId, driverHandle, message, lParam1, lParam2)
                               : closeLiveInstance(driverId);
        break;
    case DRV_FREE:
        globalFree();
        result = 1;
        break;
    case DRV_CONFIGURE:
    case DRV_INSTALL:
    case DRV_REMOVE:
        result = 1;
        break;
    case DRV_QUERYCONFIGURE:
        result = 0;
        break;

    case ICM_COMPRESS_GET_SIZE:
        result = compressGetSize(input, reinterpret_cast<const BITMAPINFOHEADER*>(lParam2));
        break;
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
        result = ICERR_UNSUPPORTED;
        break;
    case ICM_COMPRESS_END: // compression never began
    case ICM_DRAW:         // drawing never began
        result = ICERR_ERROR;
        break;

    case ICM_DECOMPRESS_QUERY:
        result = query(plainRequestOf(instance, lParam1, lParam2));
        break;
    case ICM_DECOMPRESS_BEGIN:
        result = begin(plainRequestOf(instance, lParam1, lParam2));
        break;
    case ICM_DECOMPRESS_GET_FORMAT:
        result = getFormat(input, reinterpret_cast<BITMAPINFOHEADER*>(lParam2));
        break;
    case ICM_DECOMPRESS_GET_PALETTE:
        result = getPalette(input, reinterpret_cast<const BITMAPINFOHEADER*>(lParam2));
        break;
    case ICM_DECOMPRESS:
        result = decompress(instance, reinterpret_cast<const ICDECOMPRESS*>(lParam1));
        break;
    case ICM_DECOMPRESSEX_QUERY:
    case ICM_DECOMPRESSEX_BEGIN:
    case ICM_DECOMPRESSEX:
        result = decompressEx(instance, message, reinterpret_cast<const ICDECOMPRESSEX*>(lParam1));
        break;
    case ICM_DECOMPRESS_END:
    case ICM_DECOMPRESSEX_END:
        result = end(instance);
        break;

    case ICM_SET_STATUS_PROC:
        result = setStatusProc(instance, reinterpret_cast<const ICSETSTATUSPROC*>(lParam1));
        break;
    case ICM_GETSTATE:
        result = getState(instance, reinterpret_cast<void*>(lParam1), DWORD(lParam2));
        break;
    case ICM_SETSTATE:
        result = setState(instance, reinterpret_cast<const void*>(lParam1), DWORD(lParam2));
        break;
    case ICM_GETINFO:
        result = getInfo(reinterpret_cast<ICINFO*>(lParam1), DWORD(lParam2));
        break;
    case ICM_CONFIGURE:
        // -1 asks whether a configuration dialog exists: it does.
        result = lParam1 == -1 ? ICERR_OK
                               : runConfigureDialog(instance, reinterpret_cast<HWND>(lParam1));
        break;
    case ICM_ABOUT:
        // -1 asks whether an about box exists: the answer is no, though one
        // is shown when asked for.
        if (lParam1 == -1)
            break;
        showAboutBox(reinterpret_cast<HWND>(lParam1));
        result = ICERR_OK;
        break;
    case ICM_SET:
        yuy2OutputMode = (DWORD(lParam1) == convert::yuy2Tag && lParam1 == LPARAM(convert::yuy2Tag)) ? 1
                                                                                                     : 0;
        result = 0;
        break;
    case ICM_GET:
        if (!lParam1) {
            result = ICERR_BADPARAM; // the count has nowhere to go
            break;
        }
        *reinterpret_cast<DWORD*>(lParam1) = decodedFrameCount.load();
        result = 0;
        break;
    default:
        // Other driver messages go to the default procedure; other codec
        // messages are refused.
        if (message < DRV_USER)
            result = DefDriverProc(driverId, driverHandle, message, lParam1, lParam2);
        break;
    }
    if (slot)
        leaveInstance(*slot);
    return result;
}

#if !defined(_WIN32)
namespace {
// The host's choice for the instances it opens next (a Kv5820ArithmeticPath),
// read at every open, from any thread.
std::atomic<int32_t> chosenPath{kv5820PathAutomatic};
} // namespace

// C linkage, like DriverProc.
extern "C" KV_EXPORT int kv5820SetArithmeticPath(int32_t path)
{
    if (path != kv5820PathAutomatic && path != kv5820PathReference && path != kv5820PathFast)
        return 0;
    chosenPath.store(path);
    return 1;
}

extern "C" KV_EXPORT int kv5820FrameReport(uintptr_t driverId, KvFrameReport* report)
{
    if (driverId <= 1 || !report)
        return 0;
    InstanceSlot* slot = enterInstance(DWORD_PTR(driverId));
    if (!slot)
        return 0;
    const bool read = readFrameReport(*reinterpret_cast<const CodecInstance*>(driverId), *report);
    leaveInstance(*slot);
    return read ? 1 : 0;
}
#endif

int globalLoad()
{
    // The tables every instance reads are constants or built once, on the
    // first call: a repeated DRV_LOAD writes nothing another thread's frame
    // reads. Each instance has its own decoder.
    convert::buildColourTables();
    jpeg::buildDecoderTables();
    decoderReady.store(1);
    return 1;
}

void globalFree() { decoderReady.store(0); }

int processorHasMmx() { return platformCpuHasMmx(); }

namespace {
// 1 for the fast path, 0 for the reference path: the processor check's
// answer unless the host chose (the Linux library's entry).
int32_t pathOfOpen()
{
#if !defined(_WIN32)
    const int32_t chosen = chosenPath.load();
    if (chosen != kv5820PathAutomatic)
        return chosen == kv5820PathFast ? 1 : 0;
#endif
    return processorHasMmx();
}
} // namespace

CodecInstance* openInstance(ICOPEN* open)
{
    if (!open || open->fccType != videoType)
        return nullptr;
    // Chosen at every open of the video type, before the allocation, for this
    // instance alone: its conversions and its decoder's transforms.
    const int32_t fast = pathOfOpen();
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
    instance->conversions = convert::selectConversionKernels(fast != 0, vectorLevel);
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

BOOL attachHook(HMODULE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH && !moduleHandle)
        moduleHandle = module;
    return TRUE;
}

} // namespace kv::driver

#if defined(_WIN32)
// Called by the runtime's start-up code after it has initialised itself.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    return kv::driver::attachHook(module, reason, reserved);
}
#else
// The host library records its own address as the module handle when loaded.
namespace {
__attribute__((constructor)) void hostAttach()
{
    static char moduleAnchor;
    kv::driver::attachHook(reinterpret_cast<HMODULE>(&moduleAnchor), DLL_PROCESS_ATTACH, nullptr);
}
} // namespace
#endif
