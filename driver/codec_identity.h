// The codec's names, as 16-bit strings: the description and the short name
// reported by ICM_GETINFO and shown by the about box.
#pragma once

#include "platform.h"

extern const WCHAR codecDescription[34];
extern const WCHAR codecShortName[11];
