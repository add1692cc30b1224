#include "jpeg_test_support.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <turbojpeg.h>

#include "jpeg/decoder.h"

const char* patternName(Pattern p)
{
    switch (p) {
    case Pattern::gradient: return "gradient";
    case Pattern::noise: return "noise";
    case Pattern::edges: return "edges";
    case Pattern::flat: return "flat";
    case Pattern::photo: return "photo";
    }
    return "?";
}

namespace {

uint32_t nextRandom(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

uint8_t clampByte(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); }

}  // namespace

Image makeImage(Pattern pattern, int width, int height, uint32_t seed)
{
    Image image{width, height, Bytes(static_cast<size_t>(width) * height * 3)};
    uint32_t state = seed * 2654435761u + 12345u;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* px = &image.rgb[(static_cast<size_t>(y) * width + x) * 3];
            double r = 0, g = 0, b = 0;
            switch (pattern) {
            case Pattern::gradient:
                r = 255.0 * x / (width > 1 ? width - 1 : 1);
                g = 255.0 * y / (height > 1 ? height - 1 : 1);
                b = 255.0 * (x + y) / (width + height);
                break;
            case Pattern::noise:
                r = nextRandom(state) & 255;
                g = nextRandom(state) & 255;
                b = nextRandom(state) & 255;
                break;
            case Pattern::edges: {
                // Checkerboard of odd-sized cells, a diagonal and thin lines:
                // sharp transitions at every block phase.
                const bool cell = ((x / 7) + (y / 5)) & 1;
                const bool diagonal = std::abs(x - 2 * y) < 2;
                const bool line = x % 13 == 0 || y % 11 == 0;
                r = cell ? 250 : 5;
                g = diagonal ? 255 : (line ? 0 : r);
                b = line ? 255 : 255 - r;
                break;
            }
            case Pattern::flat:
                r = 90;
                g = 160;
                b = 40;
                break;
            case Pattern::photo: {
                // Smooth shapes with texture and a little sensor noise.
                const double fx = x * 0.05, fy = y * 0.07;
                const double base = 128 + 60 * std::sin(fx + std::cos(fy * 1.3)) + 30 * std::cos(fx * 2.7 - fy);
                const double noise = static_cast<int>(nextRandom(state) % 17) - 8;
                const double dx = x - width * 0.6, dy = y - height * 0.4;
                const bool disc = dx * dx + dy * dy < (width * width) / 25.0;
                r = (disc ? 220 : base) + noise;
                g = base * 0.8 + 20 * std::sin(fy * 3) + noise;
                b = (disc ? 60 : 255 - base) + noise;
                break;
            }
            }
            px[0] = clampByte(r);
            px[1] = clampByte(g);
            px[2] = clampByte(b);
        }
    }
    return image;
}

namespace {

[[noreturn]] void libjpegError(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    std::fprintf(stderr, "libjpeg: %s\n", message);
    std::abort();
}

}  // namespace

Bytes encodeJpeg(const Image& image, const EncodeSettings& settings)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jerr.error_exit = libjpegError;
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&cinfo, &buffer, &length);

    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, settings.quality, TRUE);
    cinfo.optimize_coding = FALSE;
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    cinfo.restart_interval = static_cast<unsigned int>(settings.restartMcus);
    cinfo.restart_in_rows = settings.restartRows;
    static const jpeg_scan_info separate[3] = {
        {1, {0, 0, 0, 0}, 0, 63, 0, 0},
        {1, {1, 0, 0, 0}, 0, 63, 0, 0},
        {1, {2, 0, 0, 0}, 0, 63, 0, 0},
    };
    if (settings.separateScans) {
        cinfo.scan_info = separate;
        cinfo.num_scans = 3;
    }
    if (settings.huffmanTables) {
        jpeg_start_compress(&cinfo, TRUE);
    } else {
        // Mark every table as sent, then only the quantisation tables as
        // unsent: the stream gets DQT but no DHT.
        jpeg_suppress_tables(&cinfo, TRUE);
        for (int i = 0; i < NUM_QUANT_TBLS; ++i)
            if (cinfo.quant_tbl_ptrs[i] != nullptr)
                cinfo.quant_tbl_ptrs[i]->sent_table = FALSE;
        jpeg_start_compress(&cinfo, FALSE);
    }
    const size_t stride = static_cast<size_t>(image.width) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&image.rgb[cinfo.next_scanline * stride]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + length);
    std::free(buffer);
    return out;
}

bool referencePlanes(const Bytes& jpeg, Planes& out)
{
    tjhandle handle = tjInitDecompress();
    if (handle == nullptr)
        return false;
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    auto* data = const_cast<unsigned char*>(jpeg.data());
    const auto size = static_cast<unsigned long>(jpeg.size());
    bool ok = tjDecompressHeader3(handle, data, size, &width, &height, &subsamp, &colorspace) == 0 &&
              subsamp == TJSAMP_420;
    if (ok) {
        // TurboJPEG pads 4:2:0 planes to even sizes; keep the packed part.
        Bytes planes[3];
        unsigned char* pointers[3];
        int strides[3];
        for (int c = 0; c < 3; ++c) {
            strides[c] = tjPlaneWidth(c, width, TJSAMP_420);
            planes[c].resize(static_cast<size_t>(strides[c]) * tjPlaneHeight(c, height, TJSAMP_420));
            pointers[c] = planes[c].data();
        }
        ok = tjDecompressToYUVPlanes(handle, data, size, pointers, width, strides, height, TJFLAG_ACCURATEDCT) == 0;
        if (ok) {
            out.width = width;
            out.height = height;
            const int cw = (width + 1) / 2, ch = (height + 1) / 2;
            Bytes* dest[3] = {&out.y, &out.cb, &out.cr};
            for (int c = 0; c < 3; ++c) {
                const int w = c == 0 ? width : cw, h = c == 0 ? height : ch;
                dest[c]->resize(static_cast<size_t>(w) * h);
                for (int row = 0; row < h; ++row)
                    std::memcpy(dest[c]->data() + static_cast<size_t>(row) * w,
                                planes[c].data() + static_cast<size_t>(row) * strides[c], w);
            }
        }
    }
    tjDestroy(handle);
    return ok;
}

Planes planesFromOutput(const uint8_t* output, int width, int height)
{
    Planes p;
    p.width = width;
    p.height = height;
    const size_t ySize = static_cast<size_t>(width) * height;
    const size_t cSize = static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
    p.y.assign(output, output + ySize);
    p.cb.assign(output + ySize, output + ySize + cSize);
    p.cr.assign(output + ySize + cSize, output + ySize + 2 * cSize);
    return p;
}

GuardedOutput::GuardedOutput() : bytes(guard + frameBufferSize + guard, fill) {}

bool GuardedOutput::guardsIntact() const
{
    for (size_t i = 0; i < guard; ++i)
        if (bytes[i] != fill || bytes[guard + frameBufferSize + i] != fill)
            return false;
    return true;
}

bool GuardedOutput::untouched() const
{
    for (uint8_t b : bytes)
        if (b != fill)
            return false;
    return true;
}

std::vector<Segment> listSegments(const Bytes& jpeg)
{
    std::vector<Segment> segments;
    size_t p = 0;
    while (p + 1 < jpeg.size()) {
        if (jpeg[p] != 0xFF) {
            ++p;
            continue;
        }
        const int code = jpeg[p + 1];
        if (code == 0xFF) {
            ++p;
            continue;
        }
        const bool bare = code == 0xD8 || code == 0xD9 || (code & 0xF8) == 0xD0 || code == 0;
        size_t length = 0;
        if (!bare && p + 3 < jpeg.size())
            length = (static_cast<size_t>(jpeg[p + 2]) << 8) | jpeg[p + 3];
        segments.push_back({code, p, length});
        if (code == 0xDA)
            break;
        p += 2 + length;
    }
    return segments;
}

size_t segmentOffset(const Bytes& jpeg, int code)
{
    for (const Segment& s : listSegments(jpeg))
        if (s.code == code)
            return s.offset;
    ADD_FAILURE() << "no marker 0x" << std::hex << code;
    return 0;
}

void BitWriter::put(uint32_t bits, int length)
{
    for (int i = length - 1; i >= 0; --i) {
        accumulator = (accumulator << 1) | ((bits >> i) & 1);
        if (++count == 8) {
            bytes.push_back(static_cast<uint8_t>(accumulator));
            if (static_cast<uint8_t>(accumulator) == 0xFF)
                bytes.push_back(0x00);
            accumulator = 0;
            count = 0;
        }
    }
}

void BitWriter::putString(const char* bits)
{
    for (const char* c = bits; *c; ++c)
        if (*c == '0' || *c == '1')
            put(*c == '1' ? 1u : 0u, 1);
}

Bytes BitWriter::finish()
{
    while (count != 0)
        put(1, 1);
    return bytes;
}

std::unique_ptr<JpegDecoder> makeDecoder(int fast, int vectorLevel, uint8_t* frameBuffer)
{
    auto d = std::make_unique<JpegDecoder>();
    initDecoder(*d, selectDecoderKernels(fast, vectorLevel), frameBuffer);
    return d;
}

int decodeInto(JpegDecoder& d, const Bytes& jpeg, uint8_t* output, int32_t* decodedSize, PlanarImage* image)
{
    d.frameBuffer = output;
    return decodeFrame(d, jpeg.data(), static_cast<uint32_t>(jpeg.size()), decodedSize, image);
}

std::string caseName(const OracleCase& c)
{
    std::string name = std::string(patternName(c.pattern)) + "_" + std::to_string(c.width) + "x" +
                       std::to_string(c.height) + "_q" + std::to_string(c.settings.quality);
    if (c.settings.restartMcus)
        name += "_rst" + std::to_string(c.settings.restartMcus);
    if (c.settings.restartRows)
        name += "_rstrow" + std::to_string(c.settings.restartRows);
    if (!c.settings.huffmanTables)
        name += "_nodht";
    if (c.settings.separateScans)
        name += "_3scans";
    return name;
}

// Quality, restarts, tables and scans cycle so that each value meets each
// size and each pattern several times.
std::vector<OracleCase> oracleCases()
{
    const int sizes[][2] = {{640, 480}, {352, 288}, {320, 240}, {176, 144}, {318, 238}, {100, 50}, {17, 9}};
    const Pattern patterns[] = {Pattern::photo, Pattern::gradient, Pattern::noise, Pattern::edges, Pattern::flat};
    const int qualities[] = {30, 50, 75, 90, 100};
    std::vector<OracleCase> cases;
    int n = 0;
    for (const auto& size : sizes) {
        for (Pattern pattern : patterns) {
            for (int variant = 0; variant < 4; ++variant, ++n) {
                OracleCase c{pattern, size[0], size[1], {}};
                c.settings.quality = qualities[(n + variant) % 5];
                switch ((n + n / 3) % 3) {
                case 1: c.settings.restartMcus = 1; break;
                case 2: c.settings.restartRows = 1; break;
                default: break;
                }
                c.settings.huffmanTables = variant % 2 == 0;
                c.settings.separateScans = variant / 2 == 1;
                cases.push_back(c);
            }
        }
    }
    return cases;
}

Image oracleImage(const OracleCase& c)
{
    return makeImage(c.pattern, c.width, c.height, static_cast<uint32_t>(c.width * 31 + c.height));
}
