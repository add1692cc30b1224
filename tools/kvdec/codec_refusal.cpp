/*
 * Turns a refusal into a sentence for the user, naming such things as the stream's tag, size and
 * the codec's result code. explainInputRefusal and explainOutputRefusal work backwards from a
 * refused request, testing likely causes in turn and returning at the first that fits, so the
 * order of their tests decides the wording. explainUndecodable instead looks ahead: it catches
 * formats that the codec accepts when asked but would not decode, and an empty string from it
 * means go on.
 */
#include "codec_refusal.h"

#include <cstdlib>

#include "input.h"

namespace {
constexpr DWORD jpegTag = mmioFOURCC('J', 'P', 'G', ' ');
constexpr DWORD xjpegTag = mmioFOURCC('X', 'J', 'P', 'G');
constexpr DWORD yuy2Tag = mmioFOURCC('Y', 'U', 'Y', '2');
// Wider than what can be decoded: of these eight, only jpegTag, xjpegTag and yuy2Tag can get past
// explainUndecodable.
const DWORD acceptedTags[] = {
    mmioFOURCC('K', 'P', '2', '2'), mmioFOURCC('K', 'P', '2', '0'), mmioFOURCC('K', 'U', '2', '2'),
    mmioFOURCC('K', 'Y', 'U', 'V'), jpegTag, xjpegTag, yuy2Tag, mmioFOURCC('K', 'U', '2', '0'),
};

std::string sizeText(const BITMAPINFOHEADER& h)
{
    return std::to_string(h.biWidth) + "x" + std::to_string(h.biHeight);
}
} // namespace

// Declared with the input; here so that the codec's words need no demuxer.
std::string tagText(uint32_t tag)
{
    // The lowest byte is the first letter, so 0x32595559 reads as 'YUY2'. Bytes outside printable
    // ASCII become '?', which keeps control characters from a damaged header out of the messages.
    std::string text;
    for (int i = 0; i < 4; ++i) {
        char c = char((tag >> (8 * i)) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

std::string resultName(LRESULT result)
{
    switch (result) {
    case ICERR_OK: return "ICERR_OK";
    case ICERR_UNSUPPORTED: return "ICERR_UNSUPPORTED";
    case ICERR_BADFORMAT: return "ICERR_BADFORMAT";
    case ICERR_MEMORY: return "ICERR_MEMORY";
    case ICERR_BADPARAM: return "ICERR_BADPARAM";
    case ICERR_ERROR: return "ICERR_ERROR";
    default: return std::to_string(long(result));
    }
}

std::string explainInputRefusal(const BITMAPINFOHEADER& source, LRESULT result)
{
    std::string tag = source.biCompression == BI_RGB ? "uncompressed RGB"
                                                     : "stream tag '" + tagText(source.biCompression) + "'";
    std::string why = "the codec refuses " + tag + " " +
                      sizeText(source) + " with " + std::to_string(source.biBitCount) +
                      " bits (" + resultName(result) + "): ";
    bool known = false;
    for (DWORD tag : acceptedTags)
        known = known || tag == source.biCompression;
    if (!known)
        return why + "it takes the tags 'JPG ', 'XJPG' and 'YUY2' only";
    if (source.biBitCount != 16 && source.biBitCount != 12)
        return why + "the stream's bit count must be 16 or 12";
    if (source.biSize != 40)
        return why + "the format header must be 40 bytes";
    return why + "the input format is not one it takes";
}

std::string explainOutputRefusal(const BITMAPINFOHEADER& source,
                                 const BITMAPINFOHEADER& destination, LRESULT result)
{
    std::string why = "the codec refuses to decode '" + tagText(source.biCompression) + "' " +
                      sizeText(source) + " into " + std::to_string(destination.biBitCount) +
                      "-bit '" + (destination.biCompression ? tagText(destination.biCompression) : "RGB") +
                      "' " + sizeText(destination) + " (" + resultName(result) + "): ";
    // Tested before the sizes, because the next test compares heights without their sign and would
    // let a negative source height through. It ignores the sign since a top-down output is no
    // change of size.
    if (source.biHeight < 0)
        return why + "a stream with a negative height (top-down) has no output size it matches";
    if (source.biWidth != destination.biWidth || std::abs(source.biHeight) != std::abs(destination.biHeight))
        return why + "it does not stretch or shrink";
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
    // 640x480 at one and a half bytes a pixel is exactly 460800, so the full size passes. Widening
    // to 64 bits first keeps the product of two large header values from overflowing.
    if (tag != yuy2Tag && (source.biWidth > 640 || source.biHeight > 480 ||
                           int64_t(source.biWidth) * source.biHeight * 3 / 2 > 460800))
        return "the codec refuses JPEG frames of " + sizeText(source) +
               ": its frame buffer holds at most 640x480";
    if (source.biWidth <= 0 || source.biHeight == 0)
        return "the stream's frame size " + sizeText(source) + " is empty";
    // Far beyond any capture size; keeps the destination bitmap's size sane.
    if (source.biWidth > 16384 || std::abs(source.biHeight) > 16384)
        return "the stream's frame size " + sizeText(source) + " is larger than kvdec takes (16384x16384)";
    return "";
}
