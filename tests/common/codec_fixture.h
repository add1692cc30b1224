// Helpers for driving the codec through its entry point, as a host would:
// the driver tests' and the benchmarks' start of every instance.
#pragma once

#include <cstring>

#include "driver/codec_instance.h"
#include "platform/host/test_hooks.h"
#include "tests/common/bitmap_header.h"

inline LRESULT send(DWORD_PTR id, UINT message, LPARAM a = 0, LPARAM b = 0)
{
    return DriverProc(id, nullptr, message, a, b);
}

inline ICOPEN videoOpen(DWORD type = kv::driver::videoType)
{
    ICOPEN open;
    std::memset(&open, 0, sizeof open);
    open.dwSize = sizeof open;
    open.fccType = type;
    open.fccHandler = kv::driver::codecTag;
    open.dwFlags = 2; // decompression mode
    open.dwError = 12345;
    return open;
}

// Loads the library once per test and opens one instance, on the reference
// arithmetic path unless told otherwise (the processor check runs at open).
struct OpenCodec {
    kv::driver::CodecInstance* instance = nullptr;
    DWORD_PTR id = 0;
    explicit OpenCodec(int fastPath = 0)
    {
        hostReportMmx(fastPath);
        send(0, DRV_LOAD);
        send(0, DRV_ENABLE);
        ICOPEN open = videoOpen();
        id = DWORD_PTR(send(0, DRV_OPEN, 0, LPARAM(&open)));
        instance = reinterpret_cast<kv::driver::CodecInstance*>(id);
    }
    ~OpenCodec()
    {
        if (id)
            send(id, DRV_CLOSE);
        send(0, DRV_DISABLE);
        send(0, DRV_FREE);
        hostReportMmx(-1);
    }
};
