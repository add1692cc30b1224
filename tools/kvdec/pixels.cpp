#include "pixels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kv::tools {

namespace {
uint8_t clampByte(int v) { return uint8_t(std::clamp(v, 0, 255)); }

// The RGB turned back into studio-range BT.601, in 16-bit fixed point,
// rounded: the codec's RGB is clamped, so these are not the frame's own
// samples (--format yuy2 keeps those).
void rgbToYuv(const uint8_t* rgb, uint8_t& y, uint8_t& cb, uint8_t& cr)
{
    int r = rgb[0], g = rgb[1], b = rgb[2];
    // The luma factors sum to 56284, so white gives 219 + 16 = 235 and black 16. Each chroma row
    // sums to zero, which keeps greys at exactly 128; a change to one factor must be balanced in
    // the others.
    y = clampByte(((16829 * r + 33039 * g + 6416 * b + 32768) >> 16) + 16);
    cb = clampByte(((-9714 * r - 19070 * g + 28784 * b + 32768) >> 16) + 128);
    cr = clampByte(((28784 * r - 24103 * g - 4681 * b + 32768) >> 16) + 128);
}

// Five bits widened to eight by repeating their top bits.
uint8_t widen5(unsigned v) { return uint8_t(v << 3 | v >> 2); }

// A chroma byte of a YUY2 row of `pixelBytes` bytes (2 x width, without the
// row's padding, which the codec never writes). An odd width's last pixel has
// its luma and Cb but no Cr: it takes the row's last Cr, its neighbour's.
uint8_t chromaAt(const uint8_t* row, size_t at, size_t pixelBytes)
{
    if (at < pixelBytes)
        return row[at];
    return at >= 4 && at - 4 < pixelBytes ? row[at - 4] : 128;
}

// The sign of biHeight tells the row order, not the size, so it is dropped for counting rows.
int heightOf(const BITMAPINFOHEADER& h) { return std::abs(int(h.biHeight)); }

// The bitmap's row that shows image row `y` (top first).
const uint8_t* imageRow(const BITMAPINFOHEADER& h, const uint8_t* bits, int y)
{
    BitmapRows rows = bitmapRows(h, bits);
    // The product is signed because the step may lead backwards through memory.
    return rows.top + rows.step * ptrdiff_t(y);
}
} // namespace

void bitmapToRgb(const BITMAPINFOHEADER& header, const uint8_t* bits, std::vector<uint8_t>& rgb)
{
    const int w = header.biWidth, h = heightOf(header);
    rgb.resize(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = imageRow(header, bits, y);
        uint8_t* out = &rgb[size_t(y) * w * 3];
        for (int x = 0; x < w; ++x, out += 3) {
            if (header.biBitCount == 16) {
                unsigned v = row[2 * x] | row[2 * x + 1] << 8;
                out[0] = widen5((v >> 10) & 31);
                out[1] = widen5((v >> 5) & 31);
                out[2] = widen5(v & 31);
            } else {
                const uint8_t* p = row + size_t(x) * (header.biBitCount / 8);
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
            }
        }
    }
}

void bitmapToYuvPlanes(const BITMAPINFOHEADER& header, const uint8_t* bits, std::vector<uint8_t>& planes)
{
    const int w = header.biWidth, h = heightOf(header);
    if (isYuy2Bitmap(header)) {
        const int cw = (w + 1) / 2;
        const size_t pixelBytes = 2 * size_t(w);
        planes.resize(size_t(w) * h + 2 * size_t(cw) * h);
        uint8_t* yp = planes.data();
        uint8_t* cbp = yp + size_t(w) * h;
        uint8_t* crp = cbp + size_t(cw) * h;
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = imageRow(header, bits, y);
            for (int x = 0; x < w; ++x)
                yp[size_t(y) * w + x] = row[(x & ~1) * 2 + (x & 1) * 2];
            for (int x = 0; x < cw; ++x) {
                cbp[size_t(y) * cw + x] = chromaAt(row, 4 * size_t(x) + 1, pixelBytes);
                crp[size_t(y) * cw + x] = chromaAt(row, 4 * size_t(x) + 3, pixelBytes);
            }
        }
        return;
    }
    std::vector<uint8_t> rgb;
    bitmapToRgb(header, bits, rgb);
    const size_t n = size_t(w) * h;
    planes.resize(3 * n);
    for (size_t i = 0; i < n; ++i)
        rgbToYuv(&rgb[3 * i], planes[i], planes[n + i], planes[2 * n + i]);
}

void bitmapToYuv420(const BITMAPINFOHEADER& header, const uint8_t* bits, uint8_t* planes, int width,
                    int height)
{
    const int w = header.biWidth, h = heightOf(header);
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    uint8_t* yp = planes;
    uint8_t* cbp = yp + size_t(width) * height;
    uint8_t* crp = cbp + size_t(cw) * ch;
    const bool yuy2 = isYuy2Bitmap(header);
    const size_t pixelBytes = 2 * size_t(w);
    std::vector<uint8_t> rgb;
    if (!yuy2)
        bitmapToRgb(header, bits, rgb);
    // Y Cb Cr of picture pixel (x, y), the edges repeated beyond the picture.
    auto sample = [&](int x, int y, uint8_t& luma, uint8_t& cb, uint8_t& cr) {
        x = std::min(x, w - 1);
        y = std::min(y, h - 1);
        if (yuy2) {
            const uint8_t* row = imageRow(header, bits, y);
            const size_t at = size_t(x & ~1) * 2;
            luma = row[at + (x & 1) * 2];
            cb = chromaAt(row, at + 1, pixelBytes);
            cr = chromaAt(row, at + 3, pixelBytes);
        } else {
            rgbToYuv(&rgb[(size_t(y) * w + x) * 3], luma, cb, cr);
        }
    };
    // Each 2 x 2 block once: its luma, and its chroma averaged.
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            int sumCb = 0, sumCr = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int px = 2 * x + dx, py = 2 * y + dy;
                    uint8_t luma, cb, cr;
                    sample(px, py, luma, cb, cr);
                    if (px < width && py < height)
                        yp[size_t(py) * width + px] = luma;
                    sumCb += cb;
                    sumCr += cr;
                }
            cbp[size_t(y) * cw + x] = uint8_t((sumCb + 2) >> 2);
            crp[size_t(y) * cw + x] = uint8_t((sumCr + 2) >> 2);
        }
}

void bitmapToAviFrame(const BITMAPINFOHEADER& header, const uint8_t* bits, std::vector<uint8_t>& frame)
{
    const int h = heightOf(header);
    const size_t rowBytes = bitmapRowBytes(header);
    frame.resize(rowBytes * h);
    for (int y = 0; y < h; ++y)
        std::memcpy(&frame[rowBytes * y], imageRow(header, bits, y), rowBytes);
    // An odd width's last YUY2 pair ends in the row's padding: its Cr slot
    // gets the row's last Cr, as in the planes (chromaAt).
    if (isYuy2Bitmap(header) && (header.biWidth & 1))
        for (int y = 0; y < h; ++y) {
            uint8_t* row = &frame[rowBytes * y];
            const size_t pixelBytes = 2 * size_t(header.biWidth);
            row[pixelBytes + 1] = chromaAt(row, pixelBytes + 1, pixelBytes);
        }
    if (!isYuy2Bitmap(header) && header.biBitCount == 32)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < header.biWidth; ++x)
                frame[rowBytes * y + 4 * size_t(x) + 3] = 255;
}

void bitmapToBgr0(const BITMAPINFOHEADER& header, const uint8_t* bits, uint8_t* out, ptrdiff_t outStride)
{
    // Expects RGB: there is no YUY2 branch, and 16-bit pixels are read as 5-5-5 words. `out` must
    // hold a full row of 4 * w bytes at each stride; bytes between rows are left untouched.
    const int w = header.biWidth, h = heightOf(header);
    for (int y = 0; y < h; ++y, out += outStride) {
        const uint8_t* row = imageRow(header, bits, y);
        uint8_t* o = out;
        if (header.biBitCount == 16) {
            for (int x = 0; x < w; ++x, o += 4) {
                unsigned v = row[2 * x] | row[2 * x + 1] << 8;
                o[0] = widen5(v & 31);
                o[1] = widen5((v >> 5) & 31);
                o[2] = widen5((v >> 10) & 31);
                o[3] = 0;
            }
        } else {
            const int step = header.biBitCount / 8;
            for (int x = 0; x < w; ++x, o += 4, row += step) {
                o[0] = row[0];
                o[1] = row[1];
                o[2] = row[2];
                o[3] = 0; // the codec's fourth byte is not kept
            }
        }
    }
}

} // namespace kv::tools
