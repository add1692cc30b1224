#include "decode_pool.h"

#include "client/frame_reason.h"

namespace kv::tools {

namespace {
void decode(DecodeWorker& w, DecodeSlot& slot)
{
    // The instance writes into the slot's bitmap; the other slot's stays untouched.
    std::swap(w.codec.bits, slot.bits);
    std::string error;
    slot.decoded = decompressFrame(w.codec, slot.data.data(), slot.data.size(), w.checkCount, error);
    std::swap(w.codec.bits, slot.bits);
    slot.error = slot.decoded ? std::string() : frameRefusal(w.codec, error);
    if (w.rgbCodec.begun) {
        // Every frame, decoded or not, so that both instances have seen the same.
        std::swap(w.rgbCodec.bits, slot.rgbBits);
        bool decoded = decompressFrame(w.rgbCodec, slot.data.data(), slot.data.size(), false, error);
        std::swap(w.rgbCodec.bits, slot.rgbBits);
        if (slot.decoded && !decoded) {
            slot.decoded = false;
            slot.error = frameRefusal(w.rgbCodec, error);
        }
    }
}

void run(DecodeWorker* w)
{
    std::unique_lock lock(w->mutex);
    for (;;) {
        DecodeSlot& slot = w->slots[w->nextDecoded];
        w->wake.wait(lock, [&] { return w->stopping || (slot.given && !slot.ready); });
        if (!(slot.given && !slot.ready))
            return; // stopping, nothing left in hand
        lock.unlock();
        decode(*w, slot);
        lock.lock();
        slot.ready = true;
        w->nextDecoded ^= 1;
        w->wake.notify_all();
    }
}
} // namespace

bool startPool(DecodePool& pool, const CodecLibrary& library, const BITMAPINFOHEADER& source,
               OutputFormat format, int jobs, bool loneInProcess, std::string& error, bool alsoRgb)
{
    for (int i = 0; i < jobs; ++i) {
        auto w = std::make_unique<DecodeWorker>();
        w->checkCount = jobs == 1 && loneInProcess;
        bool ok = openCodec(w->codec, library, error) &&
                  beginDecompression(w->codec, source, format, error);
        if (ok && alsoRgb)
            ok = openCodec(w->rgbCodec, library, error) &&
                 beginDecompression(w->rgbCodec, source, OutputFormat::rgb24, error);
        for (DecodeSlot& slot : w->slots) {
            slot.worker = w.get();
            slot.bits = w->codec.bits;
            slot.rgbBits = w->rgbCodec.bits;
        }
        pool.workers.push_back(std::move(w));
        if (!ok)
            return false;
    }
    if (jobs > 1)
        for (auto& w : pool.workers)
            w->thread = std::thread(run, w.get());
    return true;
}

DecodeSlot& nextSlot(DecodePool& pool)
{
    DecodeWorker& w = *pool.workers[pool.next];
    return w.slots[w.nextGiven];
}

DecodeSlot& submitFrame(DecodePool& pool, int64_t index, const uint8_t* data, size_t size)
{
    DecodeWorker& w = *pool.workers[pool.next];
    pool.next = (pool.next + 1) % pool.workers.size();
    std::unique_lock lock(w.mutex);
    DecodeSlot& slot = w.slots[w.nextGiven];
    w.nextGiven ^= 1;
    slot.index = index;
    slot.data.assign(data, data + size);
    slot.given = true;
    slot.ready = false;
    if (!w.thread.joinable()) {
        decode(w, slot);
        slot.ready = true;
        w.nextDecoded ^= 1;
    } else {
        w.wake.notify_all();
    }
    return slot;
}

void awaitFrame(DecodeSlot& slot)
{
    std::unique_lock lock(slot.worker->mutex);
    slot.worker->wake.wait(lock, [&slot] { return slot.ready; });
}

void release(DecodeSlot& slot)
{
    std::lock_guard lock(slot.worker->mutex);
    slot.given = slot.ready = false;
}

const BITMAPINFOHEADER& poolDestination(const DecodePool& pool)
{
    return pool.workers.front()->codec.destination;
}

const BITMAPINFOHEADER& poolRgbDestination(const DecodePool& pool)
{
    const DecodeWorker& w = *pool.workers.front();
    return w.rgbCodec.begun ? w.rgbCodec.destination : w.codec.destination;
}

void stopPool(DecodePool& pool)
{
    for (auto& w : pool.workers) {
        if (w->thread.joinable()) {
            {
                std::lock_guard lock(w->mutex);
                w->stopping = true;
            }
            w->wake.notify_all();
            w->thread.join();
        }
        closeCodec(w->codec);
        closeCodec(w->rgbCodec);
    }
    pool.workers.clear();
    pool.next = 0;
}

} // namespace kv::tools
