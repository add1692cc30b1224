// A tiny check harness for the programs that run under Wine: each case is a
// function, each failed check prints where and what, the exit code counts them.
#pragma once

#include <cstdio>

namespace hostcheck {
// Inline, so all source files of a program share one counter. It is a plain int: two threads must
// not run checks at the same time.
inline int failures = 0;
inline const char* currentCase = "";

struct Case {
    const char* name;
    void (*run)();
};
} // namespace hostcheck

// A failed check does not leave the function, so a caller that needs the value, such as a handle,
// must test it again and return itself.
#define CHECK(cond)                                                                                 \
    do {                                                                                            \
        if (!(cond)) {                                                                              \
            ++hostcheck::failures;                                                                  \
            std::printf("FAIL %s: %s:%d: %s\n", hostcheck::currentCase, __FILE__, __LINE__, #cond); \
        }                                                                                           \
    } while (0)

// Both sides are evaluated once and widened to long long. Signedness therefore matters: an
// unsigned 32-bit 0xFFFFFFFF becomes 4294967295 and does not equal -1.
#define CHECK_EQ(actual, expected)                                                             \
    do {                                                                                       \
        long long a_ = (long long)(actual), e_ = (long long)(expected);                        \
        if (a_ != e_) {                                                                        \
            ++hostcheck::failures;                                                             \
            std::printf("FAIL %s: %s:%d: %s is %lld, expected %lld\n", hostcheck::currentCase, \
                        __FILE__, __LINE__, #actual, a_, e_);                                  \
        }                                                                                      \
    } while (0)

inline int runCases(const hostcheck::Case* cases, int count)
{
    for (int i = 0; i < count; ++i) {
        hostcheck::currentCase = cases[i].name;
        // The counter runs on across cases and calls, so a case is judged by whether it grew. The
        // return value covers every failure so far, those of earlier calls included.
        int before = hostcheck::failures;
        cases[i].run();
        std::printf("%s %s\n", hostcheck::failures == before ? "ok  " : "FAIL", cases[i].name);
    }
    std::printf("%d failure(s)\n", hostcheck::failures);
    return hostcheck::failures ? 1 : 0;
}
