// DriverProc: the thin shell over the codec procedure table. It answers the
// installation messages itself, broadcasts the library-wide ones, creates
// instances at DRV_OPEN and forwards everything else to the instance's owner.
#include <atomic>
#include <cstdint>

#include "codec_instance.h"

namespace {
// Ends with a null entry.
const CodecProc codecProcTable[] = {codecProc, nullptr};

// The open instances, one slot each. Lock-free: a slot's state word holds
// its flags and the number of messages inside the instance, and every
// change of owner goes through a compare-exchange on it, so that instances
// opened and closed on different threads never share a slot, a close wins
// its instance once, and the instance is freed by whichever of the close
// and the last message inside ends last. Messages compare ids only, never
// reading a record the driver has not handed out and still holds. A line
// each: frames of different instances do not contend for one.
struct alignas(64) InstanceSlot {
    std::atomic<DWORD_PTR> id;    // the instance, 0 while the slot is free
    std::atomic<uint32_t> state;  // flags below, and the messages inside
};
constexpr uint32_t slotReserved = 1u << 31;  // being filled or emptied: nothing enters
constexpr uint32_t slotLive = 1u << 30;      // open: messages enter
constexpr uint32_t slotClosing = 1u << 29;   // closed: the last one out frees the instance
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
// the slot with it.
void destroyInstance(InstanceSlot& slot, HDRVR driverHandle, LPARAM lParam1, LPARAM lParam2)
{
    const DWORD_PTR id = slot.id.load();
    auto* instance = reinterpret_cast<CodecInstance*>(id);
    instance->proc(id, driverHandle, DRV_CLOSE, lParam1, lParam2);
    slot.id.store(0);
    slot.state.fetch_and(~slotReserved);
}

// Leaves a slot entered (or found not to be the one); the last one out of
// a closed instance frees it.
void leaveInstance(InstanceSlot& slot, HDRVR driverHandle = nullptr, LPARAM lParam1 = 0, LPARAM lParam2 = 0)
{
    if (slot.state.fetch_sub(1) - 1 != slotClosing)
        return;
    // Only one of those that find it closed and empty frees it.
    uint32_t closed = slotClosing;
    if (slot.state.compare_exchange_strong(closed, slotReserved))
        destroyInstance(slot, driverHandle, lParam1, lParam2);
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
        return nullptr;  // an id is in one slot at most
    }
    return nullptr;
}

// DRV_CLOSE: 0 when the id is not live, or another close has won it.
LRESULT closeLiveInstance(DWORD_PTR id, HDRVR driverHandle, LPARAM lParam1, LPARAM lParam2)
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
    leaveInstance(*slot, driverHandle, lParam1, lParam2);
    return won ? 1 : 0;
}

// Calls every table procedure with the same arguments, ignoring the results.
void broadcast(DWORD_PTR driverId, HDRVR driverHandle, UINT message, LPARAM lParam1,
               LPARAM lParam2)
{
    for (const CodecProc* proc = codecProcTable; *proc; ++proc)
        (*proc)(driverId, driverHandle, message, lParam1, lParam2);
}
} // namespace

HMODULE moduleHandle = nullptr;

extern "C" KV_ENTRY LRESULT WINAPI DriverProc(DWORD_PTR driverId, HDRVR driverHandle, UINT message,
                                              LPARAM lParam1, LPARAM lParam2)
{
    switch (message) {
    case DRV_LOAD:
        for (const CodecProc* proc = codecProcTable; *proc; ++proc)
            if ((*proc)(driverId, driverHandle, message, lParam1, lParam2) == 0)
                return 0;
        return 1;
    case DRV_ENABLE:
    case DRV_DISABLE:
    case DRV_FREE:
        broadcast(driverId, driverHandle, message, lParam1, lParam2);
        return 1;
    case DRV_OPEN: {
        auto* open = reinterpret_cast<ICOPEN*>(lParam2);
        if (!open)
            return 1;
        for (const CodecProc* proc = codecProcTable; *proc; ++proc) {
            LRESULT created = (*proc)(driverId, driverHandle, message, lParam1, lParam2);
            if (created != 0) {
                auto* instance = reinterpret_cast<CodecInstance*>(created);
                instance->fccType = open->fccType;
                instance->proc = *proc;
                if (registerInstance(DWORD_PTR(created)))
                    return created;
                // Every slot is taken: the instance is closed again, unseen.
                (*proc)(DWORD_PTR(created), driverHandle, DRV_CLOSE, 0, 0);
                open->dwError = ICERR_MEMORY;
                return 0;
            }
        }
        return 0;
    }
    case DRV_CONFIGURE:
    case DRV_INSTALL:
    case DRV_REMOVE:
        return 1;
    case DRV_QUERYCONFIGURE:
        return 0;
    default:
        break;
    }
    // 0 and 1 are the driver manager's identifiers, never an instance.
    if (driverId <= 1)
        return DefDriverProc(driverId, driverHandle, message, lParam1, lParam2);
    // Any other id must be a live instance; a closed or foreign one is not
    // read. The instance is held while its message runs, so that a close on
    // another thread frees it only once the message has left.
    if (message == DRV_CLOSE)
        return closeLiveInstance(driverId, driverHandle, lParam1, lParam2);
    InstanceSlot* slot = enterInstance(driverId);
    if (!slot)
        return message < DRV_USER ? 0 : ICERR_BADPARAM;
    auto* instance = reinterpret_cast<CodecInstance*>(driverId);
    const LRESULT result = instance->proc(driverId, driverHandle, message, lParam1, lParam2);
    leaveInstance(*slot);
    return result;
}

BOOL attachHook(HMODULE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH && !moduleHandle)
        moduleHandle = module;
    return TRUE;
}

#if defined(_WIN32)
// Called by the runtime's start-up code after it has initialised itself.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    return attachHook(module, reason, reserved);
}
#else
// The host library records its own address as the module handle when loaded.
namespace {
__attribute__((constructor)) void hostAttach()
{
    static char moduleAnchor;
    attachHook(reinterpret_cast<HMODULE>(&moduleAnchor), DLL_PROCESS_ATTACH, nullptr);
}
} // namespace
#endif
