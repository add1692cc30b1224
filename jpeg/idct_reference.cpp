#include "jpeg/idct_reference.h"

#include "jpeg/idct_reference_body.h"

namespace kv::jpeg {

namespace {

// Everything wraps modulo 2^32, so the arithmetic is done on unsigned values;
// right shifts are arithmetic on the signed reading.
using Word = uint32_t;

// Multiplication operands are the low 16 bits of a value, read signed.
int32_t low16(Word v) { return int16_t(uint16_t(v)); }
Word multiply(Word v, int32_t constant) { return Word(low16(v) * constant); }
int32_t shiftRight(Word v, int n) { return int32_t(v) >> n; }


// One value at a time, wrapping modulo 2^32.
struct PlainWord {
    using Lanes = Word;
    static Word add32(Word a, Word b) { return a + b; }
    static Word sub32(Word a, Word b) { return a - b; }
    static Word mulLow16(Word v, int32_t c) { return multiply(v, c); }
    static Word zero() { return 0; }
    template <int N>
    static Word slli32(Word v)
    {
        return v << N;
    }
};

void transform8(const Word* f, Word* o) { referenceTransform8<PlainWord>(f, o); }

// Coefficient times step: a 32-bit product of the coefficient's low 16 bits
// and the whole step.
Word dequantise(int32_t coefficient, int32_t step)
{
    return Word(int64_t(low16(Word(coefficient))) * step);
}

uint8_t clampSample(int32_t value, int32_t levelShift, int32_t maxSample)
{
    int32_t s = value + levelShift;
    if (s < 0)
        s = 0;
    if (s > maxSample)
        s = maxSample;
    return uint8_t(s);
}

} // namespace

void idctReferenceScalar(const int32_t* block, uint8_t* out, std::ptrdiff_t stride, const int32_t* quant)
{
    idctReferencePlain(block, out, stride, quant, 128, 255);
}

void idctReferencePlain(const int32_t* block, uint8_t* out, std::ptrdiff_t stride, const int32_t* quant,
                        int32_t levelShift, int32_t maxSample)
{
    if (quant == nullptr)
        return;
    Word ws[8][8];

    // Pass 1: columns, dequantised as they are read. The workspace keeps the
    // result times 4 (2 of the 13 fractional bits).
    for (int u = 0; u < 8; ++u) {
        bool zeroTail = true;
        for (int v = 1; v < 8; ++v)
            zeroTail = zeroTail && block[8 * v + u] == 0;
        if (zeroTail) {
            const Word dc = dequantise(block[u], quant[u]) << 2;
            for (int y = 0; y < 8; ++y)
                ws[y][u] = dc;
            continue;
        }
        Word f[8];
        Word o[8];
        for (int v = 0; v < 8; ++v)
            f[v] = dequantise(block[8 * v + u], quant[8 * v + u]);
        transform8(f, o);
        for (int y = 0; y < 8; ++y)
            ws[y][u] = Word(shiftRight(o[y] + 1024, 11));
    }

    // Pass 2: rows, descaled by the 13 constant bits, the 2 workspace bits and
    // the factor 8 of the two unnormalised transforms.
    for (int y = 0; y < 8; ++y) {
        uint8_t* row = out + y * stride;
        bool zeroTail = true;
        for (int x = 1; x < 8; ++x)
            zeroTail = zeroTail && ws[y][x] == 0;
        if (zeroTail) {
            const uint8_t sample = clampSample(shiftRight(ws[y][0] + 16, 5), levelShift, maxSample);
            for (int x = 0; x < 8; ++x)
                row[x] = sample;
            continue;
        }
        Word o[8];
        transform8(ws[y], o);
        for (int x = 0; x < 8; ++x)
            row[x] = clampSample(shiftRight(o[x] + 131072, 18), levelShift, maxSample);
    }
}

void idctReferenceShortScalar(const int16_t* block, uint8_t* out, std::ptrdiff_t stride,
                              const int32_t* quant)
{
    int32_t wide[64];
    for (int i = 0; i < 64; ++i)
        wide[i] = block[i];
    idctReferencePlain(wide, out, stride, quant, 128, 255);
}

uint8_t idctReferenceDcSample(int32_t dc, int32_t step)
{
    // Both passes' shortcuts: the DC column's workspace value, descaled.
    const Word ws = dequantise(dc, step) << 2;
    return clampSample(shiftRight(ws + 16, 5), 128, 255);
}

void prepareReferenceQuant(ReferenceQuant& table)
{
    bool narrow = true;
    for (int32_t k = 0; k < 64; ++k)
        narrow = narrow && table.steps[k] >= 0 && table.steps[k] <= 32767;
    table.narrow = narrow ? 1 : 0;
    for (int32_t k = 0; k < 64; ++k)
        table.rows[k] = narrow ? int16_t(table.steps[k]) : int16_t(0);
    for (int32_t u = 0; u < 8; ++u) {
        // Column u's pair sits at 2u, columns 4-7 in the second half.
        table.evenSum[2 * u] = table.rows[u];
        table.evenSum[2 * u + 1] = table.rows[32 + u];
        table.evenDifference[2 * u] = table.rows[u];
        table.evenDifference[2 * u + 1] = int16_t(-table.rows[32 + u]);
    }
}

void clearBlock32(int32_t* block)
{
    for (int i = 0; i < 64; ++i)
        block[i] = 0;
}

} // namespace kv::jpeg
