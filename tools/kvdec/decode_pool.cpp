#include "decode_pool.h"

#include <utility>

namespace kv::tools {

namespace {
void decode(DecodeLane& w, DecodeSlot& slot)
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

} // namespace

bool startPool(DecodePool& pool, const CodecLibrary& library, const BITMAPINFOHEADER& source,
               OutputFormat format, int jobs, bool loneInProcess, std::string& error, bool alsoRgb)
{
    // Every lane's instance before any thread: the vector stays where it is.
    pool.codecs.resize(size_t(jobs));
    for (DecodeLane& w : pool.codecs) {
        w.checkCount = jobs == 1 && loneInProcess;
        bool ok = openCodec(w.codec, library, error) &&
                  beginDecompression(w.codec, source, format, error);
        if (ok && alsoRgb)
            ok = openCodec(w.rgbCodec, library, error) &&
                 beginDecompression(w.rgbCodec, source, OutputFormat::rgb24, error);
        if (!ok)
            return false;
    }
    if (jobs > 1 && isJpegStream(source)) {
        // YUY2 frames depend on nothing before them.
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
    startLanes(pool.lanes, jobs, [&pool](int lane, DecodeSlot& slot) {
        slot.settled = false;
        decode(pool.codecs[size_t(lane)], slot);
    });
    // No lane touches a slot before it is given.
    for (auto& lane : pool.lanes.lanes)
        for (DecodeSlot& slot : lane->jobs) {
            slot.bits = pool.codecs[size_t(lane->id)].codec.bits;
            slot.rgbBits = pool.codecs[size_t(lane->id)].rgbCodec.bits;
        }
    return true;
}

void awaitFrame(DecodePool& pool, DecodeSlot& slot)
{
    awaitJob(slot);
    // The lane is done with the slot until it is given again.
    settleInOrder(pool.inOrder, slot);
}

const BITMAPINFOHEADER& poolDestination(const DecodePool& pool)
{
    return pool.codecs.front().codec.destination;
}

const BITMAPINFOHEADER& poolRgbDestination(const DecodePool& pool)
{
    const DecodeLane& w = pool.codecs.front();
    return w.rgbCodec.begun ? w.rgbCodec.destination : w.codec.destination;
}

void stopPool(DecodePool& pool)
{
    stopLanes(pool.lanes);
    for (DecodeLane& w : pool.codecs) {
        closeCodec(w.codec);
        closeCodec(w.rgbCodec);
    }
    pool.codecs.clear();
    if (pool.inOrder.open) {
        closeCodec(pool.inOrder.codec);
        closeCodec(pool.inOrder.rgbCodec);
    }
    pool.inOrder = InOrderDecoder{};
}

} // namespace kv::tools
