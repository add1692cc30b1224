// The about box that ICM_ABOUT with a window shows.
#pragma once

#include "platform.h"

// A message box owned by `owner` with the codec's description as its text and
// its short name as the caption; returns once it is closed.
void showAboutBox(HWND owner);
