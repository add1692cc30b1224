// The configuration dialog that ICM_CONFIGURE with a window opens.
#pragma once

#include "codec_instance.h"

namespace kv::driver {

// Runs the CONFIGURE dialog modally over `owner` for the instance's two
// settings. Returns 1 after OK, 0 after Cancel, or the dialog loader's own
// failure result.
INT_PTR runConfigureDialog(CodecInstance* instance, HWND owner);

// The dialog's procedure. Its creation parameter is the dialog's working
// record (made by runConfigureDialog), which names the instance it edits.
INT_PTR CALLBACK configureDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace kv::driver
