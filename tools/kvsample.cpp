// kvsample: writes the synthetic test pictures the project bundles, coded as
// baseline 4:2:0 JPEG with the standard tables, and optionally the Y, Cb, Cr
// planes that libjpeg-turbo's accurate integer decoder gets from the stream.
//
//   kvsample WIDTH HEIGHT QUALITY out.jpg [out.yuv] [--restart MCUS]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <turbojpeg.h>

namespace kv::tools {

namespace {
const char usageText[] = "Usage: kvsample WIDTH HEIGHT QUALITY out.jpg [out.yuv] [--restart MCUS]\n";
const char helpText[] =
    "\n"
    "Writes the synthetic test picture the project bundles, WIDTH x HEIGHT, coded\n"
    "as baseline 4:2:0 JPEG at QUALITY (1 to 100) with the standard tables, into\n"
    "out.jpg, and optionally into out.yuv the Y, Cb and Cr planes that\n"
    "libjpeg-turbo's accurate integer decoder gets from that stream.\n"
    "\n"
    "Options:\n"
    "  --restart MCUS     a restart interval every MCUS MCUs\n"
    "  -h, --help         this text\n"
    "  --version          kvsample's version\n"
    "\n"
    "Exit status: 0 when the files are written, 1 when one cannot be written, 2 for\n"
    "a malformed command line.\n";

// A picture with smooth shading, fine texture, hard edges and a little noise.
std::vector<uint8_t> picture(int w, int h)
{
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    // The fixed seed makes the noise, and with it the picture, repeat for the same width and
    // height.
    unsigned seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double u = double(x) / w, v = double(y) / h;
            // Blue swings between 28 and 228, while red rises from left to right and green from
            // top to bottom.
            double r = 255 * u, g = 255 * v, b = 128 + 100 * std::sin(12 * u + 7 * v);
            double cx = u - 0.6, cy = v - 0.45;
            // 0.04 is a radius of 0.2 squared, measured in fractions of the width and height. At
            // 320x240 the disc reaches 64 pixels to each side and 48 up and down, so it is round
            // only in a square picture.
            if (cx * cx + cy * cy < 0.04) { // a disc
                r = 230;
                g = 40 + 60 * std::cos(40 * u);
                b = 30;
            }
            // Two kinds of edges: a line two pixels wide every 64 columns, and 8x8 squares at the
            // lower left. The line changes between 10 and 250 every eight rows. The squares are
            // drawn only where the cell sum is even, so they are dark and the shading shows
            // between them.
            if (x % 64 < 2 || (y > h / 2 && (x / 8 + y / 8) % 2 == 0 && u < 0.3)) { // edges
                r = g = b = (x / 8 + y / 8) % 2 ? 250 : 10;
            }
            // Unsigned arithmetic wraps by definition, so the sequence is well defined. Bits from
            // 16 up, modulo 17, give a noise of -8 to 8.
            seed = seed * 1103515245u + 12345u;
            double noise = int((seed >> 16) % 17) - 8;
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            // Noise can push a value out of range, such as 255 + 8 = 263, so it is limited to 0 to
            // 255 before the cast, which drops the fraction.
            p[0] = uint8_t(std::fmin(255, std::fmax(0, r + noise)));
            p[1] = uint8_t(std::fmin(255, std::fmax(0, g + noise)));
            p[2] = uint8_t(std::fmin(255, std::fmax(0, b + noise)));
        }
    return rgb;
}

// Returns the whole JPEG stream. The standard error handler installed here ends the process on a
// libjpeg error, so callers get no failure value.
std::vector<uint8_t> encode(const std::vector<uint8_t>& rgb, int w, int h, int quality, int restart)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The handler must be in place before jpeg_create_compress, which may already report an error.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates and grows one itself; it remains the caller's to free.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space and overwrite the quality, sampling and restart
    // settings, so it stands between the two.
    jpeg_set_defaults(&c);
    // TRUE limits the quantiser steps to 255, as baseline JPEG requires.
    jpeg_set_quality(&c, quality, TRUE);
    c.optimize_coding = FALSE; // the standard tables
    // Luma at 2x2 against chroma at 1x1 is 4:2:0, so one MCU covers 16x16 pixels.
    c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 2;
    c.comp_info[1].h_samp_factor = c.comp_info[1].v_samp_factor = 1;
    c.comp_info[2].h_samp_factor = c.comp_info[2].v_samp_factor = 1;
    // 0 means no restart markers.
    c.restart_interval = unsigned(restart);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(c.next_scanline) * w * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    // `out` and `size` are final only after jpeg_finish_compress. Destroying the compressor does
    // not free the buffer, hence the separate free.
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return bytes;
}

bool write(const char* path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed even after a short write, and a failed close counts as a failure because
    // buffered bytes may only be written then.
    return std::fclose(f) == 0 && ok;
}

} // namespace

} // namespace kv::tools

int main(int argc, char** argv)
{
    using namespace kv::tools;
    std::vector<const char*> args;
    int restart = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usageText, stdout);
            std::fputs(helpText, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("kvsample %s\n", KV_VERSION);
            return 0;
        }
        if (arg == "--restart" && i + 1 < argc)
            restart = std::atoi(argv[++i]);
        else
            args.push_back(argv[i]);
    }
    if (args.size() < 4 || args.size() > 5) {
        std::fputs(usageText, stderr);
        return 2;
    }
    int w = std::atoi(args[0]), h = std::atoi(args[1]), quality = std::atoi(args[2]);
    std::vector<uint8_t> jpeg = encode(picture(w, h), w, h, quality, restart);
    if (!write(args[3], jpeg))
        return 1;
    if (args.size() == 5) {
        tjhandle tj = tjInitDecompress();
        // Chroma sizes are rounded up: a 5x5 picture has chroma planes of 3x3.
        int cw = tjPlaneWidth(1, w, TJSAMP_420), ch = tjPlaneHeight(1, h, TJSAMP_420);
        // Each plane on its own with a spare MCU row: at an odd height
        // libjpeg-turbo writes one luma row more than the plane holds.
        const size_t lumaBytes = size_t(w) * (h + 16), chromaBytes = size_t(cw) * (ch + 8);
        std::vector<uint8_t> decoded(lumaBytes + 2 * chromaBytes);
        unsigned char* dst[3] = {decoded.data(), decoded.data() + lumaBytes,
                                 decoded.data() + lumaBytes + chromaBytes};
        // Strides equal to the plane widths leave no padding between rows, so each plane is one
        // unbroken run of bytes.
        int strides[3] = {w, cw, cw};
        int r = tjDecompressToYUVPlanes(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), dst, w,
                                        strides, h, TJFLAG_ACCURATEDCT);
        tjDestroy(tj);
        // Copies only the real rows and leaves out the spare ones. For 5x5 that is 25 bytes of
        // luma and twice 9 of chroma, 43 in all.
        std::vector<uint8_t> planes(dst[0], dst[0] + size_t(w) * h);
        planes.insert(planes.end(), dst[1], dst[1] + size_t(cw) * ch);
        planes.insert(planes.end(), dst[2], dst[2] + size_t(cw) * ch);
        if (r != 0 || !write(args[4], planes))
            return 1;
    }
    std::printf("%s: %d x %d, quality %d, %zu bytes\n", args[3], w, h, quality, jpeg.size());
    return 0;
}
