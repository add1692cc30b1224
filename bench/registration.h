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

// A speed goal: in `group` at `size` ("640x480"), the codec (as above) at
// least `atLeast` times as quick as `implementation`. The summary says for
// each whether it is met.
struct SpeedGoal {
    std::string group, size, implementation;
    double atLeast;
};

inline std::vector<SpeedGoal>& registeredGoals()
{
    static std::vector<SpeedGoal> goals;
    return goals;
}

inline void registerGoal(const std::string& group, const std::string& size,
                         const std::string& implementation, double atLeast)
{
    registeredGoals().push_back({group, size, implementation, atLeast});
}

// A group that decodes a cycle of distinct frames, and the group that
// decodes the first of them (or one of their kind) over and over: the summary
// sets the codec's ratio against `implementation` in the one beside the
// other's, at `size`.
struct RepeatedTwin {
    std::string cycleGroup, repeatedGroup, size, implementation;
};

inline std::vector<RepeatedTwin>& registeredTwins()
{
    static std::vector<RepeatedTwin> twins;
    return twins;
}

inline void registerRepeatedTwin(const std::string& cycleGroup, const std::string& repeatedGroup,
                                 const std::string& size, const std::string& implementation)
{
    registeredTwins().push_back({cycleGroup, repeatedGroup, size, implementation});
}
