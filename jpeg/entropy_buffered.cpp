#include "jpeg/entropy_buffered.h"

#include <cstring>

#include "jpeg/ac_steps.h"
#include "jpeg/entropy_buffered_steps.h"
#include "jpeg/entropy_decoder.h"
#include "jpeg/huffman_lookahead.h"
#include "jpeg/huffman_tables.h"

namespace kv::jpeg {

namespace {

// How a block ends inside this file: decodeBlock names a failure's outcome
// from the state the decoder left (blockFailure).
enum class BlockEnd : int32_t {
    complete,
    failed,
    givenUp, // a tentative decode (decodeBlockInBuffer) left the block as it was
};

// The coefficient stores. The stored value is exact in both forms: the
// categories are at most 15. Every block gets its DC entry after the clear,
// so the clear takes entry 0 too: whole vector stores, no odd start.
// Plain 8-byte stores: a string store instruction costs more for 128 bytes.
template <class T>
void clearEntries(T* block)
{
    constexpr int32_t words = int32_t(64 * sizeof(T) / 8);
    const uint64_t zero = 0;
#pragma GCC unroll 32
    for (int32_t i = 0; i < words; ++i)
        std::memcpy(reinterpret_cast<uint8_t*>(block) + 8 * i, &zero, 8);
}
void clearAc(Coefficients32& s) { clearEntries(s.block); }
void clearAc(Coefficients16& s)
{
    clearEntries(s.block);
    s.outsideCount = 0;
}
void putDc(Coefficients32& s, int32_t value) { s.block[0] = value; }
void putDc(Coefficients16& s, int32_t value) { s.block[0] = int16_t(value); }

// Whether the bit-serial AC decode completed the block (its result below 64:
// entropy_decoder.h).
bool serialAc(JpegDecoder& d, Coefficients32& store, const HuffmanTable& acTable)
{
    return decodeAc32(d, store.block, acTable) < 64;
}
bool serialAc(JpegDecoder& d, Coefficients16& store, const HuffmanTable& acTable)
{
    const int32_t result = decodeAc16(d, store.block, acTable);
    store.outsideCount = d.outsideCount;
    // Every coefficient stored is non-zero: none stored leaves entries 1 to
    // 63 zero, as the buffered loop's count tells it.
    if (d.outsideCount == 0 && result < 64) {
        uint64_t any = 0;
        for (int32_t i = 0; i < 64; i += 4) {
            uint64_t word;
            std::memcpy(&word, store.block + i, 8);
            any |= i == 0 ? word & ~uint64_t{0xFFFF} : word;
        }
        if (any == 0)
            store.outsideCount = dcOnlyBlock;
    }
    return result < 64;
}

// Markers are met only here: the buffered decoder stops short of them. A block
// that ends with a header refused (by its own markers, or by those read at a
// restart before it) fails, so that nothing more of the frame is written;
// while a refusal stands the buffered decoder opens no buffer and leaves blocks
// to this one.
template <class Store>
BlockEnd serialBlock(JpegDecoder& d, Store& store, const HuffmanTable& dcTable,
                     const HuffmanTable& acTable)
{
    putDc(store, decodeDc(d, dcTable));
    const bool complete = serialAc(d, store, acTable);
    return d.state.failure != DecodeOutcome::decoded || !complete ? BlockEnd::failed
                                                                  : BlockEnd::complete;
}

// The marker scan, over one stretch: from offset `from` over at most
// stretchBytes bytes of the data, up to the first 0xFF that is not a stuffed
// 0xFF 0x00 (an 0xFF in the last byte counts: the byte after the data is the
// substituted 0xFF) or the end of the data. Notes each stuffed 0xFF in
// staging.stuffedAt, by its index among the bytes as staged, and returns
// where the stretch ends: at the marker or the end of the data (`final`),
// or after the last byte scanned (after a stuffed pair's zero where the pair
// straddles the limit).
struct StretchEnd {
    int32_t to;
    bool final;
};
StretchEnd scanStretch(JpegDecoder& d, int32_t from)
{
    const StreamReader& r = d.reader;
    Staging& s = d.bufferedEntropy.staging;
    const int32_t length = d.bufferedEntropy.stretchBytes;
    const int32_t limit = r.size - from > length ? from + length : r.size;
    int32_t p = from;
    int32_t stuffed = 0;
    StretchEnd end{limit, limit == r.size};
    while (p < limit) {
        const void* hit = std::memchr(r.data + p, 0xFF, size_t(limit - p));
        if (hit == nullptr)
            break;
        const int32_t q = int32_t(static_cast<const uint8_t*>(hit) - r.data);
        if (q + 1 >= r.size || r.data[q + 1] != 0) {
            end = StretchEnd{q, true};
            break;
        }
        s.stuffedAt[stuffed] = uint16_t(q - from - stuffed);
        ++stuffed;
        p = q + 2;
        if (p >= limit)
            end = StretchEnd{p, p == r.size};
    }
    s.stuffedCount = stuffed;
    return end;
}

// Copies the stretch scanned from `from` to `to` into the staging buffer
// without its stuffed zeros, by the positions the scan noted, and points
// `b` at it.
void stageStretch(JpegDecoder& d, BitBuffer& b, int32_t from, StretchEnd end)
{
    const StreamReader& r = d.reader;
    BufferedEntropyState& m = d.bufferedEntropy;
    Staging& s = m.staging;
    s.from = from;
    int32_t staged = 0;
    int32_t p = from;
    for (int32_t k = 0; k < s.stuffedCount; ++k) {
        const int32_t ff = from + s.stuffedAt[k] + k; // the stuffed 0xFF in the data
        std::memcpy(s.bytes + staged, r.data + p, size_t(ff + 1 - p));
        staged += ff + 1 - p;
        p = ff + 2;
    }
    std::memcpy(s.bytes + staged, r.data + p, size_t(end.to - p));
    staged += end.to - p;
    b.next = s.bytes;
    b.end = s.bytes + staged;
    // A stretch that is not the last stages at least stretchBytes / 2
    // bytes: the margin leaves room for the MCU under way.
    m.advanceAt = end.final ? UINTPTR_MAX : uintptr_t(b.end - m.stretchBytes / 8);
}

inline void storeAt(int32_t* block, size_t k, int32_t value) { block[positions.natural[k]] = value; }
inline void storeAt(int16_t* block, size_t k, int32_t value)
{
    block[positions.natural[k]] = int16_t(value);
}

// The buffered loop counts in a register (see positions), and stores the count
// where it leaves.
void noteOutside(Coefficients32&, uintptr_t) {}
void noteOutside(Coefficients16& s, uintptr_t counts)
{
    s.outsideCount = counts == 0 ? dcOnlyBlock : int32_t(counts & (storedOne - 1));
}

// Where the buffered decoder cannot finish a block (the buffer runs short, a
// code is not in the lookahead, a run passes position 63): the DC step is
// undone, and a tentative decode gives up; otherwise the bit-serial decoder
// decodes the whole block again from its start, the buffer as it was then.
template <class Store, bool tentative>
[[gnu::noinline]] BlockEnd leaveBuffer(JpegDecoder& d, Store& store, const BitBuffer& start,
                                       const HuffmanTable& dcTable, const HuffmanTable& acTable,
                                       int32_t startDc)
{
    d.dcPredictor = startDc;
    if constexpr (tentative)
        return BlockEnd::givenUp;
    giveBack(start, d.bufferedEntropy.staging, d.reader);
    return serialBlock(d, store, dcTable, acTable);
}

// A tentative decode (decodeBlockInBuffer) gives up, with no effect but on
// the block's entries, wherever the block would leave the buffered decoder.
template <class Store, bool tentative>
BlockEnd bufferedBlock(JpegDecoder& d, Store& store, const DcHuffmanTable& dcTable,
                       const AcHuffmanTable& acTable)
{
    clearAc(store);
    const HuffmanLookahead* dcLook = dcTable.lookahead;
    const AcLookahead* acLook = acTable.lookahead;
    const int32_t startDc = d.dcPredictor;
    if (dcLook == nullptr || acLook == nullptr) {
        if constexpr (tentative)
            return BlockEnd::givenUp;
        syncBufferedEntropy(d);
        return serialBlock(d, store, dcTable, acTable);
    }
    BitBuffer b;
    if constexpr (tentative) {
        // Decoded ahead within the open buffer, which stays open.
        if (!d.bufferedEntropy.open)
            return BlockEnd::givenUp;
        b = d.bufferedEntropy.buffer;
    } else if (!openEntropyBuffer(d, b)) {
        return serialBlock(d, store, dcTable, acTable);
    }
    if (b.count <= symbolBitsMax)
        refill(b);
    const BitBuffer start = b;
    if (b.count <= symbolBitsMax || dcStep(b, *dcLook, d.dcPredictor) == DcStep::stopped)
        return leaveBuffer<Store, tentative>(d, store, start, dcTable, acTable, startDc);

    // AC coefficients: the common step in the loop, everything else through
    // the general step below it.
    auto* const block = store.block;
    uintptr_t outside = 0; // the count word: coefficients stored, those outside the corner
    const auto put = [block, &outside](size_t k, int32_t value, uintptr_t counted) {
        storeAt(block, k, value);
        outside += positions.outside[k] & counted;
    };
    size_t k = 1;
    for (;;) {
        if (b.count < lookaheadBits) [[unlikely]] {
            refill(b);
            if (b.count < lookaheadBits) {
                if (k >= 64)
                    break;
                return leaveBuffer<Store, tentative>(d, store, start, dcTable, acTable, startDc);
            }
        }
        uint64_t entry;
        if (commonAcStep(b, *acLook, k, entry, put)) [[likely]]
            continue;
        if (k >= 64)
            break;
        if ((entry & pairEnds) != 0 && endOfBlockStep(b, k, entry, put)) [[likely]]
            break;
        const PairEnd end = pairEndStep(b, k, entry, put);
        if (end == PairEnd::endOfBlock)
            break;
        if (end == PairEnd::next)
            continue;
        if (b.count <= symbolBitsMax) {
            refill(b);
            if (b.count <= symbolBitsMax)
                return leaveBuffer<Store, tentative>(d, store, start, dcTable, acTable, startDc);
        }
        const AcStep step = generalAcStep(b, *acLook, k, put, entry);
        if (step == AcStep::stopped)
            return leaveBuffer<Store, tentative>(d, store, start, dcTable, acTable, startDc);
        if (step == AcStep::endOfBlock)
            break;
    }
    putDc(store,
          d.dcPredictor); // after the AC loop: an EOB alone stores its 0 at entry 0 (endOfBlockStep)
    keepEntropyBuffer(d, b);
    noteOutside(store, outside);
    return BlockEnd::complete;
}

template <class Store>
BlockEnd decodeBlockAs(JpegDecoder& d, Store& store, const DcHuffmanTable& dcTable,
                       const AcHuffmanTable& acTable)
{
    if (!d.useBufferedEntropy) {
        syncBufferedEntropy(d);
        clearAc(store);
        return serialBlock(d, store, dcTable, acTable);
    }
    // An open buffer moves on to its next stretch where it runs out.
    BufferedEntropyState& m = d.bufferedEntropy;
    if (m.open && stretchRunsOut(d, m.buffer)) [[unlikely]]
        advanceStretch(d);
    return bufferedBlock<Store, false>(d, store, dcTable, acTable);
}

} // namespace

namespace {

// Why a block failed, from the state the bit-serial decoder left.
[[gnu::cold]] DecodeOutcome blockFailure(const JpegDecoder& d)
{
    if (d.state.failure != DecodeOutcome::decoded)
        return d.state.failure;
    const StreamReader& r = d.reader;
    if (r.position <= r.size)
        return DecodeOutcome::badHuffmanCode;
    // The data, and the EOI put after it, are used up. A frame that ends
    // with its EOI ended its scan early; any other was cut.
    const bool endsWithEoi = r.size >= 2 && r.data[r.size - 2] == 0xFF && r.data[r.size - 1] == 0xD9;
    return endsWithEoi ? DecodeOutcome::scanCut : DecodeOutcome::cutShort;
}

} // namespace

DecodeOutcome decodeBlock(JpegDecoder& d, Coefficients32& out, const DcHuffmanTable& dcTable,
                          const AcHuffmanTable& acTable)
{
    if (decodeBlockAs(d, out, dcTable, acTable) == BlockEnd::complete) [[likely]]
        return DecodeOutcome::decoded;
    return blockFailure(d);
}

DecodeOutcome decodeBlock(JpegDecoder& d, Coefficients16& out, const DcHuffmanTable& dcTable,
                          const AcHuffmanTable& acTable)
{
    if (decodeBlockAs(d, out, dcTable, acTable) == BlockEnd::complete) [[likely]]
        return DecodeOutcome::decoded;
    return blockFailure(d);
}

bool startEntropyBuffer(JpegDecoder& d)
{
    const StreamReader& r = d.reader;
    if (r.skipBlocks || d.state.failure != DecodeOutcome::decoded ||
        d.state.decodeStatus == statusHuffmanMismatch || r.position < 0 || r.position >= r.size ||
        r.bitIndex > 7)
        return false;
    // The marker scan runs once over every byte, a stretch at a time as it
    // is staged.
    BitBuffer& b = d.bufferedEntropy.buffer;
    takeOver(b, r);
    stageStretch(d, b, r.position, scanStretch(d, r.position));
    refill(b);
    return true;
}

void advanceStretch(JpegDecoder& d)
{
    BufferedEntropyState& m = d.bufferedEntropy;
    BitBuffer& b = m.buffer;
    const int32_t from = stagedSourceOffset(m.staging, int32_t(b.next - m.staging.bytes));
    stageStretch(d, b, from, scanStretch(d, from));
}

bool decodeBlockInBuffer(JpegDecoder& d, Coefficients16& out, const DcHuffmanTable& dcTable,
                         const AcHuffmanTable& acTable)
{
    if (!d.useBufferedEntropy)
        return false;
    return bufferedBlock<Coefficients16, true>(d, out, dcTable, acTable) == BlockEnd::complete;
}

void syncBufferedEntropy(JpegDecoder& d)
{
    BufferedEntropyState& session = d.bufferedEntropy;
    if (session.open) {
        session.open = 0;
        giveBack(session.buffer, session.staging, d.reader);
    }
}

void resetBufferedEntropy(JpegDecoder& d)
{
    // The settings stay, and the staged bytes (a buffer reads no more of
    // them than its stretch).
    BufferedEntropyState& m = d.bufferedEntropy;
    m.buffer = BitBuffer{};
    m.open = 0;
    m.advanceAt = UINTPTR_MAX;
}

} // namespace kv::jpeg
