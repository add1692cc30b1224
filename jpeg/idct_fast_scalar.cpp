// The fast inverse DCT value by value: what every packed form must reproduce,
// and the form used on processors without the packed instructions.
//
// Where values wrap and where they saturate:
//  - dequantised values wrap to 16 bits;
//  - the column pass multiplies exactly, sums modulo 2^32 and saturates each
//    result to 16 bits;
//  - the row pass floors each product to its upper 16 bits; the odd sum
//    u1 + u3 + u5 + u7 and the even sums u0 + u4, u0 - u4 are formed exactly
//    (on detailed but ordinary blocks they leave 16 bits, while what is made
//    of them, c1175 times the first and each of the others shifted by 3, fits),
//    and every other sum saturates to 16 bits. Where no sum leaves 16 bits
//    this is the plain 16-bit arithmetic, wrapping or not;
//  - the samples saturate to [0, 255].
#include "jpeg/idct_constants.h"
#include "jpeg/idct_fast.h"

namespace kv::jpeg {

namespace {

using namespace idct;

// v wrapped to signed 16 bits.
int16_t wrap16(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }

int16_t saturate16(int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

uint8_t saturate8(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Upper half of the 32-bit product (rounds towards minus infinity).
int16_t high(int16_t a, int32_t c) { return int16_t((a * c) >> 16); }

// Saturating 16-bit sums, in the packed forms' order.
int16_t addS(int32_t a, int32_t b) { return saturate16(a + b); }
int16_t subS(int32_t a, int32_t b) { return saturate16(a - b); }

// Column pass sums: exact 32-bit products of 16-bit values, added modulo 2^32.
using Sum = uint32_t;
Sum product(int16_t d, int32_t c) { return Sum(d * c); }

// (sum + 256) >> 9, saturated: 4 of the 13 fractional bits are kept.
int16_t descaleColumn(Sum s) { return saturate16(int32_t(s + 256u) >> 9); }

// The column pass's last butterfly: even parts a, odd parts b, descaled.
void columnOutputs(Sum a0, Sum a1, Sum a2, Sum a3, Sum b07, Sum b16, Sum b25, Sum b34, int16_t out[8])
{
    out[0] = descaleColumn(a0 + b07);
    out[7] = descaleColumn(a0 - b07);
    out[1] = descaleColumn(a1 + b16);
    out[6] = descaleColumn(a1 - b16);
    out[2] = descaleColumn(a2 + b25);
    out[5] = descaleColumn(a2 - b25);
    out[3] = descaleColumn(a3 + b34);
    out[4] = descaleColumn(a3 - b34);
}

// The row pass's last butterfly, saturated to 16 bits, then descaled to
// bytes; the even parts a carry 2056 already (the rounding half of 16 plus
// the level shift 128 times 16).
void rowOutputs(int16_t a0, int16_t a1, int16_t a2, int16_t a3, int16_t b07, int16_t b16, int16_t b25,
                int16_t b34, uint8_t* out)
{
    const int16_t t[8] = {
        addS(a0, b07), addS(a1, b16), addS(a2, b25), addS(a3, b34),
        subS(a3, b34), subS(a2, b25), subS(a1, b16), subS(a0, b07),
    };
    for (int x = 0; x < 8; ++x)
        out[x] = saturate8(t[x] >> 4);
}

// The shared odd term: c1175 times the exact sum of the odd inputs, upper
// half; it fits in 16 bits whatever the inputs.
int16_t oddTerm(int32_t sum) { return int16_t((sum * c1175) >> 16); }

// An even input pair's sum or difference, exact, shifted right by 3, with
// the final addend 2056 (it cannot leave 16 bits).
int16_t evenPart(int32_t sum) { return int16_t((sum >> 3) + 2056); }

// One column of the column pass: d0..d7 in, ws column out.
void columnPass(const int16_t d[8], int16_t out[8])
{
    const Sum e0 = (Sum(d[0]) << constBits) + (Sum(d[4]) << constBits);
    const Sum e1 = (Sum(d[0]) << constBits) - (Sum(d[4]) << constBits);
    const Sum e2 = product(d[2], c0541) + product(d[6], even6For2);
    const Sum e3 = product(d[2], even2For3) + product(d[6], c0541);
    const Sum a0 = e0 + e3;
    const Sum a3 = e0 - e3;
    const Sum a1 = e1 + e2;
    const Sum a2 = e1 - e2;

    // The four products of Z are formed one by one: the sum of the inputs is
    // never truncated to 16 bits.
    const Sum z =
        product(d[7], c1175) + product(d[3], c1175) + product(d[5], c1175) + product(d[1], c1175);
    const Sum b07 = z + product(d[1], odd1For07) + product(d[5], -c0390) + product(d[7], -c0899);
    const Sum b16 = z + product(d[3], odd3For16) + product(d[5], -c2562) + product(d[7], -c1961);
    const Sum b25 = z + product(d[1], -c0390) + product(d[3], -c2562) + product(d[5], odd5For25);
    const Sum b34 = z + product(d[1], -c0899) + product(d[3], -c1961) + product(d[7], odd7For34);

    columnOutputs(a0, a1, a2, a3, b07, b16, b25, b34, out);
}

// One row of the row pass: the odd and even input sums exact, the others
// saturated, grouped as the packed forms group them.
void rowPass(const int16_t u[8], uint8_t* out)
{
    const int16_t z = oddTerm(u[1] + u[3] + u[5] + u[7]);
    const int16_t b07 =
        addS(addS(high(u[1], odd1For07), high(u[5], -c0390)), addS(high(u[7], -c0899), z));
    const int16_t b16 =
        addS(addS(high(u[3], odd3For16), high(u[5], -c2562)), addS(high(u[7], -c1961), z));
    const int16_t b25 =
        addS(addS(high(u[1], -c0390), high(u[3], -c2562)), addS(high(u[5], odd5For25), z));
    const int16_t b34 =
        addS(addS(high(u[1], -c0899), high(u[3], -c1961)), addS(high(u[7], odd7For34), z));
    const int16_t e0 = evenPart(u[0] + u[4]);
    const int16_t e1 = evenPart(u[0] - u[4]);
    const int16_t e3 = addS(high(u[2], even2For3), high(u[6], c0541));
    const int16_t e2 = addS(high(u[2], c0541), high(u[6], even6For2));
    rowOutputs(addS(e0, e3), addS(e1, e2), subS(e1, e2), subS(e0, e3), b07, b16, b25, b34, out);
}

// The corner variant's column pass: d4 to d7 are zero, and the products
// with them are left out.
void columnPass4(const int16_t d[4], int16_t out[8])
{
    const Sum e0 = Sum(d[0]) << constBits;
    const Sum e2 = product(d[2], c0541);
    const Sum e3 = product(d[2], even2For3);
    const Sum a0 = e0 + e3;
    const Sum a3 = e0 - e3;
    const Sum a1 = e0 + e2;
    const Sum a2 = e0 - e2;
    const Sum z = product(d[3], c1175) + product(d[1], c1175);
    const Sum b07 = z + product(d[1], odd1For07);
    const Sum b16 = z + product(d[3], odd3For16);
    const Sum b25 = z + product(d[1], -c0390) + product(d[3], -c2562);
    const Sum b34 = z + product(d[1], -c0899) + product(d[3], -c1961);
    columnOutputs(a0, a1, a2, a3, b07, b16, b25, b34, out);
}

// The corner variant's row pass: u4 to u7 are zero, and so are the terms
// made of them, which leaves every sum of the full pass unchanged.
void rowPass4(const int16_t u[4], uint8_t* out)
{
    const int16_t z = oddTerm(u[1] + u[3]);
    const int16_t b07 = addS(high(u[1], odd1For07), z);
    const int16_t b16 = addS(high(u[3], odd3For16), z);
    const int16_t b25 = addS(addS(high(u[1], -c0390), high(u[3], -c2562)), z);
    const int16_t b34 = addS(addS(high(u[1], -c0899), high(u[3], -c1961)), z);
    const int16_t e0 = evenPart(u[0]);
    const int16_t e3 = high(u[2], even2For3);
    const int16_t e2 = high(u[2], c0541);
    rowOutputs(addS(e0, e3), addS(e0, e2), subS(e0, e2), subS(e0, e3), b07, b16, b25, b34, out);
}

// The column and row passes over the dequantised block d.
void transform(const int16_t d[64], uint8_t* out, std::ptrdiff_t stride)
{
    int16_t ws[8][8];
    for (int u = 0; u < 8; ++u) {
        int16_t column[8];
        int16_t out[8];
        for (int v = 0; v < 8; ++v)
            column[v] = d[8 * v + u];
        columnPass(column, out);
        for (int y = 0; y < 8; ++y)
            ws[y][u] = out[y];
    }
    for (int y = 0; y < 8; ++y)
        rowPass(ws[y], out + y * stride);
}

} // namespace

void idctFastScalar(const int16_t* block, uint8_t* out, std::ptrdiff_t stride, const int16_t* quant)
{
    int16_t d[64];
    for (int k = 0; k < 64; ++k)
        d[k] = wrap16(block[k] * quant[k]);
    transform(d, out, stride);
}

void idctFast4x4Scalar(const int16_t* block, uint8_t* out, std::ptrdiff_t stride, const int16_t* quant)
{
    // Only the corner is read; workspace columns 4-7 are never formed.
    int16_t ws[8][4];
    for (int u = 0; u < 4; ++u) {
        int16_t column[4];
        int16_t out[8];
        for (int v = 0; v < 4; ++v)
            column[v] = wrap16(block[8 * v + u] * quant[8 * v + u]);
        columnPass4(column, out);
        for (int y = 0; y < 8; ++y)
            ws[y][u] = out[y];
    }
    for (int y = 0; y < 8; ++y)
        rowPass4(ws[y], out + y * stride);
}

} // namespace kv::jpeg
