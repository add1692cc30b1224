// Why the codec refused a format, in words, from the query's result and the
// rules the codec applies.
#pragma once

#include <string>

#include "platform.h"

namespace kv::tools {

std::string explainInputRefusal(const BITMAPINFOHEADER& source, LRESULT result);
std::string explainOutputRefusal(const BITMAPINFOHEADER& source, const BITMAPINFOHEADER& destination,
                                 LRESULT result);
// Tags the codec accepts but has no conversion for, and JPEG frames larger
// than its frame buffer: the query passes them, yet no frame would decode.
std::string explainUndecodable(const BITMAPINFOHEADER& source);
std::string resultName(LRESULT result);

} // namespace kv::tools
