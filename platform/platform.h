// The platform interface the codec is written against: the Windows SDK on
// Windows, our own host definitions (same names, same binary layouts) on Linux.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#include <mmsystem.h>
#include <vfw.h>
#else
#include "host/win_types.h"
#include "host/vfw_types.h"
#include "host/services.h"
#include "host/text_services.h"
#include "host/window_services.h"
#endif

#include "cpu.h"
