/*
 * Registers benchmarks, runs the suite for the requested number of passes and prints each figure
 * beside its floor. The command line has to be parsed before the first registration, because the
 * fixed iteration count is applied as each benchmark is added. One reporter lives through all
 * passes and collects times and rates under the benchmark's name; the table is made from their
 * medians at the end. Rows and results are joined by name alone, so a row is printed only when
 * both of its names were measured.
 */
#include "bench/bench_figures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace brixbench {
namespace {

// Holds its own copies of the names and the text, so callers of figure() need not keep theirs
// alive.
struct FigureRow {
    std::string figure;
    std::string floor;
    Compare compare;
    double target;
    std::string what;
};

// Every result of one benchmark over all passes (or its repetitions' medians).
struct Measured {
    // Both vectors grow by one entry per kept run. A benchmark that reports no items gets 0 in the
    // second.
    std::vector<double> nanosPerIteration;
    std::vector<double> itemsPerSecond;
};

// 0 leaves the iteration count to the library; add() and minTime() both test it.
int64_t fixedIterations = 0;
int passes = 1;

std::vector<FigureRow>& rows() {
    static std::vector<FigureRow> table;
    return table;
}

// Takes a copy because sorting reorders it. {4, 1, 3} gives 3, {4, 1, 3, 2} gives (2 + 3) / 2 =
// 2.5, and an empty list gives 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// Prints the usual console table and keeps every run's time. A run's own repetitions count
// through their median; passes count one result each.
class FigureReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        bool anyMedian = false;
        // The whole batch is searched first, since whether a single run is kept depends on a
        // median being anywhere in it.
        for (const Run& run : runs) {
            anyMedian =
                anyMedian || (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median");
        }
        for (const Run& run : runs) {
            // A run ended by SkipWithError adds no entry, so its time cannot enter a median.
            if (run.error_occurred) continue;
            const bool isMedian =
                run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (anyMedian ? !isMedian : run.run_type != Run::RT_Iteration) continue;
            // Built from the function name and the thread part only, as in
            // contention/store/same_record/threads:8. Other parts of the run's full name, such as
            // the minimum time, would keep it from matching the names passed to figure().
            std::string key = run.run_name.function_name;
            if (!run.run_name.threads.empty()) key += "/" + run.run_name.threads;
            Measured& m = measured_[key];
            // The multiplier is the number of units in a second. A time of 2.5 in microseconds
            // becomes 2.5 / 1e6 * 1e9 = 2500 ns, so runs in different units can be compared.
            const double unitsPerSecond = benchmark::GetTimeUnitMultiplier(run.time_unit);
            m.nanosPerIteration.push_back(run.GetAdjustedRealTime() / unitsPerSecond * 1e9);
            const auto items = run.counters.find("items_per_second");
            m.itemsPerSecond.push_back(items == run.counters.end() ? 0.0 : items->second.value);
        }
    }

    // Called after every pass; the figures wait for the last one.
    void Finalize() override { ConsoleReporter::Finalize(); }

    void printFigures() {
        std::printf("\nFigures beside their floors (same run; medians of %d pass%s)\n", passes,
                    passes == 1 ? "" : "es");
        std::printf("%-52s %12s %12s %8s %8s\n", "figure (second line: its floor)", "figure",
                    "floor", "ratio", "goal");
        for (const FigureRow& row : rows()) {
            const auto f = measured_.find(row.figure);
            const auto b = measured_.find(row.floor);
            if (f == measured_.end() || b == measured_.end()) continue;
            double ratio = 0.0;
            char figureText[32];
            char floorText[32];
            char goalText[16] = "-";
            const char* verdict = "";
            // For a cost, lower is better: 18 ns over a floor of 9 ns is 2.00x and just meets a
            // goal of 2.0.
            if (row.compare == Compare::Cost) {
                const double figureNanos = median(f->second.nanosPerIteration);
                const double floorNanos = median(b->second.nanosPerIteration);
                std::snprintf(figureText, sizeof figureText, "%.1f ns", figureNanos);
                std::snprintf(floorText, sizeof floorText, "%.1f ns", floorNanos);
                ratio = figureNanos / floorNanos;
                if (row.target > 0.0) {
                    std::snprintf(goalText, sizeof goalText, "<= %.1f", row.target);
                    verdict = ratio <= row.target ? "met" : "MISSED";
                }
            } else {
                // For scaling, higher is better: 80 M/s against a base of 20 M/s is 4.00x and just
                // meets a goal of 4.0.
                const double figureRate = median(f->second.itemsPerSecond);
                const double baseRate = median(b->second.itemsPerSecond);
                std::snprintf(figureText, sizeof figureText, "%.1f M/s", figureRate / 1e6);
                std::snprintf(floorText, sizeof floorText, "%.1f M/s", baseRate / 1e6);
                ratio = figureRate / baseRate;
                if (row.target > 0.0) {
                    std::snprintf(goalText, sizeof goalText, ">= %.1f", row.target);
                    verdict = ratio >= row.target ? "met" : "MISSED";
                }
            }
            std::printf("%-52s %12s %12s %7.2fx %8s %s\n", row.figure.c_str(), figureText,
                        floorText, ratio, goalText, verdict);
            std::printf("  vs %s%s%s\n", row.floor.c_str(), row.what.empty() ? "" : ": ",
                        row.what.c_str());
        }
        std::fflush(stdout);
    }

  private:
    std::map<std::string, Measured> measured_;
};

}  // namespace

// The library owns the returned benchmark; the pointer is for chaining further settings before the
// run.
benchmark::internal::Benchmark* add(const char* name, BenchFunction function) {
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name, function);
    if (fixedIterations > 0) b->Iterations(fixedIterations);
    return b;
}

void minTime(benchmark::internal::Benchmark* b, double seconds) {
    if (fixedIterations == 0) b->MinTime(seconds);
}

void figure(const char* figureName, const char* floorName, Compare compare, double target,
            const char* what) {
    rows().push_back(FigureRow{figureName, floorName, compare, target, what});
}

// Compacts argv in place: kept is the next free slot and never passes i, so no argument is
// overwritten before it is looked at.
void parseOwnFlags(int* argc, char** argv) {
    static const char kFixed[] = "--fixed_iterations=";
    static const char kPasses[] = "--passes=";
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        // The length leaves out the closing zero, so only the prefix is compared. The same length
        // then finds the value: in --passes=5 it starts 9 characters in.
        if (std::strncmp(argv[i], kFixed, sizeof kFixed - 1) == 0) {
            fixedIterations = std::strtoll(argv[i] + sizeof kFixed - 1, nullptr, 10);
            continue;
        }
        if (std::strncmp(argv[i], kPasses, sizeof kPasses - 1) == 0) {
            // Text that is not a number reads as 0 and is raised to 1, so at least one pass runs.
            passes = std::max(1, std::atoi(argv[i] + sizeof kPasses - 1));
            continue;
        }
        argv[kept++] = argv[i];
    }
    *argc = kept;
    // Keeps the C rule that argv ends with a null pointer after the last argument.
    argv[kept] = nullptr;
}

int runAll() {
    // Whole passes over the suite in turn, rather than each benchmark's repetitions back to
    // back: a change in the machine's load then meets a figure and its floor alike.
    FigureReporter reporter;
    for (int pass = 0; pass < passes; ++pass) {
        if (passes > 1) std::printf("\n== pass %d of %d\n", pass + 1, passes);
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    reporter.printFigures();
    benchmark::Shutdown();
    return 0;
}

}  // namespace brixbench
