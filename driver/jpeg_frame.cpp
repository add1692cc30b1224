// The JPEG frame path: each instance decodes with its own decoder and frame
// buffer, guarded against re-entry; a busy decoder drops the frame instead of
// waiting.
#include "jpeg_frame.h"

#include "convert/conversion_kernels.h"

namespace kv::driver {

namespace {
// Notes a frame the path refuses before decoding, unless a frame of the
// instance is inside (that one's outcome stands).
void noteRefused(const CodecInstance* instance)
{
    if (!instance->frameDecoder || instance->decodeBusy.exchange(1) != 0)
        return;
    instance->frameDecoder->outcome = outcomeNumber(jpeg::DecodeOutcome::notTaken);
    instance->decodeBusy.store(0);
}

// Decodes and converts a frame whose source and destination were checked.
int32_t decodeAndConvert(const CodecInstance* instance, const BITMAPINFOHEADER* source,
                         const uint8_t* sourceBits, const convert::CheckedDestination& out)
{
    convert::PlanarImage image;
    const int32_t decoded = decodePlanes(*instance->frameDecoder, sourceBits, source->biSizeImage,
                                         source->biWidth, source->biHeight, image);
    if (decoded != outcomeNumber(jpeg::DecodeOutcome::decoded))
        return decoded;
    convert::convertPlanar(instance->conversions, image, out);
    decodedFrameCount.fetch_add(1);
    return outcomeNumber(jpeg::DecodeOutcome::decoded);
}
} // namespace

LRESULT jpegFrame(const DecompressRequest& request, const PlacedDestination& placed)
{
    const CodecInstance* instance = request.instance;
    const BITMAPINFOHEADER* source = request.source;
    const auto* sourceBits = static_cast<const uint8_t*>(request.sourceBits);
    // Only upright frames whose planes fit the frame buffer are decoded.
    if (!frameFitsDecoder(source->biWidth, source->biHeight) || !sourceBits) {
        noteRefused(instance);
        return ICERR_ERROR;
    }
    // The conversion trusts the record the destination was placed by.
    if (!placed.fits) {
        noteRefused(instance);
        return ICERR_BADFORMAT;
    }
    if (!decoderReady.load() || !instance->frameDecoder) {
        noteRefused(instance);
        return ICERR_ERROR;
    }
    if (instance->decodeBusy.exchange(1) != 0)
        return ICERR_ERROR; // another frame of this instance is inside: drop this one
    const int32_t outcome = decodeAndConvert(instance, source, sourceBits, placed.at);
    instance->frameDecoder->outcome = outcome;
    instance->decodeBusy.store(0);
    return outcome == outcomeNumber(jpeg::DecodeOutcome::decoded) ? ICERR_OK : ICERR_ERROR;
}

bool readFrameReport(const CodecInstance& instance, KvFrameReport& report)
{
    if (!instance.frameDecoder || instance.decodeBusy.exchange(1) != 0)
        return false;
    const FrameDecoder& frameDecoder = *instance.frameDecoder;
    report.outcome = frameDecoder.outcome;
    report.facts = latestFrameFacts(frameDecoder);
    const bool decoded = frameDecoder.outcome == outcomeNumber(jpeg::DecodeOutcome::decoded);
    report.skippedMcus = decoded ? frameDecoder.decoder.state.skippedMcus : 0;
    report.unscannedComponents = decoded ? frameDecoder.decoder.state.unscannedComponents : 0;
    instance.decodeBusy.store(0);
    return true;
}

} // namespace kv::driver
