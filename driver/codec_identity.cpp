/*
 * Spells the codec's names as 16-bit literals, L on Windows, u elsewhere.
 */
#include "codec_identity.h"

#if defined(_WIN32)
#define KV_WIDE(s) L##s
#else
#define KV_WIDE(s) u##s
#endif

const WCHAR codecDescription[34] = KV_WIDE("Korvane 32-bit V5820 Decompressor");
const WCHAR codecShortName[11] = KV_WIDE("KV5820.DLL");
