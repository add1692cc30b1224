// Host (Linux) definitions of the basic platform types the codec uses, with
// the platform's sizes: 32-bit LONG and DWORD, pointer-sized LPARAM, 16-bit
// WCHAR. Only what the codec needs is here.
#pragma once

#include <cstddef>
#include <cstdint>

// Keeps a symbol visible to dlsym even when the library is built with hidden visibility by
// default.
#define KV_EXPORT __attribute__((visibility("default")))

#define WINAPI
#define CALLBACK

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
// Not long, which is 64 bits wide on 64-bit Linux and would break the record layouts.
typedef int32_t LONG;
typedef int32_t BOOL;
typedef int32_t INT;
typedef uint32_t UINT;
// wchar_t has 32 bits on Linux, so the 16-bit character type stands in.
typedef char16_t WCHAR;
typedef char CHAR;
typedef void* LPVOID;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef LONG_PTR LPARAM;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LRESULT;
typedef DWORD FOURCC;

// The distinct struct tags make each of these handles its own pointer type, so passing an HDRVR
// where an HWND is expected does not compile.
struct HWND__;
typedef HWND__* HWND;
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
struct HDRVR__;
typedef HDRVR__* HDRVR;
typedef void* HANDLE;
typedef HANDLE HLOCAL;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// The BYTE cast comes first so that a negative char cannot sign-extend into the other bytes.
#define mmioFOURCC(c0, c1, c2, c3)                                              \
    ((DWORD)(BYTE)(c0) | ((DWORD)(BYTE)(c1) << 8) | ((DWORD)(BYTE)(c2) << 16) | \
     ((DWORD)(BYTE)(c3) << 24))

// Both halves come out unsigned: 0x00030004 gives LOWORD 4 and HIWORD 3, and bits above 32 are
// dropped.
#define LOWORD(l) ((WORD)((DWORD_PTR)(l)&0xffff))
#define HIWORD(l) ((WORD)(((DWORD_PTR)(l) >> 16) & 0xffff))

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(WORD) == 2);
static_assert(sizeof(WCHAR) == 2);
static_assert(sizeof(LPARAM) == sizeof(void*) && sizeof(WPARAM) == sizeof(void*));
