// The benchmark registry of the native suite and its table of figures.
//
// Every benchmark is registered through add(), so that the callgrind script can give all of
// them a fixed iteration count. Every figure is declared beside the floor it is judged
// against; after the run the reporter prints each pair measured in that same run, with the
// ratio and the goal.
#ifndef BRIX_BENCH_FIGURES_H
#define BRIX_BENCH_FIGURES_H

#include <benchmark/benchmark.h>

#include <cstdint>

namespace brixbench {

using BenchFunction = void (*)(benchmark::State&);

// Registers a benchmark; with --fixed_iterations=N it runs exactly N iterations.
benchmark::internal::Benchmark* add(const char* name, BenchFunction function);
// A minimum run time, unless the iterations are fixed (the two exclude each other).
void minTime(benchmark::internal::Benchmark* b, double seconds);

enum class Compare {
    // figure's time per iteration / floor's time per iteration; goal: at most the target.
    Cost,
    // figure's aggregate items per second / base's items per second; goal: at least the target.
    Scaling
};

// figure and floor are benchmark names, followed by "/threads:N" for threaded runs. A target
// of 0 prints the ratio without a goal.
void figure(const char* figureName, const char* floorName, Compare compare, double target,
            const char* what);

// Removes the suite's own flags from argv before Google Benchmark sees it:
//   --fixed_iterations=N  every benchmark runs exactly N iterations (callgrind_intake.sh)
//   --passes=N            the whole suite runs N times in turn; figures are the medians
void parseOwnFlags(int* argc, char** argv);

// Runs everything registered and prints the table of figures.
int runAll();

}  // namespace brixbench

#endif
