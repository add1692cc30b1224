#include "jpeg/entropy_decoder.h"

#include "jpeg/ac_steps.h"
#include "jpeg/huffman_tables.h"
#include "jpeg/markers.h"

namespace kv::jpeg {

namespace {

// The reader's next entropy byte, once the decoder has acted on a marker the
// reader met on the way: the marker's segments are read and the bit reader
// cleared before the byte is taken.
int32_t entropyByte(JpegDecoder& d)
{
    const int32_t byte = nextEntropyByte(d.reader);
    if (d.reader.markerMet != 0) [[unlikely]] {
        const int32_t code = d.reader.markerMet;
        d.reader.markerMet = 0;
        markerInEntropyData(d, code);
    }
    return byte;
}

int32_t symbolMismatch(JpegDecoder& d)
{
    resynchronise(d);
    d.state.decodeStatus = statusHuffmanMismatch;
    return 0;
}

} // namespace

int32_t readBit(JpegDecoder& d)
{
    StreamReader& r = d.reader;
    if (r.bitIndex < 0) {
        const int32_t byte = entropyByte(d);
        r.bitBuffer = uint32_t(byte);
        r.bitIndex = 7;
    }
    const int32_t bit = (r.bitBuffer >> r.bitIndex) & 1;
    r.bitIndex -= 1;
    return bit;
}

int32_t receive(JpegDecoder& d, int32_t n)
{
    StreamReader& r = d.reader;
    if (n < 1 || n > 16)
        return 0;
    const uint32_t mask = (1u << n) - 1;
    int32_t need = n - (r.bitIndex + 1);
    while (need > 0) {
        // Take the buffer as it is after the byte: a marker acted on before
        // it has cleared the bit reader.
        const uint32_t byte = uint32_t(entropyByte(d));
        r.bitBuffer = (r.bitBuffer << 8) | byte;
        r.bitIndex += 8;
        need -= 8;
    }
    if (need == 0) {
        r.bitIndex = -1;
        return int32_t(r.bitBuffer & mask);
    }
    r.bitIndex = -need - 1;
    return int32_t((r.bitBuffer >> -need) & mask);
}

int32_t decodeSymbol(JpegDecoder& d, const HuffmanTable& table)
{
    const HuffmanSpec* definition = table.definition;
    const HuffmanDecodeTable* t = table.decode;
    if (definition == nullptr || t == nullptr)
        return symbolMismatch(d);
    int32_t code = readBit(d);
    int32_t l = 1;
    while (code > t->maxCode[l]) {
        if (l == 16)
            return symbolMismatch(d);
        ++l;
        code = 2 * code + readBit(d);
    }
    if (code > t->maxCode[t->maxLength])
        return symbolMismatch(d);
    const int32_t j = t->valPtr[l] + code - t->minCode[l];
    if (j < 0 || j >= definition->valueCount)
        return symbolMismatch(d);
    return definition->huffVal[j];
}

int32_t decodeDc(JpegDecoder& d, const HuffmanTable& dcTable)
{
    const int32_t s = decodeSymbol(d, dcTable);
    if (s != 0) {
        // DC categories go up to 15 (a frame's own tables are checked for
        // that); the predictor wraps at 32 bits like the rest of the arithmetic.
        const int32_t diff = extendValue(receive(d, s), s);
        d.dcPredictor = int32_t(uint32_t(d.dcPredictor) + uint32_t(diff));
    }
    return d.dcPredictor;
}

int32_t decodeAc32(JpegDecoder& d, int32_t* block, const HuffmanTable& acTable)
{
    for (int32_t i = 1; i < 64; ++i)
        block[i] = 0;
    return decodeAcSteps(d, acTable,
                         [block](int32_t k, int32_t value) { block[naturalOrder[k]] = value; });
}

int32_t decodeAc16(JpegDecoder& d, int16_t* block, const HuffmanTable& acTable)
{
    for (int32_t i = 1; i < 64; ++i)
        block[i] = 0;
    d.outsideCount = 0;
    int32_t& outside = d.outsideCount;
    const int32_t result = decodeAcSteps(d, acTable, [block, &outside](int32_t k, int32_t value) {
        const int32_t z = naturalOrder[k];
        // |EXTEND| < 2^15 for categories up to 15: 16 bits hold it exactly.
        block[z] = int16_t(value);
        if ((z & 7) >= 4 || z >= 32)
            ++outside;
    });
    return result != 0 ? result : d.outsideCount;
}

} // namespace kv::jpeg
