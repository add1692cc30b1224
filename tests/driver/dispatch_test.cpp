/*
 * Sends ICM_DECOMPRESS and ICM_DECOMPRESSEX to an opened codec and checks the answer, the
 * destination bytes and, in many cases, the instance's begun flag. Two helpers pack headers and
 * buffers into the message records, and destinations start filled with one known byte so that a
 * write shows up. The tests store decompressBegun straight into the instance, so the same frame
 * can be tried with and without a begin. That flag and the global yuy2OutputMode outlast a single
 * message, so a test that sets them clears them again before it ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/common/codec_fixture.h"

using namespace kv::driver;

namespace {

constexpr DWORD YUY2 = mmioFOURCC('Y', 'U', 'Y', '2');
// Marks destination bytes that nothing has written. Neither 0x0000 nor 0x7FFF contains it, so a
// converted black and white pair cannot be mistaken for an untouched buffer.
constexpr uint8_t fill = 0xA5;


// Black then white, repeated.
std::vector<uint8_t> blackWhiteFrame(int w, int h)
{
    std::vector<uint8_t> frame(size_t(2 * w * h));
    // Four bytes hold two pixels as Y0 U Y1 V: luma 0x10 is black, 0xEB is white, and both chroma
    // bytes at 0x80 mean no colour. A 2 x 1 frame is 4 bytes and gets exactly one group. Bytes
    // that do not fill a group would stay 0.
    for (size_t i = 0; i + 3 < frame.size(); i += 4) {
        frame[i] = 0x10;
        frame[i + 1] = 0x80;
        frame[i + 2] = 0xEB;
        frame[i + 3] = 0x80;
    }
    return frame;
}

LRESULT decompress(DWORD_PTR id, BITMAPINFOHEADER* in, void* inBits, BITMAPINFOHEADER* out,
                   void* outBits, DWORD flags = 0)
{
    // The initializers follow the field order of ICDECOMPRESS: flags, input header, input bits,
    // output header, output bits, chunk id. The record is a local, so its address is good only
    // until send returns.
    ICDECOMPRESS record{flags, in, inBits, out, outBits, 0};
    return send(id, ICM_DECOMPRESS, LPARAM(&record), sizeof record);
}

// Sends a whole frame through the extended message. The source rectangle starts at 0, 0 because
// the record is zeroed, and x and y move only the destination. Unlike decompress, it reads the
// input header itself, so in must not be null.
LRESULT decompressEx(DWORD_PTR id, BITMAPINFOHEADER* in, void* inBits, BITMAPINFOHEADER* out,
                     void* outBits, DWORD flags, int x = 0, int y = 0)
{
    ICDECOMPRESSEX ex{};
    ex.dwFlags = flags;
    ex.lpbiSrc = in;
    ex.lpSrc = inBits;
    ex.lpbiDst = out;
    ex.lpDst = outBits;
    ex.xDst = x;
    ex.yDst = y;
    // Source and destination extents are the same, so no scaling is asked for. The height keeps
    // its sign: a header with biHeight -2 gives extents of -2.
    ex.dxDst = ex.dxSrc = in->biWidth;
    ex.dyDst = ex.dySrc = in->biHeight;
    return send(id, ICM_DECOMPRESSEX, LPARAM(&ex), sizeof ex);
}

TEST(Dispatch, UnbracketedFrameIsConvertedAndLeavesNothingBegun)
{
    OpenCodec codec;
    std::vector<uint8_t> frame = blackWhiteFrame(2, 1);
    BITMAPINFOHEADER in = bitmapHeader(2, 1, 16, YUY2), out = bitmapHeader(2, 1, 16, BI_RGB);
    std::vector<uint8_t> dst(4, fill);
    EXPECT_EQ(decompress(codec.id, &in, frame.data(), &out, dst.data()), ICERR_OK);
    // Black becomes the 16-bit value 0x0000 and white 0x7FFF, five set bits for each colour,
    // stored low byte first as FF 7F.
    EXPECT_EQ(dst, (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0x7F}));
    // The frame came without a begin, so whatever the codec began for it must be ended again by
    // the time the message returns.
    EXPECT_EQ(codec.instance->decompressBegun, 0u);
    EXPECT_EQ(out.biSizeImage, 4u) << "the implicit begin sizes the bitmap";
}

TEST(Dispatch, RefusedFramesWriteNothing)
{
    OpenCodec codec;
    // One 16-byte frame serves every row, since each row has to be refused before any pixel is
    // converted.
    std::vector<uint8_t> frame = blackWhiteFrame(4, 2);
    struct Row {
        const char* what;
        BITMAPINFOHEADER in, out;
        bool begun;
        LRESULT result;
    } rows[] = {
        {"8-bit destination, no begin", bitmapHeader(4, 2, 16, YUY2), bitmapHeader(4, 2, 8, BI_RGB),
         false, ICERR_BADFORMAT},
        {"8-bit destination after begin", bitmapHeader(4, 2, 16, YUY2), bitmapHeader(4, 2, 8, BI_RGB),
         true, ICERR_BADFORMAT},
        {"other destination format after begin", bitmapHeader(4, 2, 16, YUY2),
         bitmapHeader(4, 2, 16, mmioFOURCC('Y', 'V', '1', '2')), true, ICERR_BADFORMAT},
        {"tag without conversion", bitmapHeader(4, 2, 16, mmioFOURCC('K', 'P', '2', '2')),
         bitmapHeader(4, 2, 24, BI_RGB), false, ICERR_BADFORMAT},
        {"another unconverted tag", bitmapHeader(4, 2, 12, mmioFOURCC('K', 'Y', 'U', 'V')),
         bitmapHeader(4, 2, 32, BI_RGB), false, ICERR_BADFORMAT},
        {"frame larger than the begun destination", bitmapHeader(8, 2, 16, YUY2),
         bitmapHeader(4, 2, 24, BI_RGB), true, ICERR_BADFORMAT},
        {"negative source height after begin", bitmapHeader(4, -2, 16, YUY2),
         bitmapHeader(4, 2, 16, YUY2), true, ICERR_BADFORMAT},
    };
    for (Row& row : rows) {
        // Storing the flag skips the begin message, so an unsuitable pair of formats goes straight
        // to the checks made for each frame.
        codec.instance->decompressBegun = row.begun;
        // The largest destination in the table, 4 x 2 at 32 bits, needs 32 bytes. The other half
        // of the buffer catches writes beyond it.
        std::vector<uint8_t> dst(64, fill);
        EXPECT_EQ(decompress(codec.id, &row.in, frame.data(), &row.out, dst.data()), row.result)
            << row.what;
        EXPECT_EQ(dst, std::vector<uint8_t>(64, fill)) << row.what;
        // A refusal must neither end a decompression that was begun nor leave an implicit one
        // behind.
        EXPECT_EQ(codec.instance->decompressBegun, row.begun ? 1u : 0u) << row.what;
    }
    codec.instance->decompressBegun = 0;
}

// A hurry-up frame sent through the extended message is answered with success but draws nothing,
// and the begun flag stays as it was in both states.
TEST(Dispatch, HurryUp)
{
    OpenCodec codec;
    std::vector<uint8_t> frame = blackWhiteFrame(2, 1);
    BITMAPINFOHEADER in = bitmapHeader(2, 1, 16, YUY2), out = bitmapHeader(2, 1, 16, BI_RGB);
    for (bool begun : {false, true}) {
        codec.instance->decompressBegun = begun;
        std::vector<uint8_t> dst(4, fill);
        EXPECT_EQ(decompressEx(codec.id, &in, frame.data(), &out, dst.data(), ICDECOMPRESS_HURRYUP),
                  ICERR_OK);
        EXPECT_EQ(dst, std::vector<uint8_t>(4, fill));
        EXPECT_EQ(codec.instance->decompressBegun, begun ? 1u : 0u);
    }
    // The plain message does not pass its record's flags on.
    codec.instance->decompressBegun = 0;
    std::vector<uint8_t> dst(4, fill);
    // The same flag in a plain ICM_DECOMPRESS has no effect: the frame is converted to the same
    // four bytes as one sent without it.
    EXPECT_EQ(decompress(codec.id, &in, frame.data(), &out, dst.data(), ICDECOMPRESS_HURRYUP), ICERR_OK);
    EXPECT_EQ(dst, (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0x7F}));
}

TEST(Dispatch, Yuy2Copy)
{
    OpenCodec codec;
    // The mode is global rather than part of the instance, so it would carry over into later tests
    // if it were not set back to 0 at the end.
    yuy2OutputMode = 1;
    std::vector<uint8_t> frame(320 * 240 * 2);
    // The product alone repeats every 256 bytes, so the shifted term adds 1 for every 512 bytes.
    // Rows are 640 bytes long: row 0 starts with 0 and row 1 with 129 (4480 mod 256 is 128, plus
    // 1), so a copy with its rows misplaced would differ.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t(i * 7 + (i >> 9));
    // The sign is applied to the destination height only. The bytes must arrive in the same order
    // both times, so a negative height does not flip the copy.
    for (LONG sign : {1, -1}) {
        BITMAPINFOHEADER in = bitmapHeader(320, 240, 16, YUY2),
                         out = bitmapHeader(320, sign * 240, 16, YUY2);
        // The 16 extra bytes are a guard zone: they must still hold the fill after the copy.
        std::vector<uint8_t> dst(frame.size() + 16, fill);
        EXPECT_EQ(decompress(codec.id, &in, frame.data(), &out, dst.data()), ICERR_OK);
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), dst.begin()));
        EXPECT_EQ(std::vector<uint8_t>(dst.end() - 16, dst.end()), std::vector<uint8_t>(16, fill));
    }

    // Odd width: whole pixel pairs of each row go into the padded rows; the
    // last column is left as it was.
    std::vector<uint8_t> small(18);
    // The values run from 1 to 18, so each byte tells where it came from and none equals the fill.
    for (size_t i = 0; i < small.size(); ++i)
        small[i] = uint8_t(i + 1);
    BITMAPINFOHEADER in = bitmapHeader(3, 3, 16, YUY2), out = bitmapHeader(3, 3, 16, YUY2);
    // A row of three pixels takes 6 bytes and is padded to 8, so three rows need 24.
    std::vector<uint8_t> dst(24, fill);
    EXPECT_EQ(decompress(codec.id, &in, small.data(), &out, dst.data()), ICERR_OK);
    std::vector<uint8_t> expected(24, fill);
    // Source rows are packed at 6 bytes while destination rows start every 8. For r = 1, bytes 8
    // to 11 receive small[6] to small[9], the values 7 to 10, and bytes 12 to 15 keep the fill.
    for (int r = 0; r < 3; ++r)
        for (int b = 0; b < 4; ++b)
            expected[size_t(8 * r + b)] = small[size_t(6 * r + b)];
    EXPECT_EQ(dst, expected);

    // Offsets place the top-down image inside a larger bitmap.
    std::vector<uint8_t> four(2 * 4 * 2);
    for (size_t i = 0; i < four.size(); ++i)
        four[i] = uint8_t(0x40 + i);
    BITMAPINFOHEADER in4 = bitmapHeader(4, 2, 16, YUY2), big = bitmapHeader(8, 4, 16, YUY2);
    std::vector<uint8_t> placed(64, fill);
    EXPECT_EQ(decompressEx(codec.id, &in4, four.data(), &big, placed.data(), 0, 2, 1), ICERR_OK);
    std::vector<uint8_t> expectedPlaced(64, fill);
    // The big bitmap has 16 bytes a row. An offset of x = 2 is 4 bytes and y = 1 skips one row, so
    // the two image rows land at bytes 20 to 27 and 36 to 43.
    for (int r = 0; r < 2; ++r)
        for (int b = 0; b < 8; ++b)
            expectedPlaced[size_t(16 * (1 + r) + 4 + b)] = four[size_t(8 * r + b)];
    EXPECT_EQ(placed, expectedPlaced);
    yuy2OutputMode = 0;
}

TEST(Dispatch, Yuy2FramesShorterThanTheirGeometryAreRefused)
{
    // A nonzero biSizeImage below 2 x width x |height| (a truncated chunk) is
    // refused on every route and path, whichever way up the frame says it
    // is; 0 means the geometry gives the size. A bottom-up source height
    // never matches a destination's, so the implicit begin refuses it; after
    // a begin it converts to RGB (rows top first) and is not copied.
    const int w = 4, rows = 2;
    std::vector<uint8_t> whole = blackWhiteFrame(w, rows);
    const DWORD frameBytes = DWORD(whole.size());
    // The copy route is the only one that needs yuy2OutputMode on, so the mode is part of the
    // route and is set again for each one.
    struct Route {
        bool yuy2Output;
        WORD bits;
        DWORD compression;
    } routes[] = {{false, 16, BI_RGB}, {false, 24, BI_RGB}, {false, 32, BI_RGB}, {true, 16, YUY2}};
    // With frameBytes at 16 the header sizes tried are 15, 1, 0, 16 and 24.
    struct Row {
        DWORD sizeImage;
        bool whole; // enough bytes for the frame
    } sizes[] = {
        {frameBytes - 1, false}, {1, false}, {0, true}, {frameBytes, true}, {frameBytes + 8, true}};
    for (int fast : {0, 1}) {
        OpenCodec codec(fast);
        for (const Route& route : routes) {
            yuy2OutputMode = route.yuy2Output;
            for (const Row& row : sizes) {
                for (int sign : {1, -1}) {
                    // The frame's bytes end where its header says (or where the geometry does).
                    size_t bytes = row.sizeImage ? std::min<size_t>(row.sizeImage, whole.size())
                                                 : whole.size();
                    // The copy holds just the bytes available, so a memory checker can notice a
                    // read past them. A header size of 24 is still backed by only 16 bytes,
                    // because surplus in the header must not lead to surplus reading.
                    std::vector<uint8_t> frame(whole.begin(), whole.begin() + std::ptrdiff_t(bytes));
                    BITMAPINFOHEADER in = bitmapHeader(w, sign * rows, 16, YUY2);
                    BITMAPINFOHEADER out = bitmapHeader(w, rows, route.bits, route.compression);
                    in.biSizeImage = row.sizeImage;
                    std::vector<uint8_t> dst(64, fill);
                    for (bool begun : {false, true}) {
                        // Example for a whole frame with sign -1: without a begin it is refused,
                        // after a begin it converts to the RGB routes, and into YUY2 it is refused
                        // even then.
                        const bool converts = row.whole && (sign > 0 || (begun && !route.yuy2Output));
                        const LRESULT expected = converts ? ICERR_OK : ICERR_BADFORMAT;
                        codec.instance->decompressBegun = begun;
                        // Both begun states share this buffer, so the pixels of an earlier success
                        // have to be wiped before the next check.
                        std::fill(dst.begin(), dst.end(), fill);
                        EXPECT_EQ(decompress(codec.id, &in, frame.data(), &out, dst.data()), expected)
                            << fast << " " << route.bits << " " << row.sizeImage << " " << sign << " "
                            << begun;
                        if (!converts)
                            EXPECT_EQ(dst, std::vector<uint8_t>(64, fill))
                                << route.bits << " " << row.sizeImage;
                        else
                            EXPECT_NE(dst, std::vector<uint8_t>(64, fill))
                                << route.bits << " " << row.sizeImage;
                    }
                }
            }
        }
        codec.instance->decompressBegun = 0;
        yuy2OutputMode = 0;
    }
}

TEST(Dispatch, JpegFramesAreNotFaked)
{
    OpenCodec codec;
    // Sixteen zero bytes lack the FF D8 that opens every JPEG stream, so there is nothing to
    // decode.
    const uint8_t notJpeg[16] = {};
    for (DWORD tag : {mmioFOURCC('J', 'P', 'G', ' '), mmioFOURCC('X', 'J', 'P', 'G')}) {
        BITMAPINFOHEADER in = bitmapHeader(16, 16, 16, tag), out = bitmapHeader(16, 16, 24, BI_RGB);
        in.biSizeImage = sizeof notJpeg;
        std::vector<uint8_t> dst(16 * 16 * 3, fill);
        // Any error will do here. What matters is that the codec does not claim success for a
        // picture it never produced.
        EXPECT_NE(decompress(codec.id, &in, const_cast<uint8_t*>(notJpeg), &out, dst.data()), ICERR_OK);
        EXPECT_EQ(dst, std::vector<uint8_t>(16 * 16 * 3, fill));
    }
}

// After a begin each frame is placed in its destination once and each route
// then checks what it needs in its own order: a JPEG frame the decoder cannot
// take is an error whatever its destination; one it can take but the
// destination cannot hold is a bad format. Nothing is written either way.
TEST(Dispatch, EachRouteAnswersItsFirstFailedCheck)
{
    OpenCodec codec;
    const DWORD JPG = mmioFOURCC('J', 'P', 'G', ' ');
    // All zeros is not a JPEG stream either. Rows meant to fail on geometry must do so before
    // decoding, and only the row with a fitting destination gets as far as the stream itself.
    std::vector<uint8_t> bits(64, 0x00);
    struct Row {
        const char* what;
        BITMAPINFOHEADER in, out;
        bool sourceBits;
        // Destination x offset. In the row that uses 1, the 64 pixels would fit in 66 (1 + 64 =
        // 65). The refusal comes from the odd offset, as two neighbouring YUY2 pixels share their
        // chroma bytes.
        int x;
        LRESULT result;
    } rows[] = {
        {"JPEG too large for the decoder, 8-bit destination", bitmapHeader(4096, 4096, 16, JPG),
         bitmapHeader(4, 2, 8, BI_RGB), true, 0, ICERR_ERROR},
        {"JPEG upside down, destination too small", bitmapHeader(64, -48, 16, JPG),
         bitmapHeader(4, 2, 24, BI_RGB), true, 0, ICERR_ERROR},
        {"JPEG without bits, 8-bit destination", bitmapHeader(64, 48, 16, JPG),
         bitmapHeader(64, 48, 8, BI_RGB), false, 0, ICERR_ERROR},
        {"JPEG, 8-bit destination", bitmapHeader(64, 48, 16, JPG), bitmapHeader(64, 48, 8, BI_RGB), true,
         0, ICERR_BADFORMAT},
        {"JPEG, destination too small", bitmapHeader(64, 48, 16, JPG), bitmapHeader(32, 48, 24, BI_RGB),
         true, 0, ICERR_BADFORMAT},
        {"JPEG, an odd offset into YUY2", bitmapHeader(64, 48, 16, JPG), bitmapHeader(66, 48, 16, YUY2),
         true, 1, ICERR_BADFORMAT},
        {"not a JPEG stream, destination fits", bitmapHeader(64, 48, 16, JPG),
         bitmapHeader(64, 48, 24, BI_RGB), true, 0, ICERR_ERROR},
        {"YUY2 without bits, destination fits", bitmapHeader(4, 2, 16, YUY2),
         bitmapHeader(4, 2, 24, BI_RGB), false, 0, ICERR_BADFORMAT},
        {"YUY2 of negative width", bitmapHeader(-4, 2, 16, YUY2), bitmapHeader(4, 2, 24, BI_RGB), true,
         0, ICERR_BADFORMAT},
        {"YUY2 of the least height", bitmapHeader(4, INT32_MIN, 16, YUY2),
         bitmapHeader(4, 2, 24, BI_RGB), true, 0, ICERR_BADFORMAT},
        {"YUY2 upside down into YUY2", bitmapHeader(4, -2, 16, YUY2), bitmapHeader(4, 2, 16, YUY2), true,
         0, ICERR_BADFORMAT},
    };
    codec.instance->decompressBegun = 1;
    for (Row& row : rows) {
        if (row.in.biCompression == JPG)
            row.in.biSizeImage = DWORD(bits.size());
        // This is 12672 bytes, more than the largest destination in the table (64 x 48 at 24 bits,
        // 9216 bytes).
        std::vector<uint8_t> dst(size_t(66 * 48 * 4), fill);
        EXPECT_EQ(decompressEx(codec.id, &row.in, row.sourceBits ? bits.data() : nullptr, &row.out,
                               dst.data(), 0, row.x),
                  row.result)
            << row.what;
        EXPECT_EQ(dst, std::vector<uint8_t>(dst.size(), fill)) << row.what;
    }
    codec.instance->decompressBegun = 0;
}

TEST(Dispatch, MissingRecordsAreRefused)
{
    OpenCodec codec;
    EXPECT_EQ(send(codec.id, ICM_DECOMPRESS, 0, 0), ICERR_BADPARAM);
    EXPECT_EQ(send(codec.id, ICM_DECOMPRESSEX, 0, 0), ICERR_BADPARAM);
    EXPECT_EQ(send(codec.id, ICM_DECOMPRESSEX_QUERY, 0, 0), ICERR_BADPARAM);
    BITMAPINFOHEADER out = bitmapHeader(2, 1, 16, BI_RGB);
    std::vector<uint8_t> dst(4, fill);
    // With the flag set, the missing input header meets the frame's own check and not the implicit
    // begin. A missing record is a bad parameter, but a record without a source header is a bad
    // format.
    codec.instance->decompressBegun = 1;
    EXPECT_EQ(decompress(codec.id, nullptr, nullptr, &out, dst.data()), ICERR_BADFORMAT);
    codec.instance->decompressBegun = 0;
}

} // namespace
