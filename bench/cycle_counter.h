#pragma once
// The processor's cycle count over a benchmark's loop, from the kernel's
// performance counters (perf_event_open), user mode only. Where the
// processor or the kernel offers no such counter (virtual machines, a
// paranoid setting) the count is simply absent and the summary says "n/a".

#include <cstdint>

class CycleCounter {
public:
    // Opens the counter and starts it.
    CycleCounter();
    ~CycleCounter();
    CycleCounter(const CycleCounter&) = delete;
    CycleCounter& operator=(const CycleCounter&) = delete;

    // Cycles counted since construction, or -1 when there is no counter.
    int64_t cycles() const;

private:
    int fd = -1;
};
