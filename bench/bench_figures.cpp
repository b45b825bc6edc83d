#include "bench_figures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace brixbench {
namespace {

struct FigureRow {
    std::string figure;
    std::string floor;
    Compare compare;
    double target;
    std::string what;
};

struct Measured {
    double nanosPerIteration = 0.0;
    double itemsPerSecond = 0.0;
    bool fromMedian = false;
};

int64_t fixedIterations = 0;

std::vector<FigureRow>& rows() {
    static std::vector<FigureRow> table;
    return table;
}

// Prints the usual console table, keeps each run's time (the median when there are
// repetitions) and prints the figures against their floors at the end.
class FigureReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate;
            if (median && run.aggregate_name != "median") continue;
            std::string key = run.run_name.function_name;
            if (!run.run_name.threads.empty()) key += "/" + run.run_name.threads;
            Measured& m = measured_[key];
            if (m.fromMedian && !median) continue;
            const double unitsPerSecond = benchmark::GetTimeUnitMultiplier(run.time_unit);
            m.nanosPerIteration = run.GetAdjustedRealTime() / unitsPerSecond * 1e9;
            const auto items = run.counters.find("items_per_second");
            m.itemsPerSecond = items == run.counters.end() ? 0.0 : items->second.value;
            m.fromMedian = median;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nFigures beside their floors (same run%s)\n",
                    anyMedian() ? ", medians of the repetitions" : "");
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
            if (row.compare == Compare::Cost) {
                std::snprintf(figureText, sizeof figureText, "%.1f ns",
                              f->second.nanosPerIteration);
                std::snprintf(floorText, sizeof floorText, "%.1f ns", b->second.nanosPerIteration);
                ratio = f->second.nanosPerIteration / b->second.nanosPerIteration;
                if (row.target > 0.0) {
                    std::snprintf(goalText, sizeof goalText, "<= %.1f", row.target);
                    verdict = ratio <= row.target ? "met" : "MISSED";
                }
            } else {
                std::snprintf(figureText, sizeof figureText, "%.1f M/s",
                              f->second.itemsPerSecond / 1e6);
                std::snprintf(floorText, sizeof floorText, "%.1f M/s",
                              b->second.itemsPerSecond / 1e6);
                ratio = f->second.itemsPerSecond / b->second.itemsPerSecond;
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
    bool anyMedian() const {
        for (const auto& entry : measured_) {
            if (entry.second.fromMedian) return true;
        }
        return false;
    }

    std::map<std::string, Measured> measured_;
};

}  // namespace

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

void parseOwnFlags(int* argc, char** argv) {
    static const char kFixed[] = "--fixed_iterations=";
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp(argv[i], kFixed, sizeof kFixed - 1) == 0) {
            fixedIterations = std::strtoll(argv[i] + sizeof kFixed - 1, nullptr, 10);
            continue;
        }
        argv[kept++] = argv[i];
    }
    *argc = kept;
    argv[kept] = nullptr;
}

int runAll() {
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace brixbench
