#pragma once

#include <cstdint>

namespace kv {

// 1 on the processor family the packed kernels are written for (x86, 32 and
// 64 bit: the jpeg/x86/ and convert/x86/ folders, which kv_kernel_sources
// builds there only), 0 elsewhere, where the plain kernels serve alone. The
// one guard of code that names a packed kernel or a processor instruction.
#if defined(__i386__) || defined(__x86_64__)
#define KV_X86 1
#else
#define KV_X86 0
#endif

// 1 when the processor reports MMX (identification function 1, EDX bit 23),
// 0 otherwise, and 0 on a processor without the identification instruction.
// It picks the arithmetic path: the fast one where MMX is reported.
// On the host, hostReportMmx() (host/test_hooks.h) can override the answer
// for tests and benchmarks; a host that loads the library chooses the path
// with kv5820SetArithmeticPath (driver/arithmetic_path.h).
int platformCpuHasMmx();

// The widest packed instruction set the kernels of either arithmetic path
// may use on this processor and operating system. No result depends on it:
// each level computes the same values, only more of them at a time.
enum VectorLevel : int32_t {
    vectorScalar = 0, // plain code only
    vectorSse2 = 1,   // 128-bit integer lanes
    vectorAvx2 = 2,   // 256-bit integer lanes, with the system saving them
    vectorAvx512 = 3, // 512-bit lanes (AVX-512 F, BW, DQ, VL), with the system
                      // saving them and the mask registers
};

// On the host, hostReportVectorLevel() (host/test_hooks.h) can lower (or
// fake) the answer for tests and tools.
VectorLevel platformVectorLevel();

} // namespace kv
