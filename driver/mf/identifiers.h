#pragma once
// What the Media Foundation decoder is known by: its class, the types it
// takes, and the attributes on which it says why it refused something.
// Programs that load the decoder (the tests) read the same names.

#include <windows.h>

namespace kv::driver {

// The decoder's COM class, written by DllRegisterServer.
constexpr CLSID decoderClassId = {
    0x38e0840c, 0x4a36, 0x46d1, {0x9c, 0x52, 0x03, 0x98, 0xdd, 0xed, 0xa7, 0x41}};

// The FOURCC subtypes of the frames it decodes: a FOURCC in the first field
// of Media Foundation's base GUID.
constexpr GUID fourccSubtype(DWORD fourcc)
{
    return {fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
}
constexpr GUID jpegSubtype = fourccSubtype(mmioFOURCC('J', 'P', 'G', ' '));
constexpr GUID xjpegSubtype = fourccSubtype(mmioFOURCC('X', 'J', 'P', 'G'));

// On the transform's attribute store (IMFTransform::GetAttributes):
// why the latest input or output type was refused (a string);
constexpr GUID typeRefusalAttribute = {
    0x9b5150fe, 0x70c5, 0x48f0, {0x92, 0x81, 0x0f, 0xb7, 0xdd, 0x6b, 0x57, 0x98}};
// why the latest dropped frame was dropped (a string, in the words every
// front end gives, driver/outcome_words.h), and its outcome (a UINT32, the
// number of a DecodeOutcome or a FramePathOutcome);
constexpr GUID frameRefusalAttribute = {
    0x0cf48342, 0x4d7d, 0x44c2, {0xb1, 0xe3, 0x7d, 0x88, 0x6a, 0xba, 0xa7, 0x1f}};
constexpr GUID frameOutcomeAttribute = {
    0x6c6e1508, 0xf61f, 0x4bdd, {0x87, 0x49, 0xa3, 0x93, 0x02, 0xf4, 0x07, 0xd5}};
// how many frames were dropped since the transform was made (a UINT32).
constexpr GUID droppedFramesAttribute = {
    0x1d7be2a8, 0x5b8e, 0x4c0e, {0xa4, 0x61, 0x2e, 0x8d, 0x74, 0x0c, 0x39, 0x5f}};

// The name Media Foundation lists the decoder under.
constexpr wchar_t decoderName[] = L"KV5820 JPEG video decoder";

} // namespace kv::driver
