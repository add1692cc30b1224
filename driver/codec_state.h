#pragma once

#include "codec_instance.h"

// ICM_GETSTATE, ICM_SETSTATE and ICM_GETINFO: the codec's identity and the
// state record the host keeps for it.
LRESULT getState(const CodecInstance* instance, void* buffer, DWORD size);
LRESULT setState(CodecInstance* instance, const void* state, DWORD size);
LRESULT getInfo(ICINFO* info, DWORD size);
