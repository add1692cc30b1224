#include "decode_pool.h"

#include <utility>

namespace kv::tools {

namespace {
void decode(DecodeWorker& w, DecodeSlot& slot)
{
    // The instance writes into the slot's bitmap; the other slot's stays untouched.
    std::swap(w.codec.bits, slot.bits);
    FrameResult frame = decompressFrame(w.codec, slot.data.data(), slot.data.size(), w.checkCount);
    std::swap(w.codec.bits, slot.bits);
    if (w.rgbCodec.begun) {
        // Every frame, decoded or not, so that both instances have seen the same.
        std::swap(w.rgbCodec.bits, slot.rgbBits);
        FrameResult rgb = decompressFrame(w.rgbCodec, slot.data.data(), slot.data.size(), false);
        std::swap(w.rgbCodec.bits, slot.rgbBits);
        if (frame.decoded && !rgb.decoded)
            frame = std::move(rgb);
    }
    slot.decoded = frame.decoded;
    slot.error = std::move(frame.reason);
    slot.partial = std::move(frame.partial);
}

// Decodes `data` on the in-order instance (and its RGB twin); `into` (when
// given) takes the result.
void decodeInOrder(InOrderDecoder& o, const std::vector<uint8_t>& data, DecodeSlot* into)
{
    FrameResult frame = decompressFrame(o.codec, data.data(), data.size(), false);
    if (o.rgbCodec.begun) {
        FrameResult rgb = decompressFrame(o.rgbCodec, data.data(), data.size(), false);
        if (frame.decoded && !rgb.decoded)
            frame = std::move(rgb);
    }
    if (!into)
        return;
    into->decoded = frame.decoded;
    into->error = std::move(frame.reason);
    into->partial = std::move(frame.partial);
    if (frame.decoded) {
        into->bits = o.codec.bits;
        if (o.rgbCodec.begun)
            into->rgbBits = o.rgbCodec.bits;
    }
}

// The slot's frame as the in-order instance gives it, when it depends on
// the frames before it. Failed frames go through it too: the rows they
// decoded before failing stay in the frame buffer for the next ones.
void settleInOrder(InOrderDecoder& o, DecodeSlot& slot)
{
    if (!o.open || slot.settled)
        return;
    slot.settled = true;
    if (slot.decoded && slot.partial.empty()) {
        // Whole: it depends on nothing before it, and the next frames on
        // nothing before it either.
        std::swap(o.lastWhole, slot.data);
        o.haveWhole = true;
        o.current = false;
        return;
    }
    if (!o.current) {
        if (o.haveWhole)
            decodeInOrder(o, o.lastWhole, nullptr);
        o.current = true;
    }
    decodeInOrder(o, slot.data, &slot);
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
    if (jobs > 1) {
        // YUY2 frames depend on nothing before them.
        if (isJpegStream(source)) {
            InOrderDecoder& o = pool.inOrder;
            bool ok = openCodec(o.codec, library, error) &&
                      beginDecompression(o.codec, source, format, error);
            if (ok && alsoRgb)
                ok = openCodec(o.rgbCodec, library, error) &&
                     beginDecompression(o.rgbCodec, source, OutputFormat::rgb24, error);
            if (!ok) {
                closeCodec(o.codec);
                closeCodec(o.rgbCodec);
                return false;
            }
            pool.inOrder.open = true;
        }
        for (auto& w : pool.workers)
            w->thread = std::thread(run, w.get());
    }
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
    slot.ready = slot.settled = false;
    if (!w.thread.joinable()) {
        decode(w, slot);
        slot.ready = true;
        w.nextDecoded ^= 1;
    } else {
        w.wake.notify_all();
    }
    return slot;
}

void awaitFrame(DecodePool& pool, DecodeSlot& slot)
{
    {
        std::unique_lock lock(slot.worker->mutex);
        slot.worker->wake.wait(lock, [&slot] { return slot.ready; });
    }
    // The worker is done with the slot until it is given again.
    settleInOrder(pool.inOrder, slot);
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
    if (pool.inOrder.open) {
        closeCodec(pool.inOrder.codec);
        closeCodec(pool.inOrder.rgbCodec);
    }
    pool.inOrder = InOrderDecoder{};
}

} // namespace kv::tools
