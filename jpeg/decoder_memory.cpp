/*
 * Hands out zero-filled calloc blocks and counts those still held, with a countdown that can force
 * allocations to fail.
 */
#include "jpeg/decoder_memory.h"

#include <cstdlib>

#include "jpeg/decoder.h"

namespace {

int allocationsBeforeFailure = -1;  // -1: never fail
int32_t liveAllocations = 0;

}  // namespace

void decoderFailAllocationAfter(int successes) { allocationsBeforeFailure = successes; }

void* decoderAllocate(size_t bytes)
{
    if (allocationsBeforeFailure == 0)
        return nullptr;
    void* block = std::calloc(1, bytes);
    if (block == nullptr)
        return nullptr;
    // Only successes count down, and 0 sticks until set again: from 2, two calls succeed, then
    // each returns null.
    if (allocationsBeforeFailure > 0)
        --allocationsBeforeFailure;
    ++liveAllocations;
    return block;
}

void decoderRelease(void* block)
{
    if (block == nullptr)
        return;
    std::free(block);
    --liveAllocations;
}

int32_t decoderLiveAllocations() { return liveAllocations; }
