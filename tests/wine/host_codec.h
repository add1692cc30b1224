// What every case of the Wine host program shares.
#pragma once

#include <windows.h>
#include <vfw.h>

#include "host_check.h"
#include "tests/common/bitmap_header.h"
#include "tests/common/installed_codec.h"

extern char dllPath[MAX_PATH];
// Where the JPEG fixtures are.
extern char dataDirectory[MAX_PATH];

extern const hostcheck::Case yuy2Cases[];
extern const int yuy2CaseCount;
extern const hostcheck::Case jpegCases[];
extern const int jpegCaseCount;
extern const hostcheck::Case resourceCases[];
extern const int resourceCaseCount;
