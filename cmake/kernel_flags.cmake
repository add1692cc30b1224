# kv_kernel_sources(<target> <sse2|avx2|avx512> <source>...): adds packed-instruction
# kernels to a target, each file compiled alone with the options its
# instruction set needs. The code calls them only at the level the processor
# check allows, so nothing else of the target may assume the instruction set,
# and the files themselves name none: this is the one place that gives it.
# On x86 only (the code's guard is KV_X86, platform/cpu.h); elsewhere the
# files are left out and the scalar kernels serve.
#
# 64-bit x86 always has SSE2; 32-bit compilers leave it off by default. On
# 32-bit Windows the stack is only 4-byte aligned, so those functions realign
# it; on 64-bit Windows the compiler does not align the stack for 256-bit
# spills, so the assembler writes every aligned vector move as an unaligned
# one. The AVX-512 level is the foundation with the byte and word,
# doubleword and quadword and vector length extensions (what the processor
# check asks for), its files written to keep 512-bit values in registers.
function(kv_kernel_sources target level)
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86|X86)$")
    return()
  endif()
  if(level STREQUAL "sse2")
    set(options -msse2)
  elseif(level STREQUAL "avx2")
    set(options -mavx2)
  elseif(level STREQUAL "avx512")
    set(options -mavx2 -mavx512f -mavx512bw -mavx512dq -mavx512vl)
    # GCC 12's own AVX-512 headers start masked operations from a
    # self-initialised "undefined" value and warn about it wherever they
    # are inlined (fixed in GCC 13).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      list(APPEND options -Wno-uninitialized -Wno-maybe-uninitialized)
    endif()
  else()
    message(FATAL_ERROR "kv_kernel_sources: unknown level ${level}")
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    list(APPEND options -mstackrealign)
  elseif(WIN32 AND level MATCHES "^avx")
    list(APPEND options -Wa,-muse-unaligned-vector-move)
  endif()
  target_sources(${target} PRIVATE ${ARGN})
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "${options}")
endfunction()
