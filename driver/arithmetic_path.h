#pragma once
// The arithmetic path of the instances a host opens next. Where the host
// says nothing, an open takes the processor check's answer (the fast path
// where MMX is reported); a host on the Linux library may choose instead,
// for instance to decode on the reference path on any processor. The Linux
// library exports kv5820SetArithmeticPath beside DriverProc; the DLL keeps
// its one export and has no such entry.

#include <cstdint>

enum Kv5820ArithmeticPath : int32_t {
    kv5820PathAutomatic = 0, // the processor check's answer (the default)
    kv5820PathReference = 1,
    kv5820PathFast = 2,
};

// Every instance opened after the call takes `path` (a Kv5820ArithmeticPath)
// and keeps it until it closes; instances already open keep theirs. Returns
// 1, or 0 for a value that names no path (the choice then stays as it was).
// The choice is the process's: a host that opens instances on different
// paths from several threads keeps the call and its open together.
extern "C" int kv5820SetArithmeticPath(int32_t path);
typedef int (*Kv5820SetArithmeticPathProc)(int32_t path);
