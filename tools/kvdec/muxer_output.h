// Where the muxer writes, and the header it writes first. A Matroska file
// names kvdec (and its version) as its writing application and libavformat
// as its muxing application, and stays the same bytes for the same clip.
#pragma once

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace kv::tools {

// Opens `name` (an avio URL) for writing into `*pb`; a Matroska output goes
// through a filter that mends the header (see muxer_output.cpp). An
// AVERROR code on failure.
int openMuxerOutput(AVIOContext** pb, const std::string& name, const AVIOInterruptCB* interrupt,
                    bool matroska);
// Flushes and closes what openMuxerOutput opened; the first error, or 0.
int closeMuxerOutput(AVIOContext** pb);
// avformat_write_header, with the applications a Matroska file names.
int writeMuxerHeader(AVFormatContext* context);

} // namespace kv::tools
