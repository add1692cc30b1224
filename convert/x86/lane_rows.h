#pragma once
// The packed row kernels (x86 only, see KV_X86 in platform/cpu.h), each lane
// width's file built with its instruction set by kv_kernel_sources: a set
// may run only where the processor check reports its level.

#include "convert/lane_rows.h"

namespace kv::convert {

extern const RowKernels fastSse2Rows;        // 16 pixels per step
extern const RowKernels fastAvx2Rows;        // 32 pixels per step
extern const RowKernels referenceSse2Rows;   // 8 pixels per step
extern const RowKernels referenceAvx2Rows;   // 16 pixels per step
extern const RowKernels fastAvx512Rows;      // 64 pixels per step
extern const RowKernels referenceAvx512Rows; // 64 pixels per step

} // namespace kv::convert
