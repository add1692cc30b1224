#pragma once
// The codec as a Media Foundation decoder: a synchronous transform with one
// input stream ('JPG ' or 'XJPG' frames) and one output stream (NV12, YUY2,
// RGB32 or RGB24), decoding with its own decoder record and the kernels the
// processor check picks when it is made.

#include <windows.h>
#include <mfidl.h>
#include <mftransform.h>

#include <atomic>

namespace kv::driver {

// A new transform as the interface `riid`; E_OUTOFMEMORY without the
// decoder's memory.
HRESULT createDecoderTransform(REFIID riid, void** object);

// Transforms alive and class factory locks taken, for DllCanUnloadNow.
std::atomic<LONG>& serverReferences();

} // namespace kv::driver
