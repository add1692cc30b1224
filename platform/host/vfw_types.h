// Host definitions of the Video for Windows records, messages and codes that
// the codec uses, laid out exactly as the platform lays them out.
#pragma once

#include "win_types.h"

// ---- bitmap header -------------------------------------------------------
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    // In an uncompressed bitmap a positive height means the rows run bottom-up and a negative one
    // top-down, so take the absolute value before computing sizes.
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
typedef BITMAPINFOHEADER* LPBITMAPINFOHEADER;
// Three 4-byte fields, two WORDs and six more 4-byte fields give 12 + 4 + 24 = 40 with no padding,
// on 32 and 64 bit alike.
static_assert(sizeof(BITMAPINFOHEADER) == 40);

#define BI_RGB 0

// ---- driver messages -----------------------------------------------------
#define DRV_LOAD 0x0001
#define DRV_ENABLE 0x0002
#define DRV_OPEN 0x0003
#define DRV_CLOSE 0x0004
#define DRV_DISABLE 0x0005
#define DRV_FREE 0x0006
#define DRV_CONFIGURE 0x0007
#define DRV_QUERYCONFIGURE 0x0008
#define DRV_INSTALL 0x0009
#define DRV_REMOVE 0x000A
#define DRV_RESERVED 0x0800
// Messages from here up belong to the driver's own interface; the codec messages below are offsets
// from this base.
#define DRV_USER 0x4000

#define DRVCNF_CANCEL 0
#define DRVCNF_OK 1
#define DRVCNF_RESTART 2

// ---- codec messages ------------------------------------------------------
#define ICM_USER DRV_USER
// 0x4000 + 0x1000 = 0x5000, so ICM_ABOUT is 0x500B, clear of the compress and decompress messages
// that start at 0x4004.
#define ICM_RESERVED_LOW (DRV_USER + 0x1000)
#define ICM_RESERVED ICM_RESERVED_LOW

#define ICM_GETSTATE (ICM_RESERVED + 0)
#define ICM_SETSTATE (ICM_RESERVED + 1)
#define ICM_GETINFO (ICM_RESERVED + 2)
#define ICM_CONFIGURE (ICM_RESERVED + 10)
#define ICM_ABOUT (ICM_RESERVED + 11)
#define ICM_GETDEFAULTQUALITY (ICM_RESERVED + 30)
#define ICM_GETQUALITY (ICM_RESERVED + 31)
#define ICM_SETQUALITY (ICM_RESERVED + 32)
#define ICM_SET (ICM_RESERVED + 40)
#define ICM_GET (ICM_RESERVED + 41)

#define ICM_COMPRESS_GET_FORMAT (ICM_USER + 4)
#define ICM_COMPRESS_GET_SIZE (ICM_USER + 5)
#define ICM_COMPRESS_QUERY (ICM_USER + 6)
#define ICM_COMPRESS_BEGIN (ICM_USER + 7)
#define ICM_COMPRESS (ICM_USER + 8)
#define ICM_COMPRESS_END (ICM_USER + 9)
#define ICM_DECOMPRESS_GET_FORMAT (ICM_USER + 10)
#define ICM_DECOMPRESS_QUERY (ICM_USER + 11)
#define ICM_DECOMPRESS_BEGIN (ICM_USER + 12)
#define ICM_DECOMPRESS (ICM_USER + 13)
#define ICM_DECOMPRESS_END (ICM_USER + 14)
#define ICM_DRAW_BEGIN (ICM_USER + 15)
#define ICM_DRAW_END (ICM_USER + 21)
#define ICM_DECOMPRESS_GET_PALETTE (ICM_USER + 30)
#define ICM_DRAW_QUERY (ICM_USER + 31)
#define ICM_DRAW (ICM_USER + 33)
#define ICM_GETDEFAULTKEYFRAMERATE (ICM_USER + 42)
#define ICM_DECOMPRESSEX_BEGIN (ICM_USER + 60)
#define ICM_DECOMPRESSEX_QUERY (ICM_USER + 61)
#define ICM_DECOMPRESSEX (ICM_USER + 62)
#define ICM_DECOMPRESSEX_END (ICM_USER + 63)
#define ICM_SET_STATUS_PROC (ICM_USER + 72)

// ---- results -------------------------------------------------------------
#define ICERR_OK 0
#define ICERR_UNSUPPORTED -1
#define ICERR_BADFORMAT -2
#define ICERR_MEMORY -3
#define ICERR_INTERNAL -4
#define ICERR_BADFLAGS -5
#define ICERR_BADPARAM -6
#define ICERR_BADSIZE -7
#define ICERR_ERROR -100

#define ICVERSION 0x0104
// The first character lands in the lowest byte, giving 0x63646976, which reads "vidc" in
// little-endian memory.
#define ICTYPE_VIDEO mmioFOURCC('v', 'i', 'd', 'c')
#define ICMODE_DECOMPRESS 2
// The top bit does not fit a signed int, so the constant is unsigned, like the DWORD dwFlags it is
// tested against.
#define ICDECOMPRESS_HURRYUP 0x80000000

// ---- records -------------------------------------------------------------
struct ICOPEN {
    DWORD dwSize;
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwVersion;
    DWORD dwFlags;
    // Pointer-sized, so on 64 bit it starts at offset 24: the five DWORDs before it end at 20 and
    // 4 bytes of padding follow.
    LRESULT dwError;
    LPVOID pV1Reserved;
    LPVOID pV2Reserved;
    DWORD dnDevNode;
};

struct ICINFO {
    DWORD dwSize;
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwFlags;
    DWORD dwVersion;
    DWORD dwVersionICM;
    // The names are 16-bit characters on the host too: 24 bytes of DWORDs plus (16 + 128 + 128) *
    // 2 = 544 make the 568 asserted below.
    WCHAR szName[16];
    WCHAR szDescription[128];
    WCHAR szDriver[128];
};
static_assert(sizeof(ICINFO) == 568);

struct ICDECOMPRESS {
    DWORD dwFlags;
    LPBITMAPINFOHEADER lpbiInput;
    LPVOID lpInput;
    LPBITMAPINFOHEADER lpbiOutput;
    LPVOID lpOutput;
    // On 64 bit this DWORD sits at offset 40 and 4 bytes of tail padding round the record up to
    // 48.
    DWORD ckid;
};

// Note the order: destination rectangle before source rectangle.
struct ICDECOMPRESSEX {
    DWORD dwFlags;
    LPBITMAPINFOHEADER lpbiSrc;
    LPVOID lpSrc;
    LPBITMAPINFOHEADER lpbiDst;
    LPVOID lpDst;
    // The eight ints from here on take 32 bytes: 40 + 32 = 72 on 64 bit, 20 + 32 = 52 on 32 bit.
    int xDst;
    int yDst;
    int dxDst;
    int dyDst;
    int xSrc;
    int ySrc;
    int dxSrc;
    int dySrc;
};

struct ICSETSTATUSPROC {
    DWORD dwFlags;
    LPARAM lParam;
    LONG(CALLBACK* Status)(LPARAM lParam, UINT message, LONG l);
};

#if UINTPTR_MAX == 0xffffffffu
// With 4-byte pointers no record has padding, so its size is four times its field count, for
// example nine fields and 36 bytes for ICOPEN.
static_assert(sizeof(ICOPEN) == 36 && sizeof(ICDECOMPRESS) == 24);
static_assert(sizeof(ICDECOMPRESSEX) == 52 && sizeof(ICSETSTATUSPROC) == 12);
#else
// With 8-byte pointers a lone DWORD before a pointer is padded to 8 bytes. The offsets are
// asserted besides the sizes because a misplaced field could leave the total unchanged.
static_assert(sizeof(ICOPEN) == 56 && offsetof(ICOPEN, dwError) == 24);
static_assert(sizeof(ICDECOMPRESS) == 48 && offsetof(ICDECOMPRESS, ckid) == 40);
static_assert(sizeof(ICDECOMPRESSEX) == 72 && offsetof(ICDECOMPRESSEX, xDst) == 40);
static_assert(sizeof(ICSETSTATUSPROC) == 24 && offsetof(ICSETSTATUSPROC, Status) == 16);
#endif
