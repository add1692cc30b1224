/*
 * Drives a video codec by sending driver messages straight to its entry point. openCodec fills in
 * the entry point and instance that the other calls send through; beginDecompression then agrees
 * on a destination format and sizes the pixel buffer, and decompressFrame converts frames into
 * that buffer or the caller's. The headers stored in Codec at begin describe the frames that
 * follow. The arithmetic path and the YUY2 switch belong to the whole process, so they are set and
 * put back under processLock.
 */
#include "client/codec.h"

#include <cstdlib>
#include <utility>

#include "client/format_refusal.h"
#include "client/frame_reason.h"
#include "driver/frame_outcome.h"

namespace kv::tools {
using jpeg::DecodeOutcome;

namespace {
LRESULT send(Codec& codec, UINT message, LPARAM lParam1, LPARAM lParam2)
{
    return codec.entry(codec.instance, nullptr, message, lParam1, lParam2);
}
} // namespace

bool openCodec(Codec& codec, const CodecLibrary& library, std::string& error)
{
    codec.entry = library.entry;
    codec.frameReport = library.frameReport;
    ICOPEN open{};
    open.dwSize = sizeof open;
    open.fccType = ICTYPE_VIDEO;
    open.fccHandler = codecTag;
    open.dwFlags = ICMODE_DECOMPRESS;
    {
        // The choice is the process's and read at open: back to the processor
        // check's answer for whoever opens next.
        std::lock_guard<std::mutex> lock(processLock());
        // If the library has no setPath function, a requested path is passed over without an error
        // and the processor check decides.
        bool steer = library.path != ArithmeticPath::automatic && library.setPath;
        if (steer)
            library.setPath(library.path == ArithmeticPath::fast ? kv5820PathFast : kv5820PathReference);
        // DRV_OPEN goes to the entry point directly because send needs an instance, and this call
        // creates it. Zero means refusal, with the reason read from open.dwError.
        codec.instance = DWORD_PTR(codec.entry(0, nullptr, DRV_OPEN, 0, LPARAM(&open)));
        if (steer)
            library.setPath(kv5820PathAutomatic);
    }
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
    // The codec is asked to write its proposal only when the size is exactly what `proposed`
    // holds; a larger one would run past it. A negative answer is an error code and is kept, and
    // any other size becomes ICERR_BADFORMAT.
    if (needed == LRESULT(sizeof verdict.proposed))
        verdict.proposal =
            send(codec, ICM_DECOMPRESS_GET_FORMAT, LPARAM(&in), LPARAM(&verdict.proposed));
    else
        verdict.proposal = needed < 0 ? needed : ICERR_BADFORMAT;
    return verdict;
}

namespace {
// Under processLock, with the YUY2 switch set for `format`.
bool negotiate(Codec& codec, const BITMAPINFOHEADER& source, OutputFormat format, std::string& error,
               bool topDown)
{
    codec.source = source;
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
    // Without a proposal the source header serves as the base; dimensions, planes, compression and
    // depth are overwritten below either way.
    out = verdict.proposal == ICERR_OK ? verdict.proposed : codec.source;
    out.biSize = 40;
    out.biWidth = codec.source.biWidth;
    out.biHeight = std::abs(codec.source.biHeight);
    out.biPlanes = 1;
    out.biClrUsed = 0;
    out.biClrImportant = 0;
    switch (format) {
    case OutputFormat::rgb24:
        out.biCompression = BI_RGB;
        out.biBitCount = 24;
        break;
    case OutputFormat::rgb32:
        out.biCompression = BI_RGB;
        out.biBitCount = 32;
        break;
    case OutputFormat::rgb555:
        out.biCompression = BI_RGB;
        out.biBitCount = 16;
        break;
    case OutputFormat::yuy2:
        out.biCompression = yuy2Tag;
        out.biBitCount = 16;
        break;
    }
    // Computed while the height is still positive: a negative one converted to size_t would wrap
    // to a huge size. At 58 x 4 in rgb24, 174 pixel bytes pad to 176 a row, so 704 bytes.
    out.biSizeImage = DWORD(bitmapRowBytes(out) * size_t(out.biHeight));
    if (topDown)
        out.biHeight = -out.biHeight;
    LRESULT r = send(codec, ICM_DECOMPRESS_QUERY, LPARAM(&codec.source), LPARAM(&out));
    if (r == ICERR_OK)
        r = send(codec, ICM_DECOMPRESS_BEGIN, LPARAM(&codec.source), LPARAM(&out));
    if (r != ICERR_OK) {
        error = explainOutputRefusal(codec.source, out, r);
        return false;
    }
    // Set only after the codec accepted the begin, so endDecompression sends an end message just
    // for a bracket that was opened. Refilling the buffer on the next line can invalidate rows
    // obtained earlier from destinationRows.
    codec.begun = true;
    codec.bits.assign(out.biSizeImage, 0);
    return true;
}
} // namespace

bool beginDecompression(Codec& codec, const BITMAPINFOHEADER& source, OutputFormat format,
                        std::string& error, bool topDown)
{
    std::lock_guard<std::mutex> lock(processLock());
    // YUY2 output is a process-wide switch; every other format wants it off.
    send(codec, ICM_SET, format == OutputFormat::yuy2 ? LPARAM(yuy2Tag) : 0, 0);
    // The result is held so that the switch goes off again on failure as well as success, before
    // the lock is released.
    bool begun = negotiate(codec, source, format, error, topDown);
    if (format == OutputFormat::yuy2)
        send(codec, ICM_SET, 0, 0);
    return begun;
}

void endDecompression(Codec& codec)
{
    if (codec.begun)
        send(codec, ICM_DECOMPRESS_END, 0, 0);
    codec.begun = false;
}

size_t destinationStride(const Codec& codec) { return bitmapRowBytes(codec.destination); }

BitmapRows destinationRows(const Codec& codec)
{
    // The rows point into codec.bits, so a frame decompressed into a caller's own buffer does not
    // show up here.
    return bitmapRows(codec.destination, codec.bits.data());
}

namespace {
FrameResult refused(std::string reason)
{
    FrameResult result;
    result.reason = std::move(reason);
    return result;
}

// The instance's report of the JPEG frame just sent; false for any other.
bool latestReport(const Codec& codec, KvFrameReport& report)
{
    return isJpegStream(codec.source) && codec.frameReport && codec.frameReport(codec.instance, &report);
}

// A frame that reached the codec and did not decode: the decoder's outcome,
// or `error` for a frame the decoder never took (the frame path refused it
// first), whose words say more.
FrameResult refusedBy(const Codec& codec, std::string error)
{
    KvFrameReport report{};
    if (!latestReport(codec, report) || DecodeOutcome(report.outcome) == DecodeOutcome::decoded ||
        DecodeOutcome(report.outcome) == DecodeOutcome::notTaken)
        return refused(std::move(error));
    FrameResult result;
    result.reason = explainFrameReport(report, codec.source.biWidth, codec.source.biHeight);
    result.lasts = refusalLasts(report);
    return result;
}
} // namespace

FrameResult decompressFrame(Codec& codec, const uint8_t* data, size_t size, bool checkCount,
                            uint8_t* into)
{
    BITMAPINFOHEADER in = codec.source;
    in.biSizeImage = DWORD(size);
    bool jpeg = isJpegStream(in);
    if (!jpeg) {
        // The conversion reads a whole frame: a short one must not reach it.
        size_t needed = size_t(in.biWidth) * size_t(std::abs(in.biHeight)) * 2;
        if (size < needed)
            return refused("holds " + std::to_string(size) + " bytes, a " + std::to_string(in.biWidth) +
                           "x" + std::to_string(in.biHeight) + " YUY2 frame needs " +
                           std::to_string(needed));
    }
    if (size == 0)
        return refused("is empty");
    checkCount = checkCount && jpeg;
    // Read before the frame is sent, since the check afterwards compares the two counts; ICERR_OK
    // alone is not taken as proof that a JPEG frame was decoded.
    uint32_t before = checkCount ? decodedFrameCount(codec) : 0;
    ICDECOMPRESS record{};
    record.lpbiInput = &in;
    record.lpInput = const_cast<uint8_t*>(data);
    record.lpbiOutput = &codec.destination;
    // A caller's buffer needs room for the destination's biSizeImage bytes, as its own size is not
    // passed in.
    record.lpOutput = into ? into : codec.bits.data();
    LRESULT r = send(codec, ICM_DECOMPRESS, LPARAM(&record), sizeof record);
    if (r != ICERR_OK)
        return refusedBy(codec, "did not decode (" + resultName(r) + ")");
    if (checkCount && decodedFrameCount(codec) == before)
        return refusedBy(codec, "did not decode (damaged, or not a baseline JPEG frame)");
    FrameResult result;
    result.decoded = true;
    KvFrameReport report{};
    // A frame that counts as decoded may still be incomplete, so its report is read here too.
    if (latestReport(codec, report))
        result.partial = explainPartialFrame(report);
    return result;
}

uint32_t decodedFrameCount(Codec& codec)
{
    DWORD count = 0;
    send(codec, ICM_GET, LPARAM(&count), 0);
    return count;
}

// Ends an open bracket before closing the instance. Clearing the instance makes a second call send
// nothing, and after a failed open there is no close message either.
void closeCodec(Codec& codec)
{
    endDecompression(codec);
    if (codec.instance)
        send(codec, DRV_CLOSE, 0, 0);
    codec.instance = 0;
}

} // namespace kv::tools
