// YUY2 frames through the real compression manager: negotiation, the begin /
// frame / end bracket, both message families, every output and orientation.
#include <cstring>
#include <vector>

#include "host_codec.h"
#include "tests/common/pixel_model.h"

namespace {

constexpr DWORD YUY2 = mmioFOURCC('Y', 'U', 'Y', '2');
// Nonzero, so a stray black pixel or zero byte written over it still shows up as a change.
constexpr uint8_t fill = 0xA5;
constexpr size_t guard = 64;

// Builds a repeatable frame of pseudo-random bytes, two to a pixel: the same seed gives the same
// picture. The frame has to hold at least four bytes, because its first group is overwritten at
// the end.
std::vector<uint8_t> yuy2Frame(int w, int h, unsigned seed)
{
    std::vector<uint8_t> frame(size_t(2 * w * h));
    for (uint8_t& b : frame) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short cycles, so the byte is taken from
        // bits 16 to 23.
        b = uint8_t(seed >> 16);
    }
    // Black then white in the first group of the top row.
    const uint8_t blackWhite[4] = {0x10, 0x80, 0xEB, 0x80};
    std::memcpy(frame.data(), blackWhite, 4);
    return frame;
}

// A destination buffer with guard bytes on both sides.
struct Destination {
    std::vector<uint8_t> memory;
    size_t size;
    explicit Destination(size_t bytes) : memory(bytes + 2 * guard, fill), size(bytes) {}
    uint8_t* bits() { return memory.data() + guard; }
    std::vector<uint8_t> image() const
    {
        return std::vector<uint8_t>(memory.begin() + guard, memory.begin() + guard + size);
    }
    bool guardsIntact() const
    {
        for (size_t i = 0; i < guard; ++i)
            if (memory[i] != fill || memory[guard + size + i] != fill)
                return false;
        return true;
    }
};

// Size of the padded pixel data, the same for both orientations. A 58-pixel row at 24 bits has 174
// bytes and pads to 176, so four rows take 704.
size_t bitmapBytes(int w, int h, int bits)
{
    return size_t(model::stride(w, bits)) * size_t(h < 0 ? -h : h);
}

void bracketedFramesIntoEveryRgbBitmap()
{
    HIC hic = openCodec();
    CHECK(hic != nullptr);
    if (!hic)
        return;
    // Wide enough for every packed step width and a scalar remainder.
    const int w = 58, h = 4;
    std::vector<uint8_t> frame = yuy2Frame(w, h, 7);
    for (WORD bits : {WORD(16), WORD(24), WORD(32)})
        for (int sign : {1, -1}) {
            BITMAPINFOHEADER in = bitmapHeader(w, h, 16, YUY2);
            in.biSizeImage = DWORD(frame.size());
            BITMAPINFOHEADER out = bitmapHeader(w, sign * h, bits, BI_RGB);
            BITMAPINFO inInfo{}, outInfo{}, proposal{};
            inInfo.bmiHeader = in;
            outInfo.bmiHeader = out;
            CHECK_EQ(ICDecompressQuery(hic, &inInfo, &outInfo), ICERR_OK);
            CHECK_EQ(ICDecompressGetFormat(hic, &inInfo, &proposal), ICERR_OK);
            CHECK_EQ(proposal.bmiHeader.biCompression, BI_RGB);
            CHECK_EQ(ICDecompressBegin(hic, &inInfo, &outInfo), ICERR_OK);
            CHECK_EQ(outInfo.bmiHeader.biSizeImage, bitmapBytes(w, h, bits));
            Destination dst(bitmapBytes(w, h, bits));
            // The model starts from the fill pattern, so the comparison also covers row padding:
            // at 24 bits the last two bytes of each 176-byte row must still hold the fill.
            std::vector<uint8_t> expected =
                model::expectedFromYuy2(dst.image(), frame.data(), w, h, w, sign * h, bits, false, 0, 0);
            // Two frames go through one begin, and the second must leave the same picture the
            // model gives for one.
            for (int repeat = 0; repeat < 2; ++repeat)
                CHECK_EQ((LONG)ICDecompress(hic, 0, &inInfo.bmiHeader, frame.data(), &outInfo.bmiHeader,
                                            dst.bits()),
                         ICERR_OK);
            CHECK(dst.image() == expected);
            CHECK(dst.guardsIntact());
            CHECK_EQ(ICDecompressEnd(hic), ICERR_OK);
            CHECK_EQ(ICDecompressEnd(hic), ICERR_ERROR);

            // The black and white pixels of the top row's first group.
            int s = model::stride(w, bits);
            // With a positive height the image's top row is last in memory, at 24 bits 3 * 176 =
            // 528 bytes in; with a negative height it comes first.
            const uint8_t* top = dst.bits() + (sign > 0 ? (h - 1) * s : 0);
            if (bits == 16) {
                CHECK_EQ(top[0] | top[1] << 8, 0x0000);
                // Both paths give the same word here: 255 and 253 each shift right by three to 31,
                // which fills a channel's five bits.
                CHECK_EQ(top[2] | top[3] << 8, 0x7FFF);
            } else {
                // White is 255 on the reference path and 253 on the fast one.
                int step = bits / 8, white = model::fastPath ? 0xFD : 0xFF;
                // Luma 235 gives 74 * 219 = 16206 on the fast path, and shifting right by six
                // leaves 253; the reference path reaches 273 for red and is cut to 255.
                CHECK(top[0] == 0 && top[1] == 0 && top[2] == 0);
                CHECK(top[step] == white && top[step + 1] == white && top[step + 2] == white);
                if (bits == 32)
                    CHECK(top[3] == 0 && top[7] == 0);
            }
        }
    ICClose(hic);
}

void unbracketedFrame()
{
    HIC hic = openCodec();
    CHECK(hic != nullptr);
    if (!hic)
        return;
    const int w = 8, h = 2;
    std::vector<uint8_t> frame = yuy2Frame(w, h, 3);
    BITMAPINFOHEADER in = bitmapHeader(w, h, 16, YUY2);
    BITMAPINFOHEADER out = bitmapHeader(w, h, 24, BI_RGB);
    Destination dst(bitmapBytes(w, h, 24));
    std::vector<uint8_t> expected =
        model::expectedFromYuy2(dst.image(), frame.data(), w, h, w, h, 24, false, 0, 0);
    CHECK_EQ((LONG)ICDecompress(hic, 0, &in, frame.data(), &out, dst.bits()), ICERR_OK);
    CHECK(dst.image() == expected);
    CHECK_EQ(ICDecompressEnd(hic), ICERR_ERROR); // nothing was left begun
    // A destination the codec has no conversion for is refused, untouched.
    BITMAPINFOHEADER palette = bitmapHeader(w, h, 8, BI_RGB);
    // Each refusal gets its own freshly filled destination, so a single byte written before the
    // codec gives up is noticed.
    Destination untouched(bitmapBytes(w, h, 8));
    CHECK_EQ((LONG)ICDecompress(hic, 0, &in, frame.data(), &palette, untouched.bits()), ICERR_BADFORMAT);
    CHECK(untouched.image() == std::vector<uint8_t>(untouched.size, fill));
    // A tag without a conversion is refused, untouched.
    BITMAPINFOHEADER other = bitmapHeader(w, h, 16, mmioFOURCC('K', 'P', '2', '2'));
    Destination kept(bitmapBytes(w, h, 24));
    CHECK_EQ((LONG)ICDecompress(hic, 0, &other, frame.data(), &out, kept.bits()), ICERR_BADFORMAT);
    CHECK(kept.image() == std::vector<uint8_t>(kept.size, fill));
    ICClose(hic);
}

void yuy2Output()
{
    HIC hic = openCodec();
    CHECK(hic != nullptr);
    if (!hic)
        return;
    // The switch reaches beyond this instance, so it is set before the first query and cleared
    // before the case ends; otherwise later cases would get YUY2 proposals where they expect RGB.
    CHECK_EQ(ICSendMessage(hic, ICM_SET, YUY2, 0), 0);
    const int w = 16, h = 6;
    std::vector<uint8_t> frame = yuy2Frame(w, h, 11);
    BITMAPINFOHEADER in = bitmapHeader(w, h, 16, YUY2);
    for (int sign : {1, -1}) {
        BITMAPINFOHEADER out = bitmapHeader(w, sign * h, 16, YUY2);
        BITMAPINFO inInfo{}, outInfo{}, proposal{};
        inInfo.bmiHeader = in;
        outInfo.bmiHeader = out;
        CHECK_EQ(ICDecompressGetFormat(hic, &inInfo, &proposal), ICERR_OK);
        CHECK_EQ(proposal.bmiHeader.biCompression, YUY2);
        CHECK_EQ(ICDecompressQuery(hic, &inInfo, &proposal), ICERR_OK);
        CHECK_EQ(ICDecompressQuery(hic, &inInfo, &outInfo), ICERR_OK);
        BITMAPINFO rgb{};
        rgb.bmiHeader = bitmapHeader(w, h, 24, BI_RGB);
        CHECK_EQ(ICDecompressQuery(hic, &inInfo, &rgb), ICERR_BADFORMAT);
        // A row of 16 pixels is 32 bytes, already a multiple of four, so the bitmap has no padding
        // and can be compared with the frame byte for byte.
        Destination dst(size_t(2 * w * h));
        CHECK_EQ((LONG)ICDecompress(hic, 0, &in, frame.data(), &outInfo.bmiHeader, dst.bits()),
                 ICERR_OK);
        CHECK(dst.image() == frame); // copied unchanged, whatever the sign
        CHECK(dst.guardsIntact());
    }
    CHECK_EQ(ICSendMessage(hic, ICM_SET, 0, 0), 0);
    ICClose(hic);
}

void extendedMessagesWithOffsets()
{
    HIC hic = openCodec();
    CHECK(hic != nullptr);
    if (!hic)
        return;
    // The image covers columns 8 to 23 and rows 2 to 9 of the 32 x 12 bitmap, leaving a margin on
    // every side that must keep its fill.
    const int w = 16, h = 8, bmpW = 32, bmpH = 12, x = 8, y = 2;
    std::vector<uint8_t> frame = yuy2Frame(w, h, 5);
    BITMAPINFOHEADER in = bitmapHeader(w, h, 16, YUY2);
    for (WORD bits : {WORD(16), WORD(24), WORD(32)})
        for (int sign : {1, -1}) {
            BITMAPINFOHEADER out = bitmapHeader(bmpW, sign * bmpH, bits, BI_RGB);
            out.biSizeImage = DWORD(bitmapBytes(bmpW, bmpH, bits));
            CHECK_EQ(ICDecompressExQuery(hic, 0, &in, nullptr, 0, 0, w, h, &out, nullptr, x, y, w, h),
                     ICERR_OK);
            CHECK_EQ(ICDecompressExBegin(hic, 0, &in, nullptr, 0, 0, w, h, &out, nullptr, x, y, w, h),
                     ICERR_OK);
            Destination dst(bitmapBytes(bmpW, bmpH, bits));
            // In the bottom-up 24-bit bitmap source row 0 lands in memory row 9, at 9 * 96 + 8 * 3
            // = 888 bytes; in the top-down one it lands in memory row 2.
            std::vector<uint8_t> expected = model::expectedFromYuy2(
                dst.image(), frame.data(), w, h, bmpW, sign * bmpH, bits, false, x, y);
            CHECK_EQ(ICDecompressEx(hic, 0, &in, frame.data(), 0, 0, w, h, &out, dst.bits(), x, y, w, h),
                     ICERR_OK);
            CHECK(dst.image() == expected);
            CHECK(dst.guardsIntact());
            // Hurry-up: the frame is skipped and the destination kept.
            std::vector<uint8_t> before = dst.image();
            // The earlier picture is wiped first: the same frame drawn again over itself would
            // leave no trace to detect.
            std::memset(dst.bits(), fill, dst.size);
            CHECK_EQ(ICDecompressEx(hic, ICDECOMPRESS_HURRYUP, &in, frame.data(), 0, 0, w, h, &out,
                                    dst.bits(), x, y, w, h),
                     ICERR_OK);
            CHECK(dst.image() == std::vector<uint8_t>(dst.size, fill));
            CHECK_EQ(ICDecompressExEnd(hic), ICERR_OK);
            // Rectangles that leave the bitmap are refused.
            CHECK_EQ(ICDecompressExQuery(hic, 0, &in, nullptr, 0, 0, w, h, &out, nullptr, 17, y, w, h),
                     ICERR_BADPARAM);
            // Row offset 5 plus 8 rows makes 13, one more than the bitmap's 12, just as column 17
            // plus 16 made 33 against 32 above, so a bounds test that is off by one shows up.
            CHECK_EQ(ICDecompressExBegin(hic, 0, &in, nullptr, 0, 0, w, h, &out, nullptr, x, 5, w, h),
                     ICERR_BADPARAM);
            CHECK_EQ(ICDecompressEx(hic, 0, &in, frame.data(), 0, 0, w, h, &out, dst.bits(), x, 5, w, h),
                     ICERR_BADPARAM);
            CHECK(dst.image() == std::vector<uint8_t>(dst.size, fill));
            CHECK(dst.guardsIntact());
        }
    ICClose(hic);
}

// A host begins with an upright format, then sends a frame that says it is
// bottom-up and shorter than its rows: the frame's bytes end where a page
// the process may not read begins. Refused, with the destination untouched.
void shortBottomUpFrameAfterBegin()
{
    HIC hic = openCodec();
    CHECK(hic != nullptr);
    if (!hic)
        return;
    const int w = 160, h = 120;
    // A full 160 x 120 frame takes 38400 bytes at 320 a row, so only three rows and part of the
    // fourth are supplied.
    const DWORD frameBytes = 1000;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const SIZE_T page = system.dwPageSize;
    auto* pages =
        static_cast<uint8_t*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    CHECK(pages != nullptr);
    DWORD old = 0;
    // A read that runs into the second page now faults at once instead of quietly returning other
    // memory.
    CHECK(pages && VirtualProtect(pages + page, page, PAGE_NOACCESS, &old));
    if (!pages) {
        ICClose(hic);
        return;
    }
    // Placed so that its last byte is the last one of the readable page, which needs a page of at
    // least 1000 bytes.
    uint8_t* frame = pages + page - frameBytes;
    std::vector<uint8_t> picture = yuy2Frame(w, h, 13);
    std::memcpy(frame, picture.data(), frameBytes);
    for (WORD bits : {WORD(16), WORD(24), WORD(32)}) {
        BITMAPINFOHEADER in = bitmapHeader(w, h, 16, YUY2);
        BITMAPINFOHEADER out = bitmapHeader(w, h, bits, BI_RGB);
        CHECK_EQ(ICDecompressBegin(hic, &in, &out), ICERR_OK);
        // Everything but the height's sign and the size matches what begin accepted, so the
        // refusal has to come from checking the header sent with the frame.
        BITMAPINFOHEADER bottomUp = in;
        bottomUp.biHeight = -h;
        bottomUp.biSizeImage = frameBytes;
        Destination dst(bitmapBytes(w, h, bits));
        CHECK_EQ((LONG)ICDecompress(hic, 0, &bottomUp, frame, &out, dst.bits()), ICERR_BADFORMAT);
        CHECK(dst.image() == std::vector<uint8_t>(dst.size, fill));
        CHECK(dst.guardsIntact());
        // The refused frame must not close the bracket: the end still succeeds.
        CHECK_EQ(ICDecompressEnd(hic), ICERR_OK);
    }
    VirtualFree(pages, 0, MEM_RELEASE);
    ICClose(hic);
}

} // namespace

const hostcheck::Case yuy2Cases[] = {
    {"YUY2: bracketed frames into every RGB bitmap", bracketedFramesIntoEveryRgbBitmap},
    {"YUY2: unbracketed frame and refusals", unbracketedFrame},
    {"YUY2: YUY2 output", yuy2Output},
    {"YUY2: extended messages with offsets", extendedMessagesWithOffsets},
    {"YUY2: a short bottom-up frame after begin", shortBottomUpFrameAfterBegin},
};
// Taken from the array, so a new row in the table is counted without another edit.
const int yuy2CaseCount = int(sizeof yuy2Cases / sizeof yuy2Cases[0]);
