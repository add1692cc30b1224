#pragma once
// Each benchmark family registers itself under names group/implementation/size;
// the summary sets every implementation against the codec's of the same
// group and size ("fast", the codec's fast path, where it is measured,
// otherwise "codec"), in the order of registration.

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

void registerDecodeBenchmarks();
void registerPlanarBenchmarks();
void registerYuy2Benchmarks();
void registerFrameBenchmarks();
void registerFrameSpeedBenchmarks();

// Every name registered so far, in order.
inline std::vector<std::string>& registeredNames()
{
    static std::vector<std::string> names;
    return names;
}

template <class Function, class... Arguments>
void registerBenchmark(const std::string& name, Function function, Arguments&&... arguments)
{
    registeredNames().push_back(name);
    benchmark::RegisterBenchmark(name.c_str(), function, std::forward<Arguments>(arguments)...);
}

// A speed goal: in `group`, the codec (as above) at least `atLeast` times as
// quick as `implementation`. The summary says for each whether it is met.
struct SpeedGoal {
    std::string group, implementation;
    double atLeast;
};

inline std::vector<SpeedGoal>& registeredGoals()
{
    static std::vector<SpeedGoal> goals;
    return goals;
}

inline void registerGoal(const std::string& group, const std::string& implementation, double atLeast)
{
    registeredGoals().push_back({group, implementation, atLeast});
}
