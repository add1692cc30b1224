// kvdec: decodes a JPEG ('JPG ') or raw YUY2 frame through the codec's entry
// point, exactly as a Video for Windows host would (load, open, query, begin,
// decompress, end, close, free), and writes the result as a BMP file.
//
//   kvdec [--bits 16|24|32] [--top-down] [--path fast|reference]
//         [--yuy2 WIDTHxHEIGHT] input output.bmp
#include <dlfcn.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform.h"

namespace {
// The library's one entry point: instance id, driver handle, message, and two parameters whose
// meaning depends on the message. An id of 0 goes with the messages sent outside an open instance.
typedef LRESULT (*EntryPoint)(DWORD_PTR, HDRVR, UINT, LPARAM, LPARAM);

// A yuy2Width of 0 means a JPEG input, and a null library means the one beside the program.
struct Options {
    int bits = 24;
    bool topDown = false;
    int path = -1; // the processor's own answer
    int yuy2Width = 0, yuy2Height = 0;
    const char* input = nullptr;
    const char* output = nullptr;
    const char* library = nullptr;
};

int usage()
{
    std::fprintf(stderr, "usage: kvdec [--bits 16|24|32] [--top-down] [--path fast|reference]\n"
                         "             [--yuy2 WxH] [--library libkv5820.so] input output.bmp\n");
    return 2;
}

// Appends to bytes in pieces of up to 64 KiB, so the size need not be known beforehand; an empty
// file gives true and no bytes.
bool readFile(const char* path, std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return true;
}

// Low byte first, as BMP wants whatever the machine's own byte order: 0x1234 is stored as 34 12.
void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A BMP file around the bitmap exactly as the codec wrote it.
bool writeBmp(const char* path, const BITMAPINFOHEADER& header, const std::vector<uint8_t>& bits)
{
    // The two headers take 14 and 40 bytes, so the pixels start at byte 54; a 640 x 480 frame at
    // 24 bits makes a file of 54 + 921600 = 921654 bytes.
    std::vector<uint8_t> file;
    file.push_back('B');
    file.push_back('M');
    put32(file, uint32_t(14 + 40 + bits.size()));
    put32(file, 0);
    put32(file, 14 + 40);
    put32(file, 40);
    put32(file, uint32_t(header.biWidth));
    // A top-down bitmap has a negative height, and the cast keeps its two's complement bits: -480
    // is stored as 0xFFFFFE20, which a reader takes as -480 again.
    put32(file, uint32_t(header.biHeight));
    put16(file, 1);
    put16(file, header.biBitCount);
    put32(file, BI_RGB);
    put32(file, uint32_t(bits.size()));
    put32(file, 2835);
    put32(file, 2835);
    put32(file, 0);
    put32(file, 0);
    file.insert(file.end(), bits.begin(), bits.end());
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // fclose comes first in the test so that it runs even after a short write, and its own result
    // counts because buffered bytes may fail only then.
    return std::fclose(f) == 0 && ok;
}

std::string defaultLibrary(const char* argv0)
{
    std::string self = argv0;
    // "/opt/kv/kvdec" gives "/opt/kv/libkv5820.so"; a bare "kvdec", with no slash, gives
    // "./libkv5820.so", in the current folder.
    size_t slash = self.rfind('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/libkv5820.so";
}
} // namespace

int main(int argc, char** argv)
{
    Options options;
    std::vector<const char*> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An option that takes a value but stands last fails its i + 1 < argc test, falls through
        // to the test for a leading dash and ends in the usage text.
        if (arg == "--bits" && i + 1 < argc)
            options.bits = std::atoi(argv[++i]);
        else if (arg == "--top-down")
            options.topDown = true;
        else if (arg == "--path" && i + 1 < argc) {
            std::string path = argv[++i];
            if (path != "fast" && path != "reference")
                return usage();
            options.path = path == "fast" ? 1 : 0;
        } else if (arg == "--yuy2" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &options.yuy2Width, &options.yuy2Height) != 2)
                return usage();
        } else if (arg == "--library" && i + 1 < argc)
            options.library = argv[++i];
        else if (!arg.empty() && arg[0] == '-')
            return usage();
        else
            positional.push_back(argv[i]);
    }
    if (positional.size() != 2 || (options.bits != 16 && options.bits != 24 && options.bits != 32))
        return usage();
    options.input = positional[0];
    options.output = positional[1];

    std::vector<uint8_t> frame;
    if (!readFile(options.input, frame)) {
        std::fprintf(stderr, "kvdec: cannot read %s\n", options.input);
        return 1;
    }
    BITMAPINFOHEADER in{};
    in.biSize = 40;
    in.biPlanes = 1;
    in.biBitCount = 16;
    in.biSizeImage = DWORD(frame.size());
    if (options.yuy2Width) {
        in.biWidth = options.yuy2Width;
        in.biHeight = options.yuy2Height;
        in.biCompression = mmioFOURCC('Y', 'U', 'Y', '2');
    } else {
        // The frame size comes from the stream's own header.
        tjhandle tj = tjInitDecompress();
        int w = 0, h = 0, subsampling = 0, colourspace = 0;
        int parsed = tjDecompressHeader3(tj, frame.data(), (unsigned long)frame.size(), &w, &h,
                                         &subsampling, &colourspace);
        // Destroyed before the result is looked at, so both outcomes release the decompressor.
        tjDestroy(tj);
        if (parsed != 0) {
            std::fprintf(stderr, "kvdec: %s is not a JPEG stream\n", options.input);
            return 1;
        }
        in.biWidth = w;
        in.biHeight = h;
        in.biCompression = mmioFOURCC('J', 'P', 'G', ' ');
    }

    std::string library = options.library ? options.library : defaultLibrary(argv[0]);
    // RTLD_NOW resolves functions at load time, so an unresolved one is reported here and not in
    // the middle of a decode.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "kvdec: cannot load %s: %s\n", library.c_str(), dlerror());
        return 1;
    }
    auto entry = reinterpret_cast<EntryPoint>(dlsym(handle, "DriverProc"));
    auto reportMmx = reinterpret_cast<void (*)(int)>(dlsym(handle, "hostReportMmx"));
    if (!entry) {
        std::fprintf(stderr, "kvdec: %s exports no DriverProc\n", library.c_str());
        return 1;
    }
    // An optional export, told the path before the driver gets its first message: 1 is fast, 0
    // reference, -1 no choice.
    if (reportMmx)
        reportMmx(options.path);

    // Stays 1 until the BMP is written, since the failures below fall through to the closing
    // messages instead of returning.
    int status = 1;
    entry(0, nullptr, DRV_LOAD, 0, 0);
    entry(0, nullptr, DRV_ENABLE, 0, 0);
    ICOPEN open{};
    open.dwSize = sizeof open;
    open.fccType = ICTYPE_VIDEO;
    open.fccHandler = mmioFOURCC('K', 'P', '2', '2');
    open.dwFlags = ICMODE_DECOMPRESS;
    auto id = DWORD_PTR(entry(0, nullptr, DRV_OPEN, 0, LPARAM(&open)));
    if (id) {
        BITMAPINFOHEADER out = in;
        out.biCompression = BI_RGB;
        out.biBitCount = WORD(options.bits);
        out.biHeight = options.topDown ? -in.biHeight : in.biHeight;
        out.biSizeImage = 0;
        LRESULT r = entry(id, nullptr, ICM_DECOMPRESS_QUERY, LPARAM(&in), LPARAM(&out));
        if (r == ICERR_OK)
            r = entry(id, nullptr, ICM_DECOMPRESS_BEGIN, LPARAM(&in), LPARAM(&out));
        // The buffer depends on the codec having stored the image size in out during query or
        // begin, as it was set to 0 above.
        std::vector<uint8_t> bits(out.biSizeImage);
        if (r == ICERR_OK) {
            ICDECOMPRESS record{0, &in, frame.data(), &out, bits.data(), 0};
            r = entry(id, nullptr, ICM_DECOMPRESS, LPARAM(&record), sizeof record);
            // Sent after a failed decompress as well, to pair with the begin that succeeded; r
            // keeps the decompress result for the test below.
            entry(id, nullptr, ICM_DECOMPRESS_END, 0, 0);
        }
        if (r != ICERR_OK) {
            std::fprintf(stderr, "kvdec: the codec refused the frame (%ld)\n", long(r));
        } else if (!writeBmp(options.output, out, bits)) {
            std::fprintf(stderr, "kvdec: cannot write %s\n", options.output);
        } else {
            // Starts at 0, so that is what gets printed if the codec leaves it alone.
            DWORD frames = 0;
            entry(id, nullptr, ICM_GET, LPARAM(&frames), 0);
            std::printf("%s: %ld x %ld %s frame -> %s (%d-bit%s, %s path), %u JPEG frame(s) decoded\n",
                        options.input, long(in.biWidth), long(in.biHeight),
                        options.yuy2Width ? "YUY2" : "JPEG", options.output, options.bits,
                        options.topDown ? ", top-down" : "",
                        options.path == 1 ? "fast" : options.path == 0 ? "reference" : "processor's",
                        unsigned(frames));
            status = 0;
        }
        entry(id, nullptr, DRV_CLOSE, 0, 0);
    } else {
        std::fprintf(stderr, "kvdec: the codec refused to open (%ld)\n", long(open.dwError));
    }
    entry(0, nullptr, DRV_DISABLE, 0, 0);
    entry(0, nullptr, DRV_FREE, 0, 0);
    // Last, because entry points into the library and cannot be called once it is unloaded.
    dlclose(handle);
    return status;
}
