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

// Offset of the first 0xFF at or after `position` that is not a stuffed
// 0xFF 0x00 (an 0xFF in the last byte counts: the byte after the data is the
// substituted 0xFF), or the size.
int32_t nextMarkerOffset(JpegDecoder& d, int32_t position)
{
    const StreamReader& r = d.reader;
    BufferedEntropyState& m = d.bufferedEntropy;
    if (m.searchData == r.data && m.searchSize == r.size && m.searchFrom <= position &&
        position <= m.searchLimit)
        return m.searchLimit;
    int32_t p = position;
    for (;;) {
        const void* hit = std::memchr(r.data + p, 0xFF, size_t(r.size - p));
        if (hit == nullptr) {
            p = r.size;
            break;
        }
        p = int32_t(static_cast<const uint8_t*>(hit) - r.data);
        if (p + 1 >= r.size || r.data[p + 1] != 0)
            break;
        p += 2;
    }
    m.searchData = r.data;
    m.searchSize = r.size;
    m.searchFrom = position;
    m.searchLimit = p;
    return p;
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
    giveBack(start, d.reader);
    return serialBlock(d, store, dcTable, acTable);
}

// A tentative decode (decodeBlockInBuffer) gives up, with no effect but on
// the block's entries, wherever the block would leave the buffered decoder.
template <class Store, bool tentative>
BlockEnd bufferedBlock(JpegDecoder& d, Store& store, const HuffmanTable& dcTable,
                       const HuffmanTable& acTable)
{
    clearAc(store);
    const HuffmanLookahead* dcLook = dcTable.lookahead;
    const HuffmanLookahead* acLook = acTable.lookahead;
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
BlockEnd decodeBlockAs(JpegDecoder& d, Store& store, const HuffmanTable& dcTable,
                       const HuffmanTable& acTable)
{
    if (!d.useBufferedEntropy) {
        syncBufferedEntropy(d);
        clearAc(store);
        return serialBlock(d, store, dcTable, acTable);
    }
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

DecodeOutcome decodeBlock(JpegDecoder& d, Coefficients32& out, const HuffmanTable& dcTable,
                          const HuffmanTable& acTable)
{
    if (decodeBlockAs(d, out, dcTable, acTable) == BlockEnd::complete) [[likely]]
        return DecodeOutcome::decoded;
    return blockFailure(d);
}

DecodeOutcome decodeBlock(JpegDecoder& d, Coefficients16& out, const HuffmanTable& dcTable,
                          const HuffmanTable& acTable)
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
    BitBuffer& b = d.bufferedEntropy.buffer;
    takeOver(b, r, nextMarkerOffset(d, r.position));
    refill(b);
    return true;
}

bool decodeBlockInBuffer(JpegDecoder& d, Coefficients16& out, const HuffmanTable& dcTable,
                         const HuffmanTable& acTable)
{
    return d.useBufferedEntropy &&
           bufferedBlock<Coefficients16, true>(d, out, dcTable, acTable) == BlockEnd::complete;
}

void syncBufferedEntropy(JpegDecoder& d)
{
    BufferedEntropyState& session = d.bufferedEntropy;
    if (session.open) {
        session.open = 0;
        giveBack(session.buffer, d.reader);
    }
}

void resetBufferedEntropy(JpegDecoder& d)
{
    d.bufferedEntropy = BufferedEntropyState{};
    d.bufferedEntropy.searchLimit = -1;
}

} // namespace kv::jpeg
