/*
 * Puts the codec's refusal of a format into one sentence for the user. The cause is worked out
 * from the header fields; the result code is named in parentheses and settles the cause in just
 * one case, an output refusal with equal sizes. explainUndecodable takes no result: it looks for
 * what a query lets through, and an empty string from it means no objection. Nothing is kept
 * between calls.
 */
#include "client/format_refusal.h"

#include <cstdlib>

#include "client/formats.h"

namespace kv::tools {
namespace {
// The height keeps its sign, so a top-down 640 by 480 frame reads 640x-480.
std::string sizeText(const BITMAPINFOHEADER& h)
{
    return std::to_string(h.biWidth) + "x" + std::to_string(h.biHeight);
}
} // namespace

std::string resultName(LRESULT result)
{
    switch (result) {
    case ICERR_OK:
        return "ICERR_OK";
    case ICERR_UNSUPPORTED:
        return "ICERR_UNSUPPORTED";
    case ICERR_BADFORMAT:
        return "ICERR_BADFORMAT";
    case ICERR_MEMORY:
        return "ICERR_MEMORY";
    case ICERR_BADPARAM:
        return "ICERR_BADPARAM";
    case ICERR_ERROR:
        return "ICERR_ERROR";
    default:
        return std::to_string(long(result));
    }
}

std::string explainInputRefusal(const BITMAPINFOHEADER& source, LRESULT result)
{
    // BI_RGB is zero, which tagText would turn into four question marks, so it gets words of its
    // own.
    std::string tag = source.biCompression == BI_RGB
                          ? "uncompressed RGB"
                          : "stream tag '" + tagText(source.biCompression) + "'";
    bool known = isAcceptedTag(source.biCompression);
    // A tag it does not take is all that matters; of one it takes, every
    // fault at once.
    std::string why = "the codec refuses " + tag + " " + sizeText(source) +
                      (known ? " with " + std::to_string(source.biBitCount) + " bits" : "") + " (" +
                      resultName(result) + "): ";
    if (!known)
        return why +
               "it decodes the stream tags 'JPG ' and 'XJPG' (JPEG frames) and 'YUY2' (packed 4:2:2)";
    // A 24-bit stream with a 44-byte header collects both faults, joined by a semicolon; with
    // neither, a general phrase is returned.
    std::string faults;
    if (source.biBitCount != 16 && source.biBitCount != 12)
        faults = "the stream's bit count must be 16 or 12, not " + std::to_string(source.biBitCount);
    if (source.biSize != 40)
        faults += std::string(faults.empty() ? "" : "; ") + "the format header must be 40 bytes";
    return why + (faults.empty() ? "the input format is not one it takes" : faults);
}

std::string explainOutputRefusal(const BITMAPINFOHEADER& source, const BITMAPINFOHEADER& destination,
                                 LRESULT result)
{
    std::string why = "the codec refuses to decode '" + tagText(source.biCompression) + "' " +
                      sizeText(source) + " into " + std::to_string(destination.biBitCount) + "-bit '" +
                      (destination.biCompression ? tagText(destination.biCompression) : "RGB") + "' " +
                      sizeText(destination) + " (" + resultName(result) + "): ";
    // This comes before the size test, which compares heights without their sign and would let
    // -480 pass as equal to 480.
    if (source.biHeight < 0)
        return why + "a stream with a negative height (top-down) has no output size it matches";
    if (source.biWidth != destination.biWidth ||
        std::abs(source.biHeight) != std::abs(destination.biHeight))
        return why + "it does not stretch or shrink";
    // The result code is consulted only once both sizes agree.
    if (result == ICERR_BADPARAM)
        return why + "it decodes whole frames into whole bitmaps only";
    return why + "it does not write that output format";
}

std::string explainUndecodable(const BITMAPINFOHEADER& source)
{
    DWORD tag = source.biCompression;
    if (tag != jpegTag && tag != xjpegTag && tag != yuy2Tag)
        return "the codec accepts stream tag '" + tagText(tag) +
               "' but has no conversion for it: no frame would be decoded";
    // YUY2 is exempt, since the limit is the JPEG decoder's buffer: a 720x576 YUY2 stream goes on
    // to the tests below.
    if (tag != yuy2Tag && exceedsFrameBuffer(source.biWidth, source.biHeight))
        return "the codec refuses JPEG frames of " + sizeText(source) +
               ": its frame buffer holds at most " + std::to_string(maxJpegWidth) + "x" +
               std::to_string(maxJpegHeight);
    // A height of -480 passes as a top-down picture; a width of -640 does not.
    if (source.biWidth <= 0 || source.biHeight == 0)
        return "the stream's frame size " + sizeText(source) + " is empty";
    // Far beyond any capture size; keeps the destination bitmap's size sane.
    if (source.biWidth > 16384 || std::abs(source.biHeight) > 16384)
        return "the stream's frame size " + sizeText(source) +
               " is larger than kvdec takes (16384x16384)";
    return "";
}

} // namespace kv::tools
