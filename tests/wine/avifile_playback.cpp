// Plays an AVI clip through the platform's AVIFile machinery, which finds the
// installed codec by itself and drives it, and compares every frame with the
// frames kvdec wrote for the same clip (an uncompressed AVI file, top-down rows):
//   avifile_playback CLIP.avi REFERENCE.avi [BITS]
// Without BITS the compression manager takes the codec's proposed format;
// with BITS the program asks for BI_RGB of that depth.
//   avifile_playback CLIP.avi --expect-no-codec    (after uninstalling)
#include <windows.h>
#include <vfw.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/common/bitmap_header.h"

namespace {
// One row's pixels alike. The fourth byte of a 32-bit RGB pixel is not
// compared: the codec leaves it 0, kvdec's AVI files carry it opaque (255).
bool samePixels(const BITMAPINFOHEADER& dib, const unsigned char* got, const unsigned char* want,
                size_t used)
{
    // Formats other than 32-bit BI_RGB have no byte to leave out, so all `used` bytes must match.
    if (dib.biCompression != BI_RGB || dib.biBitCount != 32)
        return std::memcmp(got, want, used) == 0;
    // Each step covers one four-byte pixel and compares its first three bytes, so 10 20 30 00
    // equals 10 20 30 FF.
    for (size_t at = 0; at + 4 <= used; at += 4)
        if (std::memcmp(got + at, want + at, 3) != 0)
            return false;
    return true;
}
// Noting a failure does not stop the program; play and expectNoCodec derive their final status
// from this count.
int failures = 0;

void fail(const char* what, long a = 0, long b = 0)
{
    ++failures;
    std::printf("FAIL %s (%ld, %ld)\n", what, a, b);
}

// Owns an opened AVI file and its first video stream. open can stop half way, with a file but no
// stream; the null defaults let the destructor release just what was obtained. The objects are
// local to play and expectNoCodec, so they are released before main calls AVIFileExit.
struct Clip {
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    AVISTREAMINFOA info{};
    bool open(const char* path)
    {
        if (AVIFileOpenA(&file, path, OF_READ | OF_SHARE_DENY_WRITE, nullptr) != AVIERR_OK)
            return false;
        if (AVIFileGetStream(file, &stream, streamtypeVIDEO, 0) != AVIERR_OK)
            return false;
        return AVIStreamInfoA(stream, &info, sizeof info) == AVIERR_OK;
    }
    ~Clip()
    {
        if (stream)
            AVIStreamRelease(stream);
        if (file)
            AVIFileRelease(file);
    }
};

// Distance in bytes from one row to the next. RGB rows are padded to a multiple of four: 5 pixels
// of 24 bits take 15 bytes, and (15 + 3) & ~3 gives 16. YUY2 rows get two bytes a pixel and no
// padding.
size_t rowBytes(const BITMAPINFOHEADER& h)
{
    if (h.biCompression == mmioFOURCC('Y', 'U', 'Y', '2'))
        return size_t(h.biWidth) * 2;
    return (size_t(h.biWidth) * h.biBitCount / 8 + 3) & ~size_t(3);
}

int play(const char* clipPath, const char* referencePath, int wantedBits)
{
    Clip clip, reference;
    if (!clip.open(clipPath) || !reference.open(referencePath)) {
        fail("cannot open the clip or the reference");
        return 1;
    }
    BITMAPINFOHEADER ref{};
    LONG refFormatSize = sizeof ref;
    if (AVIStreamReadFormat(reference.stream, 0, &ref, &refFormatSize) != AVIERR_OK) {
        fail("cannot read the reference format");
        return 1;
    }
    // The reference may carry a negative height for top-down rows. The size below needs the
    // magnitude, since a negative value cast to size_t would become huge.
    BITMAPINFOHEADER wanted = bitmapHeader(ref.biWidth, std::labs(ref.biHeight), WORD(wantedBits));
    wanted.biSizeImage = DWORD(rowBytes(wanted) * size_t(wanted.biHeight));
    PGETFRAME frames = AVIStreamGetFrameOpen(clip.stream, wantedBits ? &wanted : nullptr);
    if (!frames) {
        fail("AVIStreamGetFrameOpen found no codec");
        return 1;
    }
    const LONG first = AVIStreamStart(clip.stream), length = AVIStreamLength(clip.stream);
    // A different length is noted, but the loop still runs over the clip's frames to show which
    // ones fail.
    if (length != AVIStreamLength(reference.stream))
        fail("frame counts differ", length, AVIStreamLength(reference.stream));
    // Holds one reference frame at a time, and its size is also what each read must deliver.
    std::vector<unsigned char> expected(rowBytes(ref) * size_t(std::labs(ref.biHeight)));
    int compared = 0;
    for (LONG i = first; i < first + length; ++i) {
        auto* dib = static_cast<BITMAPINFOHEADER*>(AVIStreamGetFrame(frames, i));
        if (!dib) {
            // A skipped frame is not counted in `compared`, so the check after the loop fails as
            // well.
            fail("AVIStreamGetFrame returned nothing for frame", i);
            continue;
        }
        if (i == first)
            std::printf("frames: %ld x %ld, %d bits, tag 0x%08lx\n", long(dib->biWidth),
                        long(dib->biHeight), int(dib->biBitCount), (unsigned long)dib->biCompression);
        // Past this test both frames share width, height, depth and compression, which is why one
        // stride serves both buffers below. Only the sign of the height may differ.
        if (dib->biWidth != ref.biWidth || std::labs(dib->biHeight) != std::labs(ref.biHeight) ||
            dib->biBitCount != ref.biBitCount || dib->biCompression != ref.biCompression) {
            fail("output format differs from the reference's", long(dib->biBitCount),
                 long(ref.biBitCount));
            break;
        }
        LONG bytes = 0, samples = 0;
        // The two streams may start at different numbers, so the frame is matched by its distance
        // from the start: with a clip starting at 1 and a reference at 0, frame 5 is compared with
        // frame 4.
        if (AVIStreamRead(reference.stream, i - first + AVIStreamStart(reference.stream), 1,
                          expected.data(), LONG(expected.size()), &bytes, &samples) != AVIERR_OK ||
            size_t(bytes) != expected.size()) {
            fail("cannot read reference frame", i, bytes);
            continue;
        }
        // The returned block is a packed DIB: header, then a colour table of four bytes an entry,
        // then the pixels. It belongs to the frame getter and is not freed here.
        const unsigned char* bits =
            reinterpret_cast<unsigned char*>(dib) + dib->biSize + dib->biClrUsed * 4;
        const int h = int(std::labs(dib->biHeight));
        const size_t stride = rowBytes(*dib);
        // Only the pixels count, not the padding at the end of a row.
        const size_t used = dib->biCompression ? stride : size_t(dib->biWidth) * dib->biBitCount / 8;
        // The reference rows are top-down; RGB frames from the codec are bottom-up.
        const bool topDown = dib->biCompression != BI_RGB || dib->biHeight < 0;
        const bool refTopDown = ref.biCompression != BI_RGB || ref.biHeight < 0;
        int differing = 0;
        for (int y = 0; y < h; ++y) {
            // Row y counts from the top of the picture. In a bottom-up buffer of 240 rows, y = 0
            // is stored as row 239.
            const unsigned char* got = bits + stride * size_t(topDown ? y : h - 1 - y);
            const unsigned char* want = expected.data() + stride * size_t(refTopDown ? y : h - 1 - y);
            if (!samePixels(*dib, got, want, used))
                ++differing;
        }
        if (differing)
            fail("frame differs from kvdec's, rows", i, differing);
        ++compared;
    }
    // Must come before the function returns, because the getter works on the stream that clip's
    // destructor releases.
    AVIStreamGetFrameClose(frames);
    std::printf("%d of %ld frames compared\n", compared, long(length));
    if (compared != length)
        fail("not every frame was compared", compared, length);
    return failures ? 1 : 0;
}

// Passes when no decompressor can be opened for the clip. An unreadable clip is a failure of its
// own, so a wrong path is not mistaken for an uninstalled codec.
int expectNoCodec(const char* clipPath)
{
    Clip clip;
    if (!clip.open(clipPath)) {
        fail("cannot open the clip");
        return 1;
    }
    PGETFRAME frames = AVIStreamGetFrameOpen(clip.stream, nullptr);
    if (frames) {
        fail("a codec still decodes the clip");
        AVIStreamGetFrameClose(frames);
    }
    return failures ? 1 : 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::printf(
            "usage: avifile_playback CLIP.avi REFERENCE.avi [BITS] | CLIP.avi --expect-no-codec\n");
        return 2;
    }
    AVIFileInit();
    // atoi gives 0 for text that is no number, which play treats like a missing BITS.
    int status = std::strcmp(argv[2], "--expect-no-codec") == 0
                     ? expectNoCodec(argv[1])
                     : play(argv[1], argv[2], argc == 4 ? std::atoi(argv[3]) : 0);
    AVIFileExit();
    std::printf("%s\n", status ? "FAILED" : "ok");
    return status;
}
