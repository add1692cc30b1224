#pragma once

// 1 when the processor reports MMX (identification function 1, EDX bit 23),
// 0 otherwise, and 0 on a processor without the identification instruction.
// On the host, hostReportMmx() can override the answer for tests and tools.
int platformCpuHasMmx();
