#include "cpu.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#if !defined(_WIN32)
#include "host/services.h"
#endif

namespace {
int realCpuHasMmx()
{
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid returns 0 when the instruction or function 1 is missing.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return 0;
    return (edx >> 23) & 1;
#else
    return 0;
#endif
}
} // namespace

#if defined(_WIN32)
int platformCpuHasMmx() { return realCpuHasMmx(); }
#else
namespace {
int reportedMmx = -1;
}

extern "C" KV_EXPORT void hostReportMmx(int reported)
{
    reportedMmx = (reported == 0 || reported == 1) ? reported : -1;
}

int platformCpuHasMmx() { return reportedMmx >= 0 ? reportedMmx : realCpuHasMmx(); }
#endif
