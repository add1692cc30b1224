// kvdec drives the codec through the tools' client (tools/client/) and is
// one of its programs: it speaks the client's names unqualified.
#pragma once

#include "client/codec.h"
#include "client/format_refusal.h"
#include "client/frame_reason.h"

using namespace kv::tools;
