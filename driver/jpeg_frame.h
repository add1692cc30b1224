#pragma once

#include <atomic>
#include <cstdint>

#include "codec_instance.h"
#include "convert/destination.h"
#include "frame_decoder.h"
#include "frame_report.h"
#include "negotiation.h"

namespace kv::driver {

// A 'JPG ' or 'XJPG' frame: decode with the instance's decoder, convert into
// the destination as decompressFrame placed it. ICERR_OK once the destination
// holds the frame. A frame that arrives while another frame of the same
// instance is inside is dropped (ICERR_ERROR, nothing written); frames of
// different instances decode at the same time.
LRESULT jpegFrame(const DecompressRequest& request, const PlacedDestination& placed);

// The latest frame's report (frame_report.h); false while a frame is inside.
bool readFrameReport(const CodecInstance& instance, KvFrameReport& report);

} // namespace kv::driver
