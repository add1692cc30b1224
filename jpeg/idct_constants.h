#pragma once
// The constants of the inverse DCTs, in one place: the Loeffler-Ligtenberg-
// Moschytz factorisation with 13 fractional bits (value = round(x * 2^13)),
// and the sums of them that the fast forms multiply by directly. Every form
// of both transforms, plain and packed, takes its constants from here.

#include <cstdint>

namespace kv::jpeg {

namespace idct {

constexpr int constBits = 13;
constexpr int32_t one = 1 << constBits; // 8192

constexpr int32_t c0298 = 2446;  // 0.298631336
constexpr int32_t c0390 = 3196;  // 0.390180644
constexpr int32_t c0541 = 4433;  // 0.541196100
constexpr int32_t c0765 = 6270;  // 0.765366865
constexpr int32_t c0899 = 7373;  // 0.899976223
constexpr int32_t c1175 = 9633;  // 1.175875602
constexpr int32_t c1501 = 12299; // 1.501321110
constexpr int32_t c1847 = 15137; // 1.847759065
constexpr int32_t c1961 = 16069; // 1.961570560
constexpr int32_t c2053 = 16819; // 2.053119869
constexpr int32_t c2562 = 20995; // 2.562915447
constexpr int32_t c3072 = 25172; // 3.072711026

// The fast forms' even part: e3 = d2 * even2For3 + d6 * c0541 and
// e2 = d2 * c0541 + d6 * even6For2.
constexpr int32_t even2For3 = c0541 + c0765; // 10703
constexpr int32_t even6For2 = c0541 - c1847; // -10704

// The fast forms' odd part: each output pair's own multiple of the input
// that carries the output's first product, with the shared term Z
// (c1175 times the sum of d1, d3, d5, d7) added separately.
constexpr int32_t odd1For07 = c1501 - c0899 - c0390; // 1730
constexpr int32_t odd3For16 = c3072 - c2562 - c1961; // -11892
constexpr int32_t odd5For25 = c2053 - c2562 - c0390; // -7372
constexpr int32_t odd7For34 = c0298 - c0899 - c1961; // -20996

} // namespace idct

} // namespace kv::jpeg
