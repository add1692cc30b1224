/*
 * Makes test pictures, turns them into JPEG streams and supplies reference decodes to compare a
 * decoder with. Synthetic RGB images are encoded by libjpeg in process, or by the cjpeg and ffmpeg
 * programs in a scratch directory, and transcoding changes a stream's entropy coding while keeping
 * its coefficients. For checking, TurboJPEG's planes and a decoder's output buffer are both
 * brought to the same tightly packed 4:2:0 layout. Other helpers walk markers, write entropy-coded
 * bits, guard output buffers and set up decoders. An in-process encoding error aborts the program,
 * whereas a failed transcode or external command gives an empty result.
 */
#include "jpeg_test_support.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <stdlib.h>

#include <jpeglib.h>
#include <turbojpeg.h>

#include "jpeg/decoder.h"
#include "tests/common/read_file.h"
#include "tests/common/xorshift.h"

using namespace kv::convert;
using namespace kv::jpeg;

const char* patternName(Pattern p)
{
    switch (p) {
    case Pattern::gradient:
        return "gradient";
    case Pattern::noise:
        return "noise";
    case Pattern::edges:
        return "edges";
    case Pattern::flat:
        return "flat";
    case Pattern::photo:
        return "photo";
    }
    // Reached only for a value outside the listed patterns. Without a default label the compiler
    // can warn when a new pattern has no name.
    return "?";
}

namespace {

// The limits are applied before rounding, so the cast cannot wrap: -8 becomes 0, 254.6 becomes 255
// and 300 becomes 255.
uint8_t clampByte(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); }

} // namespace

// Pixels are filled in scan order from one generator, so changing the loop order or the number of
// draws per pixel changes the noise and photo images for the same seed.
Image makeImage(Pattern pattern, int width, int height, uint32_t seed)
{
    Image image{width, height, Bytes(static_cast<size_t>(width) * height * 3)};
    // The product wraps modulo 2^32, which spreads neighbouring seeds far apart. The added
    // constant gives seed 0 a nonzero start, since a plain xorshift state of zero stays zero.
    XorShift32 random{seed * 2654435761u + 12345u};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* px = &image.rgb[(static_cast<size_t>(y) * width + x) * 3];
            double r = 0, g = 0, b = 0;
            switch (pattern) {
            case Pattern::gradient:
                // Dividing by width - 1 lets the last column reach exactly 255; a one-pixel-wide
                // image divides by 1 instead of 0.
                r = 255.0 * x / (width > 1 ? width - 1 : 1);
                g = 255.0 * y / (height > 1 ? height - 1 : 1);
                // The largest x + y is width + height - 2, so the ratio stays below 1 and even a
                // single pixel has a nonzero divisor.
                b = 255.0 * (x + y) / (width + height);
                break;
            case Pattern::noise:
                r = random.next() & 255;
                g = random.next() & 255;
                b = random.next() & 255;
                break;
            case Pattern::edges: {
                // Checkerboard of odd-sized cells, a diagonal and thin lines:
                // sharp transitions at every block phase.
                const bool cell = ((x / 7) + (y / 5)) & 1;
                // Marks up to three pixels per row, from x = 2y - 1 to 2y + 1.
                const bool diagonal = std::abs(x - 2 * y) < 2;
                const bool line = x % 13 == 0 || y % 11 == 0;
                r = cell ? 250 : 5;
                // The diagonal wins over the lines in green, while blue looks at the lines alone.
                // Pixel (0, 0) is in a dark cell, on the diagonal and on a line, and so becomes
                // (5, 255, 255).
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
                const double base =
                    128 + 60 * std::sin(fx + std::cos(fy * 1.3)) + 30 * std::cos(fx * 2.7 - fy);
                // One draw from -8 to 8 is added to all three channels, so the noise changes
                // brightness rather than hue, except where a channel is clamped.
                const double noise = static_cast<int>(random.next() % 17) - 8;
                const double dx = x - width * 0.6, dy = y - height * 0.4;
                // The radius is a fifth of the width: a 640 x 480 image has a disc of radius 128
                // centred on (384, 192).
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

// libjpeg does not expect error_exit to return. Aborting here means encodeJpeg needs no error path
// of its own.
[[noreturn]] void libjpegError(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    std::fprintf(stderr, "libjpeg: %s\n", message);
    std::abort();
}

} // namespace

// Produces a sequential 4:2:0 stream. The order of the libjpeg calls matters: error manager,
// create, destination, image description, defaults, then the individual settings.
Bytes encodeJpeg(const Image& image, const EncodeSettings& settings)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The error manager has to be in place before jpeg_create_compress, which can itself report
    // errors. error_exit is replaced afterwards because jpeg_std_error fills in every handler.
    cinfo.err = jpeg_std_error(&jerr);
    jerr.error_exit = libjpegError;
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    // With a null buffer and zero length, libjpeg allocates the memory and enlarges it as needed.
    // The final pointer and length are valid after jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, &buffer, &length);

    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space and overwrite the other parameters, so this comes
    // after the colour space and before the settings below.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, settings.quality, TRUE);
    // Keeps the standard Huffman tables. A stream written without DHT depends on this, because its
    // decoder can only assume those tables.
    cinfo.optimize_coding = FALSE;
    cinfo.dct_method = JDCT_ISLOW;
    // Luma at 2 x 2 against chroma at 1 x 1 makes an interleaved MCU cover 16 x 16 pixels.
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    cinfo.restart_interval = static_cast<unsigned int>(settings.restartMcus);
    // A nonzero row count takes precedence over restart_interval: libjpeg derives the interval
    // from the MCUs per row, so one row of an interleaved 640-pixel-wide image gives 40.
    cinfo.restart_in_rows = settings.restartRows;
    // One scan per component, each with the full coefficient range 0 to 63 and no successive
    // approximation, so the stream remains sequential. libjpeg keeps only a pointer to this array,
    // which must last until compression ends.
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
        // Slots that hold no table are null and have to be skipped.
        for (int i = 0; i < NUM_QUANT_TBLS; ++i)
            if (cinfo.quant_tbl_ptrs[i] != nullptr)
                cinfo.quant_tbl_ptrs[i]->sent_table = FALSE;
        // FALSE leaves the sent_table flags as they were just set; TRUE would mark all tables
        // unsent and bring the DHT segments back.
        jpeg_start_compress(&cinfo, FALSE);
    }
    const size_t stride = static_cast<size_t>(image.width) * 3;
    // jpeg_write_scanlines advances next_scanline itself, which is what ends this loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&image.rgb[cinfo.next_scanline * stride]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The buffer belongs to the caller, so it outlives jpeg_destroy_compress and is released with
    // free once copied.
    Bytes out(buffer, buffer + length);
    std::free(buffer);
    return out;
}

namespace {

// libjpeg's errors while transcoding return to the caller.
struct TranscodeError {
    // Must stay the first member: transcodeError receives a pointer to the manager and casts it to
    // the whole struct to reach the jump buffer.
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

// Jumps back to the setjmp in transcodeTables, which must still be running.
[[noreturn]] void transcodeError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<TranscodeError*>(info->err)->back, 1);
}

} // namespace

// Works on quantised coefficients, so no inverse transform or requantisation takes place and the
// decoded picture stays the same. An empty tablesFrom means that no tables are borrowed; otherwise
// fromSlot picks one DC and one AC table.
Bytes transcodeTables(const Bytes& jpeg, bool optimize, const Bytes& tablesFrom, int fromSlot,
                      bool separateScans)
{
    jpeg_decompress_struct in, tables;
    jpeg_compress_struct out;
    TranscodeError error;
    in.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = transcodeError;
    // All three libjpeg objects share one manager, so an error in any of them reaches the same
    // jump.
    tables.err = &error.manager;
    out.err = &error.manager;
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    jpeg_create_decompress(&in);
    jpeg_create_decompress(&tables);
    jpeg_create_compress(&out);
    Bytes result;
    // The direct call returns 0 and enters the block. A libjpeg error returns here again with 1
    // and goes on to the cleanup; result is assigned last in the block, so it is then still empty.
    if (setjmp(error.back) == 0) {
        jpeg_mem_src(&in, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&in, TRUE);
        jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&in);
        jpeg_copy_critical_parameters(&in, &out);
        // Copying the critical parameters resets the rest to defaults, so these two follow it.
        // Without the second, the source's restart markers would be lost.
        out.optimize_coding = optimize ? TRUE : FALSE;
        out.restart_interval = in.restart_interval;
        // Only the header of tablesFrom is read, so the tables are those defined before its first
        // scan. With optimize set, libjpeg computes its own tables and replaces the copied ones.
        if (!tablesFrom.empty()) {
            jpeg_mem_src(&tables, tablesFrom.data(), static_cast<unsigned long>(tablesFrom.size()));
            jpeg_read_header(&tables, TRUE);
            *out.dc_huff_tbl_ptrs[fromSlot] = *tables.dc_huff_tbl_ptrs[fromSlot];
            *out.ac_huff_tbl_ptrs[fromSlot] = *tables.ac_huff_tbl_ptrs[fromSlot];
        }
        // Declared outside the condition because out.scan_info points at it until
        // jpeg_finish_compress returns.
        jpeg_scan_info scans[MAX_COMPONENTS];
        // An MCU of a single-component scan is one block, so the unchanged restart interval then
        // covers a smaller part of the picture.
        if (separateScans) {
            for (int c = 0; c < out.num_components; ++c)
                scans[c] = jpeg_scan_info{1, {c, 0, 0, 0}, 0, 63, 0, 0};
            out.scan_info = scans;
            out.num_scans = out.num_components;
        }
        jpeg_mem_dest(&out, &buffer, &length);
        jpeg_write_coefficients(&out, coefficients);
        jpeg_finish_compress(&out);
        // The coefficient arrays belong to `in` and are read while the output is being finished,
        // so the source may be finished only after that.
        jpeg_finish_decompress(&in);
        result.assign(buffer, buffer + length);
    }
    jpeg_destroy_compress(&out);
    jpeg_destroy_decompress(&tables);
    jpeg_destroy_decompress(&in);
    std::free(buffer);
    return result;
}

namespace {

// A scratch directory for one program run, removed afterwards.
struct Scratch {
    // Stays empty if the directory could not be created; runEncoder checks this before it uses
    // path.
    std::string dir;
    Scratch()
    {
        char name[] = "/tmp/kvjpeg-fixture-XXXXXX";
        // mkdtemp replaces the X characters in place, hence a writable array rather than a pointer
        // to a literal.
        if (mkdtemp(name) != nullptr)
            dir = name;
    }
    ~Scratch()
    {
        if (!dir.empty())
            std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string path(const char* name) const { return dir + "/" + name; }
};

bool writeFile(const std::string& path, const std::string& head, const Bytes& body)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
                    std::fwrite(body.data(), 1, body.size(), f) == body.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts too, since buffered data may fail to reach the disk only at that point.
    return std::fclose(f) == 0 && ok;
}

// Runs `command` with the image as input.ppm in a scratch directory and
// returns the output.jpg it writes.
Bytes runEncoder(const Image& image, const std::string& command)
{
    Scratch scratch;
    if (scratch.dir.empty())
        return {};
    // Binary PPM with a maximum of 255 stores one byte per channel, so image.rgb can follow the
    // header unchanged.
    const std::string head =
        "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    if (!writeFile(scratch.path("input.ppm"), head, image.rgb))
        return {};
    // Changing into the directory lets commands use bare file names. A program that is not
    // installed makes the shell return a nonzero status, which ends as an empty result.
    const std::string line = "cd '" + scratch.dir + "' && " + command + " >/dev/null 2>&1";
    if (std::system(line.c_str()) != 0)
        return {};
    // The file is read into the return value before the destructor of scratch removes the
    // directory.
    return readWholeFile(scratch.path("output.jpg"));
}

} // namespace

// -optimize gives each image its own Huffman tables. The suffix b makes cjpeg count the restart
// interval in MCUs; without it the number would mean MCU rows.
Bytes cjpegOptimized(const Image& image, int quality, int restartMcus)
{
    std::string command =
        "cjpeg -optimize -baseline -quality " + std::to_string(quality) + " -sample 2x2,1x1,1x1";
    if (restartMcus > 0)
        command += " -restart " + std::to_string(restartMcus) + "b";
    return runEncoder(image, command + " -outfile output.jpg input.ppm");
}

// yuvj420p selects full-range 4:2:0 samples, as JPEG uses. A qscale of zero or less leaves the
// quality to ffmpeg's default.
Bytes ffmpegMjpeg(const Image& image, int qscale)
{
    std::string command = "ffmpeg -nostdin -loglevel error -y -i input.ppm -pix_fmt yuvj420p -c:v mjpeg";
    if (qscale > 0)
        command += " -q:v " + std::to_string(qscale);
    return runEncoder(image, command + " -frames:v 1 -f image2 output.jpg");
}

// Built once, on the first call, as running the encoders is slow. A failed encoder still leaves
// its entry in the list, with an empty jpeg, so callers must check for that.
const std::vector<NamedFrame>& ownTableFrames()
{
    static const std::vector<NamedFrame> frames = [] {
        const int sizes[][2] = {{640, 480}, {352, 288}, {320, 240}, {321, 241}};
        const Pattern patterns[] = {Pattern::photo, Pattern::edges, Pattern::noise, Pattern::gradient};
        std::vector<NamedFrame> made;
        int n = 0;
        for (const auto& size : sizes) {
            for (int encoding = 0; encoding < 4; ++encoding, ++n) {
                // Each size has four encodings, so n % 4 equals encoding: photo goes with cjpeg at
                // 75, edges with cjpeg at 90, noise with ffmpeg's default and gradient with ffmpeg
                // at 2.
                const Pattern pattern = patterns[n % 4];
                const Image image = makeImage(pattern, size[0], size[1], static_cast<uint32_t>(n + 1));
                std::string name = std::string(patternName(pattern)) + "_" + std::to_string(size[0]) +
                                   "x" + std::to_string(size[1]);
                Bytes jpeg;
                switch (encoding) {
                case 0:
                    jpeg = cjpegOptimized(image, 75);
                    name += "_cjpeg_q75";
                    break;
                case 1:
                    jpeg = cjpegOptimized(image, 90, 3);
                    name += "_cjpeg_q90_rst3";
                    break;
                case 2:
                    jpeg = ffmpegMjpeg(image);
                    name += "_ffmpeg";
                    break;
                default:
                    jpeg = ffmpegMjpeg(image, 2);
                    name += "_ffmpeg_q2";
                    break;
                }
                made.push_back({name, size[0], size[1], jpeg});
            }
        }
        return made;
    }();
    return frames;
}

// Returns false for a stream that TurboJPEG cannot decode or that is not 4:2:0, and leaves out
// unchanged in that case.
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
        ok = tjDecompressToYUVPlanes(handle, data, size, pointers, width, strides, height,
                                     TJFLAG_ACCURATEDCT) == 0;
        if (ok) {
            out.width = width;
            out.height = height;
            // Chroma sizes round up. For 17 x 9, TurboJPEG's luma plane is 18 x 10 and is cut to
            // 17 x 9, while both chroma planes are 9 x 5 and need no cut.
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

// Expects Y, Cb and Cr back to back without row padding. A 17 x 9 frame takes 153 + 45 + 45 = 243
// bytes, all of which must be readable.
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

// The frame area lies between two guard zones, all set to one value, so a stray write shows up
// only if it stores a different value.
GuardedOutput::GuardedOutput() : bytes(guard + frameBufferSize + guard, fill) {}

bool GuardedOutput::guardsIntact() const
{
    // One index checks both zones: the bytes before the frame area and those after it.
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

// Lists markers up to and including the first SOS. Nothing after it is walked, since entropy-coded
// data has no segment lengths to follow.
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
        // An FF before another FF is a fill byte; moving on by one makes the recorded offset that
        // of the last FF, directly before the code.
        if (code == 0xFF) {
            ++p;
            continue;
        }
        // These codes have no length field. The mask accepts the eight restart markers D0 to D7:
        // D5 & F8 is D0.
        const bool bare = code == 0xD8 || code == 0xD9 || (code & 0xF8) == 0xD0 || code == 0;
        size_t length = 0;
        if (!bare && p + 3 < jpeg.size())
            length = (static_cast<size_t>(jpeg[p + 2]) << 8) | jpeg[p + 3];
        segments.push_back({code, p, length});
        if (code == 0xDA)
            break;
        // The stored length counts its own two bytes but not the marker. A segment at offset 2
        // with length 67 is therefore followed by offset 71.
        p += 2 + length;
    }
    return segments;
}

size_t segmentOffset(const Bytes& jpeg, int code)
{
    for (const Segment& s : listSegments(jpeg))
        if (s.code == code)
            return s.offset;
    // Marks the test as failed but does not stop it, so the caller carries on with offset 0.
    ADD_FAILURE() << "no marker 0x" << std::hex << code;
    return 0;
}

// Writes the lowest `length` bits of the value, highest first. Up to seven bits wait in
// accumulator between calls, so codes may cross byte boundaries.
void BitWriter::put(uint32_t bits, int length)
{
    for (int i = length - 1; i >= 0; --i) {
        accumulator = (accumulator << 1) | ((bits >> i) & 1);
        if (++count == 8) {
            bytes.push_back(static_cast<uint8_t>(accumulator));
            // JPEG requires a zero byte after each FF in entropy-coded data, otherwise a decoder
            // would take it for the start of a marker.
            if (static_cast<uint8_t>(accumulator) == 0xFF)
                bytes.push_back(0x00);
            accumulator = 0;
            count = 0;
        }
    }
}

// Characters other than 0 and 1 are skipped, so codes can be set apart for reading: "1010 01"
// writes six bits.
void BitWriter::putString(const char* bits)
{
    for (const char* c = bits; *c; ++c)
        if (*c == '0' || *c == '1')
            put(*c == '1' ? 1u : 0u, 1);
}

// Fills the last byte with ones, as JPEG prescribes: a remaining 101 becomes BF. Going through put
// keeps the byte stuffing, and nothing is added when the bits already end on a byte boundary.
Bytes BitWriter::finish()
{
    while (count != 0)
        put(1, 1);
    return bytes;
}

int32_t highestVectorLevel()
{
    // The compiler's checks include the system's saving of the registers.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"))
        return 3;
    // Level 1 is the fallback and is returned without a check of its own.
    return __builtin_cpu_supports("avx2") ? 2 : 1;
}

std::unique_ptr<JpegDecoder> makeDecoder(int fast, int vectorLevel, uint8_t* frameBuffer)
{
    auto d = std::make_unique<JpegDecoder>();
    initDecoder(*d, selectDecoderKernels(fast, vectorLevel), frameBuffer);
    return d;
}

// Points the decoder at output for this call and leaves it so afterwards, which lets one decoder
// serve several buffers. decodedSize is written only after a successful decode and may be null.
DecodeOutcome decodeInto(JpegDecoder& d, const Bytes& jpeg, uint8_t* output, int32_t* decodedSize,
                         PlanarImage* image)
{
    d.frameBuffer = output;
    const DecodeOutcome outcome = decodeFrame(d, jpeg.data(), static_cast<uint32_t>(jpeg.size()), image);
    if (decodedSize != nullptr && outcome == DecodeOutcome::decoded)
        *decodedSize = d.state.decodedSize;
    return outcome;
}

// Restart, table and scan settings appear only when they are in use. A 640 x 480 photo at quality
// 50 with restartMcus 1, no Huffman tables and separate scans is called
// photo_640x480_q50_rst1_nodht_3scans.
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
    // The last three sizes are not multiples of 16 in either direction, so their right and bottom
    // MCUs are only partly covered by the picture.
    const int sizes[][2] = {{640, 480}, {352, 288}, {320, 240}, {176, 144},
                            {318, 238}, {100, 50},  {17, 9}};
    const Pattern patterns[] = {Pattern::photo, Pattern::gradient, Pattern::noise, Pattern::edges,
                                Pattern::flat};
    const int qualities[] = {30, 50, 75, 90, 100};
    std::vector<OracleCase> cases;
    int n = 0;
    for (const auto& size : sizes) {
        for (Pattern pattern : patterns) {
            for (int variant = 0; variant < 4; ++variant, ++n) {
                OracleCase c{pattern, size[0], size[1], {}};
                // Adding variant makes the index move by two within a group: n = 0 to 3 gives
                // qualities 30, 75, 100 and 50.
                c.settings.quality = qualities[(n + variant) % 5];
                // n / 3 shifts the cycle by one after every three cases, giving 0, 1, 2, then 1,
                // 2, 0, then 2, 0, 1.
                switch ((n + n / 3) % 3) {
                case 1:
                    c.settings.restartMcus = 1;
                    break;
                case 2:
                    c.settings.restartRows = 1;
                    break;
                default:
                    break;
                }
                // The two bits of variant cover all four combinations: the low bit drops the
                // Huffman tables and the high bit separates the scans.
                c.settings.huffmanTables = variant % 2 == 0;
                c.settings.separateScans = variant / 2 == 1;
                cases.push_back(c);
            }
        }
    }
    return cases;
}

// The seed depends on the size alone, 640 x 480 giving 20320, so cases of equal pattern and size
// share one picture and differ only in how it is encoded.
Image oracleImage(const OracleCase& c)
{
    return makeImage(c.pattern, c.width, c.height, static_cast<uint32_t>(c.width * 31 + c.height));
}
