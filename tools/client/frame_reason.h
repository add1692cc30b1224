// Why the codec did not decode a frame, in words a user can act on, from the
// decoder's own outcome (kv5820FrameReport, driver/frame_report.h): the codec
// takes baseline frames of three components sampled 4:2:0, of the stream's
// size, whole. The words are the codec's own (driver/outcome_words.h), which
// its Media Foundation decoder gives too.
#pragma once

#include <string>

#include "driver/frame_report.h"

namespace kv::tools {

std::string explainFrameReport(const KvFrameReport& report, int streamWidth, int streamHeight);

// True when the refusal is one the encoder makes for every frame it writes
// (the coding process, the sample precision, the components, the sampling);
// false for damage, a cut, a size.
bool refusalLasts(const KvFrameReport& report);

// What a decoded frame left as the instance's frame buffer held it (the
// frames the instance decoded before), in words: MCUs of damaged restart
// intervals given up, components without a scan. Empty for a frame that
// wrote every sample it shows, and for a report that says nothing of it.
std::string explainPartialFrame(const KvFrameReport& report);

} // namespace kv::tools
