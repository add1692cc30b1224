#pragma once
// The decoder's heap: records and tables come from here, zero-filled, and go
// back here. The failure seam (decoderFailAllocationAfter, decoder.h) lets
// tests make any allocation fail.

#include <cstddef>
#include <cstdint>

void* decoderAllocate(size_t bytes);
void decoderRelease(void* block);  // null is ignored

// Blocks obtained and not yet released (for tests of the release paths).
int32_t decoderLiveAllocations();
