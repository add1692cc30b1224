#include "decode_pool.h"

#include "frame_scan.h"

namespace {
void decode(DecodeWorker& w)
{
    std::string error;
    w.decoded = decompressFrame(w.codec, w.data.data(), w.data.size(), w.checkCount, error);
    const BITMAPINFOHEADER& source = w.codec.source;
    // A JPEG frame the codec took in but did not decode: its markers say why.
    if (!w.decoded && isJpegStream(source) && !w.data.empty())
        error = explainRefusedFrame(w.data.data(), w.data.size(), source.biWidth, source.biHeight);
    w.error = w.decoded ? std::string() : error;
}

void run(DecodeWorker* w)
{
    std::unique_lock lock(w->mutex);
    for (;;) {
        w->wake.wait(lock, [w] { return w->stopping || (w->busy && !w->ready); });
        if (w->stopping && !(w->busy && !w->ready))
            return;
        lock.unlock();
        decode(*w);
        lock.lock();
        w->ready = true;
        w->wake.notify_all();
    }
}
} // namespace

bool startPool(DecodePool& pool, const CodecLibrary& library, const BITMAPINFOHEADER& source,
               OutputFormat format, int jobs, std::string& error)
{
    for (int i = 0; i < jobs; ++i) {
        auto w = std::make_unique<DecodeWorker>();
        w->checkCount = jobs == 1;
        bool ok = openCodec(w->codec, library, error) && beginDecompression(w->codec, source, format, error);
        pool.workers.push_back(std::move(w));
        if (!ok)
            return false;
    }
    if (jobs > 1)
        for (auto& w : pool.workers)
            w->thread = std::thread(run, w.get());
    return true;
}

DecodeWorker& nextWorker(DecodePool& pool) { return *pool.workers[pool.next]; }

void submitFrame(DecodePool& pool, int64_t index, const uint8_t* data, size_t size)
{
    DecodeWorker& w = *pool.workers[pool.next];
    pool.next = (pool.next + 1) % pool.workers.size();
    std::unique_lock lock(w.mutex);
    w.index = index;
    w.data.assign(data, data + size);
    w.busy = true;
    w.ready = false;
    if (!w.thread.joinable()) {
        decode(w);
        w.ready = true;
        return;
    }
    w.wake.notify_all();
}

void awaitFrame(DecodeWorker& w)
{
    std::unique_lock lock(w.mutex);
    w.wake.wait(lock, [&w] { return w.ready; });
}

void release(DecodeWorker& w)
{
    std::lock_guard lock(w.mutex);
    w.busy = w.ready = false;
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
    }
    pool.workers.clear();
    pool.next = 0;
}
