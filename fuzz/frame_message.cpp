// Fuzzes the frame messages as a hostile host would send them: random
// headers, offsets, flags and data, through DriverProc. Every buffer is
// allocated exactly as large as its header says, so that AddressSanitizer
// reports any read or write that leaves the frame or the bitmap.
// The seeds in corpus/frame_message are written by frame_message_seeds.py
// from real frames; a change to the order of the fields below changes it too.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/codec_instance.h"

using namespace kv::driver;

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    uint32_t take(int bytes)
    {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            v |= uint32_t(size ? *data : 0) << (8 * i);
            if (size) {
                ++data;
                --size;
            }
        }
        return v;
    }
};

const DWORD tags[] = {mmioFOURCC('J', 'P', 'G', ' '),
                      mmioFOURCC('X', 'J', 'P', 'G'),
                      mmioFOURCC('Y', 'U', 'Y', '2'),
                      mmioFOURCC('K', 'P', '2', '2'),
                      BI_RGB,
                      mmioFOURCC('K', 'Y', 'U', 'V')};
const WORD depths[] = {16, 24, 32, 12, 8, 0};

int32_t smallSigned(uint32_t v, int32_t range) { return int32_t(v % uint32_t(2 * range + 1)) - range; }

size_t bitmapBytes(const BITMAPINFOHEADER& h)
{
    int64_t bits = h.biCompression == mmioFOURCC('Y', 'U', 'Y', '2') ? 16 : h.biBitCount;
    int64_t w = h.biWidth < 0 ? 0 : h.biWidth;
    int64_t stride = ((w * bits >> 3) + 3) & ~int64_t(3);
    return size_t(stride * std::abs(int64_t(h.biHeight)));
}

DWORD_PTR instance = 0;

void openOnce()
{
    if (instance)
        return;
    DriverProc(0, nullptr, DRV_LOAD, 0, 0);
    ICOPEN open{};
    open.fccType = mmioFOURCC('v', 'i', 'd', 'c');
    instance = DWORD_PTR(DriverProc(0, nullptr, DRV_OPEN, 0, LPARAM(&open)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    openOnce();
    Input in{data, size};
    uint32_t control = in.take(4);

    BITMAPINFOHEADER source{};
    source.biSize = (control & 1) ? 40 : in.take(1);
    source.biWidth = smallSigned(in.take(2), 700);
    source.biHeight = smallSigned(in.take(2), 520);
    source.biBitCount = (control & 2) ? 16 : depths[in.take(1) % 6];
    source.biCompression = tags[in.take(1) % 6];

    BITMAPINFOHEADER destination{};
    destination.biSize = 40;
    bool sameSize = control & 4;
    destination.biWidth = sameSize ? source.biWidth : smallSigned(in.take(2), 700);
    destination.biHeight = sameSize ? ((control & 8) ? -source.biHeight : source.biHeight)
                                    : smallSigned(in.take(2), 520);
    destination.biBitCount = depths[in.take(1) % 6];
    destination.biCompression = (control & 16) ? mmioFOURCC('Y', 'U', 'Y', '2') : BI_RGB;
    destination.biSizeImage = (control & 32) ? 0 : in.take(3);
    int32_t x = smallSigned(in.take(1), 40), y = smallSigned(in.take(1), 40);
    DWORD flags = (control & 64) ? ICDECOMPRESS_HURRYUP : 0;
    DriverProc(instance, nullptr, ICM_SET, (control & 128) ? mmioFOURCC('Y', 'U', 'Y', '2') : 0, 0);
    // Sometimes the frame arrives after a begin for other formats, so that
    // the frame routines see headers that were never negotiated.
    reinterpret_cast<CodecInstance*>(instance)->decompressBegun = (control >> 8) & 1;

    // The source: a JPEG frame is exactly its bytes; a packed frame is the
    // 2w x |h| bytes its header implies.
    std::vector<uint8_t> frameBytes(in.data, in.data + in.size);
    bool packed = source.biCompression == mmioFOURCC('Y', 'U', 'Y', '2');
    if (packed) {
        int64_t w = source.biWidth < 0 ? 0 : source.biWidth;
        frameBytes.resize(size_t(2 * w * std::abs(int64_t(source.biHeight))));
    }
    source.biSizeImage = packed ? DWORD(frameBytes.size()) : DWORD(in.size);
    auto* sourceBits = static_cast<uint8_t*>(std::malloc(frameBytes.empty() ? 1 : frameBytes.size()));
    if (!frameBytes.empty())
        std::memcpy(sourceBits, frameBytes.data(), frameBytes.size());
    auto* destinationBits =
        static_cast<uint8_t*>(std::malloc(bitmapBytes(destination) ? bitmapBytes(destination) : 1));

    if ((control >> 9) & 1) {
        ICDECOMPRESS record{flags, &source, sourceBits, &destination, destinationBits, 0};
        DriverProc(instance, nullptr, ICM_DECOMPRESS, LPARAM(&record), sizeof record);
    } else {
        ICDECOMPRESSEX ex{};
        ex.dwFlags = flags;
        ex.lpbiSrc = &source;
        ex.lpSrc = sourceBits;
        ex.lpbiDst = &destination;
        ex.lpDst = destinationBits;
        ex.xDst = x;
        ex.yDst = y;
        ex.dxDst = (control >> 10) & 1 ? -1 : source.biWidth;
        ex.dyDst = (control >> 11) & 1 ? -1 : std::abs(source.biHeight);
        ex.dxSrc = -1;
        ex.dySrc = -1;
        DriverProc(instance, nullptr, ICM_DECOMPRESSEX, LPARAM(&ex), sizeof ex);
    }
    reinterpret_cast<CodecInstance*>(instance)->decompressBegun = 0;
    std::free(sourceBits);
    std::free(destinationBits);
    return 0;
}
