// The stream writer's parts: its core (stream_writer.cpp: the muxer, the
// audio copies, the queue of what waits for coding, the finish) and one part
// per container (stream_avi.cpp, stream_y4m.cpp, stream_matroska.cpp). Only
// they include this.
#pragma once

#include <cstdint>
#include <string>

#include "stream_writer.h"

struct AVStream;

namespace kv::tools::streams {

// Core.
bool failWith(std::string& error, int code);
// One video packet of source frame `index` (empty: `size` 0), a key frame.
bool writePacket(StreamWriter& w, int64_t index, const uint8_t* data, size_t size, std::string& error);
// Hands the oldest queued item to the muxer (a frame once its lane has coded it).
bool completeQueued(StreamWriter& w, std::string& error);
bool writeQueued(StreamWriter& w, std::string& error);
// Frame `index`'s bitmap to `pool`'s next lane, behind what the queue holds.
bool submitFrame(StreamWriter& w, EncodePool& pool, int64_t index, const BITMAPINFOHEADER& bitmap,
                 const uint8_t* bits, std::string& error);

// AVI: raw frames, an empty chunk for a frame not decoded.
void describeAviVideo(AVStream* video, const BITMAPINFOHEADER& bitmap, int format, int rateNumerator,
                      int rateDenominator);
bool writeAviDecoded(StreamWriter& w, int64_t index, const BITMAPINFOHEADER& bitmap, const uint8_t* bits,
                     std::string& error);

// Y4M: planes made on lanes, frames not decoded repeating the one before.
bool openY4m(StreamWriter& w, AVStream* video, int format, const BITMAPINFOHEADER& bitmap, int lanes,
             std::string& error);
bool writeY4mHeld(StreamWriter& w, int64_t index, std::string& error);
bool writeY4mJob(StreamWriter& w, EncodeJob& job, std::string& error);
// Flushes the frame wrapper.
bool finishY4m(StreamWriter& w, std::string& error);

// Matroska: FFV1 frames coded on lanes, and the --framemd5 lines.
bool openMatroska(StreamWriter& w, AVStream* video, int format, const BITMAPINFOHEADER& bitmap,
                  int lanes, bool digests, std::string& error);
bool openFrameMd5(StreamWriter& w, const OutputTarget& target, const BITMAPINFOHEADER& bitmap,
                  std::string& error);
bool writeMatroskaDecoded(StreamWriter& w, int64_t index, const BITMAPINFOHEADER& bitmap,
                          const uint8_t* bits, std::string& error);
bool writeMatroskaJob(StreamWriter& w, EncodeJob& job, std::string& error);
// The frames queued, then the repeat that carries frames held after the last decoded one.
bool finishMatroska(StreamWriter& w, std::string& error);

} // namespace kv::tools::streams
