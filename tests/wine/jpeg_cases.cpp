// JPEG frames through the real compression manager, checked against planes
// stored beside the frames and the codec's colour rule: libjpeg-turbo's
// accurate integer planes on the reference path, the codec's own fast-path
// planes (kept equal to the host build's decode by a host test) where the
// processor reports MMX.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host_codec.h"
#include "tests/common/pixel_model.h"
#include "tests/common/read_file.h"

namespace {

constexpr DWORD JPG = mmioFOURCC('J', 'P', 'G', ' ');
constexpr DWORD XJPG = mmioFOURCC('X', 'J', 'P', 'G');
constexpr DWORD YUY2 = mmioFOURCC('Y', 'U', 'Y', '2');
// Destinations are preset to this byte, so a test can tell bytes the codec wrote from bytes it had
// to leave alone.
constexpr uint8_t fill = 0xA5;

std::vector<uint8_t> readData(const char* name)
{
    std::string path = std::string(dataDirectory) + "\\" + name;
    std::vector<uint8_t> bytes = readWholeFile(path);
    if (bytes.empty())
        std::printf("cannot read %s\n", path.c_str());
    return bytes;
}

// Asks this codec instance for its frame counter, which ICM_GET writes through the pointer passed
// as the first parameter. The tests read it before and after a decode and compare the two values.
DWORD frameCount(HIC hic)
{
    DWORD count = 0;
    ICSendMessage(hic, ICM_GET, DWORD_PTR(&count), 0);
    return count;
}

struct Fixture {
    const char* jpeg;
    const char* planes;
    const char* fastPlanes;
    int w, h;
    // The two decode paths round differently, so the expected planes must come from the path this
    // processor takes. Planes of the wrong path would fail the exact comparison.
    const char* planesForPath() const { return model::fastPath ? fastPlanes : planes; }
};
const Fixture fixtures[] = {
    {"frame64x48.jpg", "frame64x48.yuv", "frame64x48.fast.yuv", 64, 48},
    {"restart48x32.jpg", "restart48x32.yuv", "restart48x32.fast.yuv", 48, 32},
    // Huffman tables of its own (FFmpeg's MJPEG encoder).
    {"ownTables64x48.jpg", "ownTables64x48.yuv", "ownTables64x48.fast.yuv", 64, 48},
};

// Each fixture goes through four outputs, two row orders and two tags, which makes 16 decodes, all
// on one codec instance. A missing data file fails its own check and the loop moves on to the next
// fixture.
void framesIntoEveryOutput()
{
    HIC hic = openCodec();
    CHECK(hic != nullptr);
    if (!hic)
        return;
    for (const Fixture& f : fixtures) {
        std::vector<uint8_t> jpeg = readData(f.jpeg), planes = readData(f.planesForPath());
        CHECK(!jpeg.empty() && !planes.empty());
        if (jpeg.empty() || planes.empty())
            continue;
        struct Output {
            WORD bits;
            bool yuy2;
        } outputs[] = {{16, false}, {24, false}, {32, false}, {16, true}};
        for (const Output& o : outputs)
            for (int sign : {1, -1})
                for (DWORD tag : {JPG, XJPG}) {
                    // The switch belongs to the open instance and outlasts a decode, so it is set
                    // again each time. Without the 0, the YUY2 case that ends one fixture would
                    // still be in force for the RGB cases of the next.
                    ICSendMessage(hic, ICM_SET, o.yuy2 ? YUY2 : 0, 0);
                    BITMAPINFOHEADER in = bitmapHeader(f.w, f.h, 16, tag);
                    in.biSizeImage = DWORD(jpeg.size());
                    // A negative height asks for rows top first, a positive one for rows bottom
                    // first.
                    BITMAPINFOHEADER out = bitmapHeader(f.w, sign * f.h, o.bits, o.yuy2 ? YUY2 : BI_RGB);
                    BITMAPINFO inInfo{}, outInfo{};
                    inInfo.bmiHeader = in;
                    outInfo.bmiHeader = out;
                    CHECK_EQ(ICDecompressQuery(hic, &inInfo, &outInfo), ICERR_OK);
                    CHECK_EQ(ICDecompressBegin(hic, &inInfo, &outInfo), ICERR_OK);
                    // The size uses f.h and not the signed height, because the sign changes only
                    // the order of the rows.
                    size_t bytes = size_t(model::stride(f.w, o.bits)) * size_t(f.h);
                    // The 64 bytes past the image belong to no row. They must still hold the fill
                    // after the decode, which shows a write past the end.
                    std::vector<uint8_t> dst(bytes + 64, fill);
                    std::vector<uint8_t> before(dst.begin(), dst.begin() + long(bytes));
                    std::vector<uint8_t> expected = model::expectedFromPlanes(
                        before, planes.data(), f.w, f.h, f.w, sign * f.h, o.bits, o.yuy2, 0, 0);
                    // Read just before the decode, so that the later check sees exactly one more
                    // frame and not a total that depends on earlier cases.
                    DWORD counted = frameCount(hic);
                    CHECK_EQ((LONG)ICDecompress(hic, 0, &inInfo.bmiHeader, jpeg.data(),
                                                &outInfo.bmiHeader, dst.data()),
                             ICERR_OK);
                    CHECK(std::vector<uint8_t>(dst.begin(), dst.begin() + long(bytes)) == expected);
                    CHECK(std::vector<uint8_t>(dst.begin() + long(bytes), dst.end()) ==
                          std::vector<uint8_t>(64, fill));
                    CHECK_EQ(frameCount(hic), counted + 1);
                    CHECK_EQ(ICDecompressEnd(hic), ICERR_OK);
                }
    }
    ICSendMessage(hic, ICM_SET, 0, 0);
    ICClose(hic);
}

// Places the 64 x 48 frame at (8, 6) in an 80 x 60 bitmap, which leaves 8 columns at each side and
// 6 rows above and below. A wrong offset or a wrong row order therefore shows as a changed border.
void extendedFrameWithOffsets()
{
    HIC hic = openCodec();
    CHECK(hic != nullptr);
    if (!hic)
        return;
    const Fixture& f = fixtures[0];
    std::vector<uint8_t> jpeg = readData(f.jpeg), planes = readData(f.planesForPath());
    if (jpeg.empty() || planes.empty()) {
        CHECK(false);
        return;
    }
    const int bmpW = 80, bmpH = 60, x = 8, y = 6;
    BITMAPINFOHEADER in = bitmapHeader(f.w, f.h, 16, JPG);
    in.biSizeImage = DWORD(jpeg.size());
    for (int sign : {1, -1}) {
        BITMAPINFOHEADER out = bitmapHeader(bmpW, sign * bmpH, 24, BI_RGB);
        size_t bytes = size_t(model::stride(bmpW, 24)) * bmpH;
        out.biSizeImage = DWORD(bytes);
        std::vector<uint8_t> dst(bytes, fill);
        // The model starts from the still unwritten destination, so this must come before the
        // decode. Pixels outside the frame's rectangle are expected to keep the fill.
        std::vector<uint8_t> expected =
            model::expectedFromPlanes(dst, planes.data(), f.w, f.h, bmpW, sign * bmpH, 24, false, x, y);
        CHECK_EQ(
            ICDecompressEx(hic, 0, &in, jpeg.data(), 0, 0, f.w, f.h, &out, dst.data(), x, y, f.w, f.h),
            ICERR_OK);
        CHECK(dst == expected);
    }
    ICClose(hic);
}

// A damaged frame must give ICERR_ERROR, leave every destination byte as it was and not be
// counted. Both damaged frames run on the same instance, so the second also follows a failed
// decode.
void damagedFramesFailCleanly()
{
    HIC hic = openCodec();
    CHECK(hic != nullptr);
    if (!hic)
        return;
    const Fixture& f = fixtures[0];
    std::vector<uint8_t> jpeg = readData(f.jpeg);
    if (jpeg.empty()) {
        CHECK(false);
        return;
    }
    // Half the file keeps a genuine JPEG beginning but loses the end of the data, while the block
    // of 0x33 lacks even the FF D8 that starts a JPEG.
    std::vector<uint8_t> truncated(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2));
    std::vector<uint8_t> garbage(jpeg.size(), 0x33);
    const std::vector<uint8_t>* frames[] = {&truncated, &garbage};
    for (const std::vector<uint8_t>* frame : frames) {
        BITMAPINFOHEADER in = bitmapHeader(f.w, f.h, 16, JPG);
        // The header states the size of the shortened data, not of the whole file, so the codec is
        // told the true length of its input.
        in.biSizeImage = DWORD(frame->size());
        BITMAPINFOHEADER out = bitmapHeader(f.w, f.h, 32, BI_RGB);
        std::vector<uint8_t> dst(size_t(f.w * f.h * 4), fill);
        DWORD counted = frameCount(hic);
        CHECK_EQ((LONG)ICDecompress(hic, 0, &in, const_cast<uint8_t*>(frame->data()), &out, dst.data()),
                 ICERR_ERROR);
        CHECK(dst == std::vector<uint8_t>(dst.size(), fill));
        CHECK_EQ(frameCount(hic), counted);
    }
    ICClose(hic);
}

} // namespace

const hostcheck::Case jpegCases[] = {
    {"JPEG: frames into every output", framesIntoEveryOutput},
    {"JPEG: extended frame with offsets", extendedFrameWithOffsets},
    {"JPEG: damaged frames fail cleanly", damagedFramesFailCleanly},
};
// Derived from the array, so a new case needs only its entry above.
const int jpegCaseCount = int(sizeof jpegCases / sizeof jpegCases[0]);
