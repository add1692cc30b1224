/*
 * Drives a video codec in a shared library through its single driver entry point, each request
 * being a message with two parameters. loadCodec and openCodec come first, then beginDecompression
 * settles the two bitmap formats and sizes the output buffer, and decompressFrame turns one chunk
 * at a time into a bitmap that destinationRows lets a caller walk from the top. The source,
 * destination and flags stay in the Codec, so later calls rely on what the negotiation stored.
 * closeCodec and unloadCodec undo the steps in reverse, and their flags let them run after a
 * partial start.
 */
#include "codec.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "codec_refusal.h"
#include "frame_scan.h"

namespace {
constexpr DWORD yuy2Tag = mmioFOURCC('Y', 'U', 'Y', '2');
constexpr DWORD jpegTag = mmioFOURCC('J', 'P', 'G', ' ');
constexpr DWORD xjpegTag = mmioFOURCC('X', 'J', 'P', 'G');

LRESULT send(Codec& codec, UINT message, LPARAM lParam1, LPARAM lParam2)
{
    return codec.entry(codec.instance, nullptr, message, lParam1, lParam2);
}

// Rows are padded to a multiple of four bytes, as Windows bitmaps need: 5 pixels at 24 bits are 15
// bytes, stored as 16.
uint32_t paddedRowBytes(int32_t width, int bitCount)
{
    return (uint32_t(width) * uint32_t(bitCount) / 8 + 3) & ~3u;
}
} // namespace

std::string defaultLibraryPath(const char* argv0)
{
    // The executable file itself, symlinks followed: an installed tool is a
    // link in /usr/bin to its copy beside the library.
    std::string self;
    char buffer[4096];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink writes no terminating zero, so the returned length bounds the string; a result that
    // fills the buffer may be cut off and falls back to argv0, as a failure does.
    if (length > 0 && size_t(length) < sizeof buffer)
        self.assign(buffer, size_t(length));
    else
        self = argv0;
    size_t slash = self.rfind('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/libkv5820.so";
}

// Asks the dynamic linker which module holds the anchor address and tries the folders relative to
// that module, in the order given. With no match the bare name is returned, which leaves dlopen to
// its own search path.
std::string libraryNear(const void* anchor, const std::vector<std::string>& folders)
{
    Dl_info info{};
    if (dladdr(anchor, &info) && info.dli_fname) {
        std::string self = info.dli_fname;
        size_t slash = self.rfind('/');
        std::string dir = slash == std::string::npos ? std::string(".") : self.substr(0, slash);
        for (const std::string& folder : folders) {
            std::string candidate = dir + "/" + folder + "/libkv5820.so";
            if (access(candidate.c_str(), F_OK) == 0)
                return candidate;
        }
    }
    return "libkv5820.so";
}

// A failure can leave the library handle set, so the caller must still run unloadCodec; `loaded`
// turns true only once DRV_LOAD succeeds, which keeps that cleanup from sending DRV_DISABLE and
// DRV_FREE to a driver that never loaded.
bool loadCodec(CodecLibrary& codec, const std::string& libraryPath, ArithmeticPath path,
               std::string& error)
{
    codec.library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!codec.library) {
        error = std::string("cannot load the codec: ") + dlerror();
        return false;
    }
    codec.entry = reinterpret_cast<DriverEntry>(dlsym(codec.library, "DriverProc"));
    if (!codec.entry) {
        error = libraryPath + " exports no DriverProc";
        return false;
    }
    // The path follows the processor check at open; the host layer lets a
    // host give the check's answer.
    auto reportMmx = reinterpret_cast<void (*)(int)>(dlsym(codec.library, "hostReportMmx"));
    if (path != ArithmeticPath::automatic && !reportMmx) {
        error = libraryPath + " cannot be told which arithmetic path to take";
        return false;
    }
    if (reportMmx)
        reportMmx(path == ArithmeticPath::fast ? 1 : path == ArithmeticPath::reference ? 0 : -1);

    if (codec.entry(0, nullptr, DRV_LOAD, 0, 0) == 0) {
        error = "the codec failed to load";
        return false;
    }
    codec.loaded = true;
    codec.entry(0, nullptr, DRV_ENABLE, 0, 0);
    return true;
}

bool openCodec(Codec& codec, const CodecLibrary& library, std::string& error)
{
    codec.entry = library.entry;
    ICOPEN open{};
    open.dwSize = sizeof open;
    open.fccType = ICTYPE_VIDEO;
    open.fccHandler = mmioFOURCC('K', 'P', '2', '2');
    open.dwFlags = ICMODE_DECOMPRESS;
    codec.instance = DWORD_PTR(codec.entry(0, nullptr, DRV_OPEN, 0, LPARAM(&open)));
    if (!codec.instance) {
        error = "the codec refused to open (" + resultName(LRESULT(open.dwError)) + ")";
        return false;
    }
    return true;
}

InputVerdict askAboutInput(Codec& codec, const BITMAPINFOHEADER& source)
{
    InputVerdict verdict;
    BITMAPINFOHEADER in = source;
    verdict.inputQuery = send(codec, ICM_DECOMPRESS_QUERY, LPARAM(&in), 0);
    // The stream header carries no colour table, so 40 bytes hold the proposal.
    LRESULT needed = send(codec, ICM_DECOMPRESS_GET_FORMAT, LPARAM(&in), 0);
    // Asked without a buffer, the codec answers with the size it would write. Only a format of
    // exactly 40 bytes may go into verdict.proposed, as a larger one would overrun it; any other
    // size becomes ICERR_BADFORMAT, and a negative answer is passed on as the error it is.
    if (needed == LRESULT(sizeof verdict.proposed))
        verdict.proposal = send(codec, ICM_DECOMPRESS_GET_FORMAT, LPARAM(&in), LPARAM(&verdict.proposed));
    else
        verdict.proposal = needed < 0 ? needed : ICERR_BADFORMAT;
    return verdict;
}

bool beginDecompression(Codec& codec, const BITMAPINFOHEADER& source, OutputFormat format,
                        std::string& error, bool topDown)
{
    codec.source = source;
    // YUY2 output is a process-wide switch; every other format wants it off.
    send(codec, ICM_SET, format == OutputFormat::yuy2 ? LPARAM(yuy2Tag) : 0, 0);
    InputVerdict verdict = askAboutInput(codec, codec.source);
    if (verdict.inputQuery != ICERR_OK) {
        error = explainInputRefusal(codec.source, verdict.inputQuery);
        return false;
    }
    std::string undecodable = explainUndecodable(codec.source);
    if (!undecodable.empty()) {
        error = undecodable;
        return false;
    }
    // Start from the codec's own proposal and ask for the chosen format.
    BITMAPINFOHEADER& out = codec.destination;
    out = verdict.proposal == ICERR_OK ? verdict.proposed : codec.source;
    out.biSize = 40;
    out.biWidth = codec.source.biWidth;
    out.biHeight = std::abs(codec.source.biHeight);
    out.biPlanes = 1;
    out.biClrUsed = 0;
    out.biClrImportant = 0;
    switch (format) {
    case OutputFormat::rgb24: out.biCompression = BI_RGB; out.biBitCount = 24; break;
    case OutputFormat::rgb32: out.biCompression = BI_RGB; out.biBitCount = 32; break;
    case OutputFormat::rgb555: out.biCompression = BI_RGB; out.biBitCount = 16; break;
    case OutputFormat::yuy2: out.biCompression = yuy2Tag; out.biBitCount = 16; break;
    }
    // Worked out while the height is still positive, since the cast would turn a negative one into
    // a huge number. 640x480 at 24 bits gives 1920 * 480 = 921600 bytes; the 16384 limit checked
    // above keeps even 32-bit output at 1073741824, which fits the field.
    out.biSizeImage = paddedRowBytes(out.biWidth, out.biBitCount) * uint32_t(out.biHeight);
    if (topDown)
        out.biHeight = -out.biHeight;
    LRESULT r = send(codec, ICM_DECOMPRESS_QUERY, LPARAM(&codec.source), LPARAM(&out));
    if (r == ICERR_OK)
        r = send(codec, ICM_DECOMPRESS_BEGIN, LPARAM(&codec.source), LPARAM(&out));
    if (r != ICERR_OK) {
        error = explainOutputRefusal(codec.source, out, r);
        return false;
    }
    // Set only after BEGIN succeeds, so closeCodec sends END only for a matching BEGIN.
    codec.begun = true;
    codec.bits.assign(out.biSizeImage, 0);
    return true;
}

size_t destinationStride(const Codec& codec)
{
    return paddedRowBytes(codec.destination.biWidth, codec.destination.biBitCount);
}

bool decompressFrame(Codec& codec, const uint8_t* data, size_t size, bool checkCount,
                     std::string& error, uint8_t* into)
{
    BITMAPINFOHEADER in = codec.source;
    in.biSizeImage = DWORD(size);
    bool jpeg = isJpegStream(in);
    if (!jpeg) {
        // The conversion reads a whole frame: a short one must not reach it.
        size_t needed = size_t(in.biWidth) * size_t(std::abs(in.biHeight)) * 2;
        // At two bytes a pixel, 640x480 needs 614400 bytes. A longer chunk is let through.
        if (size < needed) {
            error = "holds " + std::to_string(size) + " bytes, a " + std::to_string(in.biWidth) + "x" +
                    std::to_string(in.biHeight) + " YUY2 frame needs " + std::to_string(needed);
            return false;
        }
    }
    if (size == 0) {
        error = "is empty";
        return false;
    }
    // The codec can return ICERR_OK for a JPEG frame it did not decode, so its frame counter is
    // compared before and after; YUY2 input skips the check.
    checkCount = checkCount && jpeg;
    uint32_t before = checkCount ? decodedFrameCount(codec) : 0;
    ICDECOMPRESS record{};
    record.lpbiInput = &in;
    record.lpInput = const_cast<uint8_t*>(data);
    record.lpbiOutput = &codec.destination;
    record.lpOutput = into ? into : codec.bits.data();
    LRESULT r = send(codec, ICM_DECOMPRESS, LPARAM(&record), sizeof record);
    if (r != ICERR_OK) {
        error = "did not decode (" + resultName(r) + ")";
        return false;
    }
    if (checkCount && decodedFrameCount(codec) == before) {
        error = "did not decode (damaged, or not a baseline JPEG frame)";
        return false;
    }
    return true;
}

std::string frameRefusal(const Codec& codec, const uint8_t* data, size_t size, const std::string& error)
{
    // A JPEG frame the codec took in but did not decode: its markers say why.
    if (isJpegStream(codec.source) && size > 0)
        return explainRefusedFrame(data, size, codec.source.biWidth, codec.source.biHeight);
    return error;
}

BITMAPINFOHEADER streamFormat(LONG width, LONG height, WORD bitCount, DWORD tag)
{
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bitCount;
    h.biCompression = tag;
    return h;
}

BitmapRows destinationRows(const Codec& codec)
{
    const BITMAPINFOHEADER& out = codec.destination;
    BitmapRows rows;
    size_t stride = paddedRowBytes(out.biWidth, out.biBitCount);
    rows.height = std::abs(out.biHeight);
    rows.pixelBytes = size_t(out.biWidth) * out.biBitCount / 8;
    bool topDown = out.biCompression == yuy2Tag || out.biHeight < 0;
    // A bottom-up bitmap has its top row last in memory: 480 rows of 1920 bytes start at offset
    // 919680 and step by -1920. YUY2 counts as top-down whatever the sign of its height. The
    // zero-height case avoids an offset of minus one row.
    rows.top = codec.bits.data() + (topDown || rows.height == 0 ? 0 : stride * size_t(rows.height - 1));
    rows.step = topDown ? ptrdiff_t(stride) : -ptrdiff_t(stride);
    return rows;
}

bool isJpegStream(const BITMAPINFOHEADER& source)
{
    return source.biCompression == jpegTag || source.biCompression == xjpegTag;
}

uint32_t decodedFrameCount(Codec& codec)
{
    DWORD count = 0;
    send(codec, ICM_GET, LPARAM(&count), 0);
    return count;
}

// END goes out before CLOSE, while the instance still exists to take it. Clearing both fields
// makes a second call do nothing.
void closeCodec(Codec& codec)
{
    if (codec.begun)
        send(codec, ICM_DECOMPRESS_END, 0, 0);
    codec.begun = false;
    if (codec.instance)
        send(codec, DRV_CLOSE, 0, 0);
    codec.instance = 0;
}

// Every instance must be closed first: dlclose may unmap the code that codec.entry points to, and
// that pointer is not reset here.
void unloadCodec(CodecLibrary& codec)
{
    if (codec.loaded) {
        codec.entry(0, nullptr, DRV_DISABLE, 0, 0);
        codec.entry(0, nullptr, DRV_FREE, 0, 0);
    }
    codec.loaded = false;
    if (codec.library)
        dlclose(codec.library);
    codec.library = nullptr;
}
