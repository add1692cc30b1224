/*
 * Checks the format negotiation at the driver's entry point: which input and output headers are
 * accepted, which output is proposed, and when decompression counts as begun. No frame data is
 * sent, so results depend on headers, rectangles and two pieces of shared state. One is the global
 * yuy2OutputMode, which switches the accepted and proposed output between RGB and YUY2; the other
 * is decompressBegun in the codec instance. Each test opens its own codec, then mostly runs a
 * table of cases, sending the address of a header or request record and comparing the result code.
 * A proposal from GET_FORMAT must pass QUERY and BEGIN unchanged.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/common/codec_fixture.h"

using namespace kv::driver;

namespace {

// A FOURCC has four characters, so the three-letter tag is padded with a blank.
constexpr DWORD JPG = mmioFOURCC('J', 'P', 'G', ' ');
constexpr DWORD XJPG = mmioFOURCC('X', 'J', 'P', 'G');
constexpr DWORD YUY2 = mmioFOURCC('Y', 'U', 'Y', '2');
// Negotiation must accept these tags with 16-bit and 12-bit input, in both output modes. A tag
// added to the codec belongs here too, since two tests loop over the list.
const DWORD acceptedTags[] = {mmioFOURCC('K', 'P', '2', '2'),
                              mmioFOURCC('K', 'P', '2', '0'),
                              mmioFOURCC('K', 'U', '2', '2'),
                              mmioFOURCC('K', 'Y', 'U', 'V'),
                              JPG,
                              XJPG,
                              YUY2,
                              mmioFOURCC('K', 'U', '2', '0')};


// Sets the global output mode for one scope. The destructor restores 0 rather than the earlier
// value, so scopes must not be nested; it also runs when a failed ASSERT leaves the test early,
// which keeps the mode from leaking into later tests.
struct YuyMode {
    explicit YuyMode(bool on) { yuy2OutputMode = on; }
    ~YuyMode() { yuy2OutputMode = 0; }
};

// A header that claims another size of its own.
BITMAPINFOHEADER sizedHeader(BITMAPINFOHEADER b, DWORD size)
{
    // Only the claim changes; the structure passed on is still 40 bytes long. With 44 the query
    // refuses an input header or an RGB output header.
    b.biSize = size;
    return b;
}

// Each row spoils or varies one property of a plausible pair, so a wrong result points to a single
// rule. Sizes must match between input and output, but the sign of the output height is free: 352
// by 288 into 352 by -288 is accepted.
TEST(Negotiation, PlainQuery)
{
    OpenCodec codec;
    struct Row {
        const char* what;
        BITMAPINFOHEADER in;
        // When false, a null output is sent and the input is judged alone, so the empty out header
        // of such a row is not used. The answer can differ: an input height of -240 passes alone
        // but is refused once an output is given.
        bool withOut;
        BITMAPINFOHEADER out;
        // In YUY2 mode the output is judged by its tag and its dimensions: a header claiming 12
        // bytes and 0 bits passes, while 320 by 200 for a 320 by 240 frame does not.
        bool yuy2Mode;
        LRESULT result;
    } rows[] = {
        {"JPG into top-down 24-bit", bitmapHeader(352, 288, 16, JPG), true,
         bitmapHeader(352, -288, 24, BI_RGB), false, ICERR_OK},
        {"smaller output", bitmapHeader(352, 288, 16, JPG), true, bitmapHeader(176, 144, 24, BI_RGB),
         false, ICERR_BADFORMAT},
        {"24-bit input", bitmapHeader(320, 240, 24, YUY2), true, bitmapHeader(320, 240, 24, BI_RGB),
         false, ICERR_BADFORMAT},
        {"24-bit input alone", bitmapHeader(320, 240, 24, JPG), false, {}, false, ICERR_BADFORMAT},
        {"44-byte input header",
         sizedHeader(bitmapHeader(320, 240, 16, JPG), 44),
         false,
         {},
         false,
         ICERR_BADFORMAT},
        {"unknown tag",
         bitmapHeader(320, 240, 16, mmioFOURCC('M', 'J', 'P', 'G')),
         false,
         {},
         false,
         ICERR_BADFORMAT},
        {"12-bit input", bitmapHeader(320, 240, 12, XJPG), true, bitmapHeader(320, 240, 32, BI_RGB),
         false, ICERR_OK},
        {"negative input height with output", bitmapHeader(320, -240, 16, YUY2), true,
         bitmapHeader(320, 240, 16, BI_RGB), false, ICERR_BADFORMAT},
        {"negative input height alone", bitmapHeader(320, -240, 16, YUY2), false, {}, false, ICERR_OK},
        {"8-bit output", bitmapHeader(320, 240, 16, YUY2), true, bitmapHeader(320, 240, 8, BI_RGB),
         false, ICERR_BADFORMAT},
        {"44-byte output header", bitmapHeader(320, 240, 16, YUY2), true,
         sizedHeader(bitmapHeader(320, 240, 16, BI_RGB), 44), false, ICERR_BADFORMAT},
        {"YUY2 output outside YUY2 mode", bitmapHeader(320, 240, 16, YUY2), true,
         bitmapHeader(320, 240, 16, YUY2), false, ICERR_BADFORMAT},
        {"RGB output in YUY2 mode", bitmapHeader(320, 240, 16, JPG), true,
         bitmapHeader(320, 240, 24, BI_RGB), true, ICERR_BADFORMAT},
        {"YUY2 output in YUY2 mode, any size and depth", bitmapHeader(320, 240, 16, JPG), true,
         sizedHeader(bitmapHeader(320, 240, 0, YUY2), 12), true, ICERR_OK},
        {"YUY2 output of another size", bitmapHeader(320, 240, 16, JPG), true,
         bitmapHeader(320, 200, 16, YUY2), true, ICERR_BADFORMAT},
    };
    for (const Row& row : rows) {
        YuyMode mode(row.yuy2Mode);
        BITMAPINFOHEADER in = row.in, out = row.out;
        EXPECT_EQ(send(codec.id, ICM_DECOMPRESS_QUERY, LPARAM(&in), row.withOut ? LPARAM(&out) : 0),
                  row.result)
            << row.what;
    }
    // The table above covers few of the tags, so the whole list is asked here, with no output and
    // in RGB mode.
    for (DWORD tag : acceptedTags) {
        BITMAPINFOHEADER in = bitmapHeader(64, 48, 16, tag);
        EXPECT_EQ(send(codec.id, ICM_DECOMPRESS_QUERY, LPARAM(&in), 0), ICERR_OK);
    }
}

TEST(Negotiation, ExtendedQueryRectangles)
{
    OpenCodec codec;
    // The 16 by 8 frame leaves 16 spare columns and 4 spare rows in the 32 by 12 destinations.
    // Offset 16, 4 therefore just fits, while x = 17 would need 33 columns and y = 5 would need 13
    // rows.
    BITMAPINFOHEADER in = bitmapHeader(16, 8, 16, YUY2);
    BITMAPINFOHEADER rgb = bitmapHeader(32, 12, 24, BI_RGB);
    BITMAPINFOHEADER yuy = bitmapHeader(32, 12, 16, YUY2);
    struct Row {
        const char* what;
        // Null asks about the source rectangle alone; the destination rectangle is then all zeros
        // and is still accepted.
        BITMAPINFOHEADER* out;
        bool yuy2Mode;
        // A size of -1 stands for the whole bitmap. That is fine for the source, but for the
        // destination it gives 32 by 12, which is not the frame's 16 by 8.
        int xSrc, ySrc, dxSrc, dySrc, xDst, yDst, dxDst, dyDst;
        // A bad source rectangle or a misplaced destination gives BADPARAM; a destination size
        // that differs from the frame's gives BADFORMAT, since frames are not scaled.
        LRESULT result;
    } rows[] = {
        {"source x", &rgb, false, 8, 0, 16, 8, 0, 0, 16, 8, ICERR_BADPARAM},
        {"source y", &rgb, false, 0, 2, 16, 8, 0, 0, 16, 8, ICERR_BADPARAM},
        {"part of the source", &rgb, false, 0, 0, 8, 8, 0, 0, 16, 8, ICERR_BADPARAM},
        {"whole source, own sizes", nullptr, false, 0, 0, 16, 8, 0, 0, 0, 0, ICERR_OK},
        {"whole source, -1 sizes", nullptr, false, 0, 0, -1, -1, 0, 0, 0, 0, ICERR_OK},
        {"inside at 8, 2", &rgb, false, 0, 0, 16, 8, 8, 2, 16, 8, ICERR_OK},
        {"touching the right and top edges", &rgb, false, 0, 0, 16, 8, 16, 4, 16, 8, ICERR_OK},
        {"past the right edge", &rgb, false, 0, 0, 16, 8, 17, 0, 16, 8, ICERR_BADPARAM},
        {"past the last row", &rgb, false, 0, 0, 16, 8, 0, 5, 16, 8, ICERR_BADPARAM},
        {"destination of the bitmap's size", &rgb, false, 0, 0, 16, 8, 0, 0, -1, -1, ICERR_BADFORMAT},
        {"destination size not the frame's", &rgb, false, 0, 0, 16, 8, 0, 0, 16, 6, ICERR_BADFORMAT},
        {"YUY2 at an even x", &yuy, true, 0, 0, 16, 8, 4, 1, 16, 8, ICERR_OK},
        {"YUY2 at an odd x splits a pair", &yuy, true, 0, 0, 16, 8, 3, 1, 16, 8, ICERR_BADPARAM},
    };
    for (const Row& row : rows) {
        YuyMode mode(row.yuy2Mode);
        ICDECOMPRESSEX ex{};
        ex.lpbiSrc = &in;
        ex.lpbiDst = row.out;
        ex.xSrc = row.xSrc;
        ex.ySrc = row.ySrc;
        ex.dxSrc = row.dxSrc;
        ex.dySrc = row.dySrc;
        ex.xDst = row.xDst;
        ex.yDst = row.yDst;
        ex.dxDst = row.dxDst;
        ex.dyDst = row.dyDst;
        EXPECT_EQ(send(codec.id, ICM_DECOMPRESSEX_QUERY, LPARAM(&ex), sizeof ex), row.result)
            << row.what;
        // Begin answers as the query does and begins only what it accepts.
        codec.instance->decompressBegun = 0;
        LRESULT began = send(codec.id, ICM_DECOMPRESSEX_BEGIN, LPARAM(&ex), sizeof ex);
        // The one difference from the query: a null destination can be queried but not begun.
        EXPECT_EQ(began, row.out ? row.result : ICERR_BADFORMAT) << row.what;
        EXPECT_EQ(codec.instance->decompressBegun, began == ICERR_OK ? 1u : 0u) << row.what;
        // The result is ignored because a row whose begin was refused has nothing to end.
        send(codec.id, ICM_DECOMPRESSEX_END);
    }
}

TEST(Negotiation, GetFormat)
{
    OpenCodec codec;
    BITMAPINFOHEADER in = bitmapHeader(318, 240, 16, JPG);
    // With a null output the message returns the byte count of the header it would write. The
    // input is still checked, so 24-bit input is refused here as well.
    EXPECT_EQ(send(codec.id, ICM_DECOMPRESS_GET_FORMAT, LPARAM(&in), 0), 40);
    BITMAPINFOHEADER bad = bitmapHeader(318, 240, 24, JPG);
    EXPECT_EQ(send(codec.id, ICM_DECOMPRESS_GET_FORMAT, LPARAM(&bad), 0), ICERR_BADFORMAT);

    struct Row {
        LONG width;
        WORD inBits;
        bool yuy2Mode;
        // In RGB mode the proposed depth follows the input depth: 16 gives 16 and 12 gives 24. In
        // YUY2 mode it is 16 for both.
        WORD outBits;
        DWORD compression;
        // RGB sizes use a width rounded up to a multiple of four: 318 becomes 320, and 320 * 2 *
        // 240 = 153600. The proposed biWidth stays 318.
        DWORD sizeImage;
    } rows[] = {
        {318, 16, false, 16, BI_RGB, 153600}, // width rounded up to 320
        {318, 12, false, 24, BI_RGB, 230400},
        {318, 16, true, 16, YUY2, 152640}, // 636 bytes a row
        {318, 12, true, 16, YUY2, 152640},
        {317, 16, true, 16, YUY2, 152640}, // 634 bytes padded to 636
    };
    for (const Row& row : rows) {
        YuyMode mode(row.yuy2Mode);
        BITMAPINFOHEADER source = bitmapHeader(row.width, 240, row.inBits, JPG);
        // Arbitrary nonzero values that show these fields are carried over from the input.
        source.biXPelsPerMeter = 1234;
        source.biClrImportant = 7;
        BITMAPINFOHEADER out;
        // The fill pattern exposes a field the codec leaves unwritten, which a zeroed header could
        // hide.
        std::memset(&out, 0xCC, sizeof out);
        EXPECT_EQ(send(codec.id, ICM_DECOMPRESS_GET_FORMAT, LPARAM(&source), LPARAM(&out)), ICERR_OK);
        EXPECT_EQ(out.biSize, 40u);
        EXPECT_EQ(out.biWidth, row.width);
        EXPECT_EQ(out.biHeight, 240);
        EXPECT_EQ(out.biPlanes, 1);
        EXPECT_EQ(out.biBitCount, row.outBits);
        EXPECT_EQ(out.biCompression, row.compression);
        EXPECT_EQ(out.biSizeImage, row.sizeImage);
        EXPECT_EQ(out.biXPelsPerMeter, 1234);
        EXPECT_EQ(out.biClrImportant, 7u);
        EXPECT_EQ(out.biClrUsed, 0u);
    }

    // Sizes are signed 32-bit: one that does not fit is refused, the output
    // left as it was; the largest that fits is proposed.
    struct SizeRow {
        LONG w, h;
        bool yuy2Mode;
        LRESULT result;
        DWORD sizeImage;
    } sizes[] = {
        {0x7FFFFFFF, 240, false, ICERR_BADFORMAT, 0}, // the rounding of the width itself
        {1 << 20, 1 << 12, false, ICERR_BADFORMAT, 0},
        {16384, 65536, false, ICERR_BADFORMAT, 0}, // 2^31 bytes
        {16384, 65535, false, ICERR_OK, 0x7FFF8000},
        {-4, 240, false, ICERR_OK, DWORD(-1920)}, // small negative products keep their value
        {1 << 20, 1 << 11, true, ICERR_BADFORMAT, 0},
        {0x7FFFFFFF, 1, true, ICERR_BADFORMAT, 0},
        {-2, 1, true, ICERR_BADFORMAT, 0}, // a row of 2^33 bytes
        {16384, 65535, true, ICERR_OK, 0x7FFF8000},
    };
    // Products that wrap are the point of the large rows: 2^20 * 2 * 2^12 is 2^33, whose low 32
    // bits are zero and would pass for a valid size. The limit lies between heights 65536 and
    // 65535 at 32768 bytes a row: 2^31 does not fit, 0x7FFF8000 does.
    for (const SizeRow& row : sizes) {
        YuyMode mode(row.yuy2Mode);
        BITMAPINFOHEADER source = bitmapHeader(row.w, row.h, 16, JPG);
        BITMAPINFOHEADER out;
        std::memset(&out, 0xCC, sizeof out);
        EXPECT_EQ(send(codec.id, ICM_DECOMPRESS_GET_FORMAT, LPARAM(&source), LPARAM(&out)), row.result)
            << row.w << " x " << row.h << " " << row.yuy2Mode;
        if (row.result == ICERR_OK) {
            EXPECT_EQ(out.biSizeImage, row.sizeImage) << row.w << " x " << row.h;
        } else {
            // Comparing the whole header with the same fill shows that a refusal wrote nothing,
            // not even the fields that could be computed.
            BITMAPINFOHEADER untouched;
            std::memset(&untouched, 0xCC, sizeof untouched);
            EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0) << row.w << " x " << row.h;
        }
    }

    // A colour table travels with the proposal.
    struct WithTable {
        // The table must directly follow the 40-byte header, as in a BITMAPINFO. Two entries of
        // four bytes make the 48 bytes expected below, and out needs the same room because the
        // table is copied into it.
        BITMAPINFOHEADER header;
        uint32_t colours[2];
    } source{bitmapHeader(16, 16, 16, YUY2), {0x11223344, 0x55667788}}, out{};
    source.header.biClrUsed = 2;
    EXPECT_EQ(send(codec.id, ICM_DECOMPRESS_GET_FORMAT, LPARAM(&source), 0), 48);
    EXPECT_EQ(send(codec.id, ICM_DECOMPRESS_GET_FORMAT, LPARAM(&source), LPARAM(&out)), ICERR_OK);
    EXPECT_EQ(out.header.biClrUsed, 2u);
    EXPECT_EQ(out.colours[0], 0x11223344u);
    EXPECT_EQ(out.colours[1], 0x55667788u);
}

TEST(Negotiation, EveryProposalCanBeBegun)
{
    OpenCodec codec;
    for (bool yuy2Mode : {false, true})
        for (DWORD tag : acceptedTags)
            for (WORD bits : {WORD(16), WORD(12)}) {
                YuyMode mode(yuy2Mode);
                BITMAPINFOHEADER in = bitmapHeader(176, 144, bits, tag);
                BITMAPINFOHEADER out{};
                // Asserted rather than expected, as the query and begin below need a filled-in
                // proposal.
                ASSERT_EQ(send(codec.id, ICM_DECOMPRESS_GET_FORMAT, LPARAM(&in), LPARAM(&out)),
                          ICERR_OK);
                EXPECT_EQ(send(codec.id, ICM_DECOMPRESS_QUERY, LPARAM(&in), LPARAM(&out)), ICERR_OK);
                EXPECT_EQ(send(codec.id, ICM_DECOMPRESS_BEGIN, LPARAM(&in), LPARAM(&out)), ICERR_OK);
                EXPECT_EQ(send(codec.id, ICM_DECOMPRESS_END), ICERR_OK);
            }
}

TEST(Negotiation, GetPalette)
{
    OpenCodec codec;
    BITMAPINFOHEADER in = bitmapHeader(320, 240, 16, JPG);
    BITMAPINFOHEADER out16 = bitmapHeader(320, 240, 16, BI_RGB),
                     out8 = bitmapHeader(320, 240, 8, BI_RGB);
    BITMAPINFOHEADER before = out8;
    EXPECT_EQ(send(codec.id, ICM_DECOMPRESS_GET_PALETTE, LPARAM(&in), LPARAM(&out16)), ICERR_BADFORMAT);
    // Success here leaves the 8-bit header as it was and does not make it a usable output: the
    // query below still refuses it.
    EXPECT_EQ(send(codec.id, ICM_DECOMPRESS_GET_PALETTE, LPARAM(&in), LPARAM(&out8)), ICERR_OK);
    EXPECT_EQ(std::memcmp(&before, &out8, sizeof out8), 0);
    EXPECT_EQ(send(codec.id, ICM_DECOMPRESS_QUERY, LPARAM(&in), LPARAM(&out8)), ICERR_BADFORMAT);
    BITMAPINFOHEADER bad = bitmapHeader(320, 240, 24, JPG);
    EXPECT_EQ(send(codec.id, ICM_DECOMPRESS_GET_PALETTE, LPARAM(&bad), LPARAM(&out8)), ICERR_BADFORMAT);
}

TEST(Negotiation, BeginAndEnd)
{
    OpenCodec codec;
    BITMAPINFOHEADER in = bitmapHeader(320, 240, 16, YUY2);
    struct Row {
        BITMAPINFOHEADER out;
        DWORD sizeBefore, sizeAfter;
    } rows[] = {
        {bitmapHeader(320, 240, 24, BI_RGB), 0, 230400},
        {bitmapHeader(320, 240, 24, BI_RGB), 1000, 1000},
        {bitmapHeader(320, -240, 16, BI_RGB), 0, 153600},
        {bitmapHeader(101, 3, 24, BI_RGB), 0, 912},
    };
    // Rows are not const because begin writes biSizeImage into the output header.
    for (Row& row : rows) {
        in.biWidth = row.out.biWidth;
        // The input must match the output's size but keep a positive height, since a negative one
        // is refused when an output is given.
        in.biHeight = std::abs(row.out.biHeight);
        row.out.biSizeImage = row.sizeBefore;
        EXPECT_EQ(send(codec.id, ICM_DECOMPRESS_BEGIN, LPARAM(&in), LPARAM(&row.out)), ICERR_OK);
        // Begin fills in a size of zero and keeps any other, here 1000. The computed size pads
        // rows to four bytes and ignores the height's sign: 101 * 3 = 303 becomes 304, and three
        // rows make 912.
        EXPECT_EQ(row.out.biSizeImage, row.sizeAfter);
        EXPECT_EQ(codec.instance->decompressBegun, 1u);
        // A second begin is fine and still needs only one end.
        EXPECT_EQ(send(codec.id, ICM_DECOMPRESS_BEGIN, LPARAM(&in), LPARAM(&row.out)), ICERR_OK);
        EXPECT_EQ(send(codec.id, ICM_DECOMPRESS_END), ICERR_OK);
        // The state is a flag, not a count, so the second begin above does not earn a second end.
        EXPECT_EQ(send(codec.id, ICM_DECOMPRESS_END), ICERR_ERROR);
        EXPECT_EQ(codec.instance->decompressBegun, 0u);
    }
    // A refused begin changes nothing.
    in = bitmapHeader(320, 240, 16, YUY2);
    BITMAPINFOHEADER small = bitmapHeader(160, 120, 24, BI_RGB);
    EXPECT_EQ(send(codec.id, ICM_DECOMPRESS_BEGIN, LPARAM(&in), LPARAM(&small)), ICERR_BADFORMAT);
    // The size stays zero, so begin must check the pair before it fills in the output header.
    EXPECT_EQ(small.biSizeImage, 0u);
    EXPECT_EQ(codec.instance->decompressBegun, 0u);
    // Without a destination there is nothing to begin.
    EXPECT_EQ(send(codec.id, ICM_DECOMPRESS_BEGIN, LPARAM(&in), 0), ICERR_BADFORMAT);
    EXPECT_EQ(codec.instance->decompressBegun, 0u);
    // The extended messages share the flag.
    ICDECOMPRESSEX ex{};
    BITMAPINFOHEADER out = bitmapHeader(320, 240, 32, BI_RGB);
    ex.lpbiSrc = &in;
    ex.lpbiDst = &out;
    ex.dxSrc = ex.dxDst = 320;
    ex.dySrc = ex.dyDst = 240;
    EXPECT_EQ(send(codec.id, ICM_DECOMPRESSEX_BEGIN, LPARAM(&ex), sizeof ex), ICERR_OK);
    // Begun by the extended message and ended by the plain one; the extended end that follows then
    // finds nothing left to end.
    EXPECT_EQ(send(codec.id, ICM_DECOMPRESS_END), ICERR_OK);
    EXPECT_EQ(send(codec.id, ICM_DECOMPRESSEX_END), ICERR_ERROR);
}

} // namespace
