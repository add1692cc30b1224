#pragma once
// Each benchmark family registers itself under names group/implementation/size;
// the summary pairs every implementation with "codec" of the same group and
// size, in the order of registration.

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

void registerDecodeBenchmarks();
void registerPlanarBenchmarks();
void registerYuy2Benchmarks();
void registerFrameBenchmarks();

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
