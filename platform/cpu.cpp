#include "cpu.h"

#if KV_X86
#include <cpuid.h>
#endif

#if !defined(_WIN32)
#include <atomic>

#include "host/test_hooks.h"
#endif

namespace kv {

namespace {
int realCpuHasMmx()
{
#if KV_X86
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid returns 0 when the instruction or function 1 is missing.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return 0;
    return (edx >> 23) & 1;
#else
    return 0;
#endif
}

#if KV_X86
// The register state the system saves on a task switch (XCR0). Encoded by
// hand so the file builds without the instruction set options.
unsigned long long extendedControlRegister0()
{
    unsigned lo = 0, hi = 0;
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(0));
    return (uint64_t(hi) << 32) | lo;
}
#endif

VectorLevel realVectorLevel()
{
#if KV_X86
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return vectorScalar;
    if (!((edx >> 26) & 1))
        return vectorScalar;
    // AVX2 needs the processor's bit and a system that saves the 256-bit
    // registers (OSXSAVE set, XCR0 holding the SSE and AVX state).
    const bool osxsave = (ecx >> 27) & 1;
    const bool avx = (ecx >> 28) & 1;
    if (!osxsave || !avx || (extendedControlRegister0() & 0x6) != 0x6)
        return vectorSse2;
    unsigned eax7 = 0, ebx7 = 0, ecx7 = 0, edx7 = 0;
    if (!__get_cpuid_count(7, 0, &eax7, &ebx7, &ecx7, &edx7))
        return vectorSse2;
    if (!((ebx7 >> 5) & 1))
        return vectorSse2;
    // AVX-512: the foundation, byte and word, doubleword and quadword and
    // vector length extensions (leaf 7 EBX bits 16, 30, 17, 31), and a
    // system that saves the mask registers and both halves of the 32
    // 512-bit registers (XCR0 bits 5 to 7) besides the SSE and AVX state.
    const unsigned avx512 = (1u << 16) | (1u << 17) | (1u << 30) | (1u << 31);
    if ((ebx7 & avx512) != avx512 || (extendedControlRegister0() & 0xE6) != 0xE6)
        return vectorAvx2;
    return vectorAvx512;
#else
    return vectorScalar;
#endif
}
} // namespace

#if defined(_WIN32)
int platformCpuHasMmx() { return realCpuHasMmx(); }
VectorLevel platformVectorLevel() { return realVectorLevel(); }
#else
namespace {
// Written by the host hooks, read at every open, from any thread.
std::atomic<int> reportedMmx{-1};
std::atomic<int> reportedVectorLevel{-1};
} // namespace

extern "C" void hostReportMmx(int reported)
{
    reportedMmx = (reported == 0 || reported == 1) ? reported : -1;
}

extern "C" void hostReportVectorLevel(int reported)
{
    reportedVectorLevel = (reported >= vectorScalar && reported <= vectorAvx512) ? reported : -1;
}

int platformCpuHasMmx()
{
    const int reported = reportedMmx.load();
    return reported >= 0 ? reported : realCpuHasMmx();
}

VectorLevel platformVectorLevel()
{
    const int reported = reportedVectorLevel.load();
    return reported >= 0 ? VectorLevel(reported) : realVectorLevel();
}
#endif

} // namespace kv
