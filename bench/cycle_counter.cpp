/*
 * Counts the calling thread's user-mode cycles from construction on, with `fd` at -1 whenever the
 * counter could not be opened or started, which makes cycles() return -1.
 */
#include "cycle_counter.h"

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

CycleCounter::CycleCounter()
{
    perf_event_attr attr;
    // The kernel reads the whole structure, so fields not set below must be zero.
    std::memset(&attr, 0, sizeof attr);
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_CPU_CYCLES;
    // Starts stopped; counting begins only with the explicit reset and enable below.
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    // This thread, on whichever processor it runs.
    fd = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    if (fd < 0)
        return;
    if (ioctl(fd, PERF_EVENT_IOC_RESET, 0) != 0 || ioctl(fd, PERF_EVENT_IOC_ENABLE, 0) != 0) {
        close(fd);
        fd = -1;
    }
}

CycleCounter::~CycleCounter()
{
    if (fd >= 0)
        close(fd);
}

int64_t CycleCounter::cycles() const
{
    uint64_t count = 0;
    if (fd < 0 || read(fd, &count, sizeof count) != ssize_t(sizeof count))
        return -1;
    return int64_t(count);
}
