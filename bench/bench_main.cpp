// The native benchmark suite. Every line of the library's log goes to a logger that drops it,
// so that the figures are the library's own work; the few benchmarks that measure a written
// line install a real sink for their own run.
#include <android/log.h>

#include "bench/bench_figures.h"
#include "bench/bench_pairs.h"

namespace brixbench {
void registerFrameBenchmarks();
void registerQueryBenchmarks();
void registerPredictBenchmarks();
void registerContentionBenchmarks();
void registerPoseAtTimeBenchmarks();
void registerInputEventBenchmarks();
}  // namespace brixbench

int main(int argc, char** argv) {
    brixbench::parseOwnFlags(&argc, argv);
    __android_log_set_logger(brixbench::droppingLogger);
    brixbench::registerFrameBenchmarks();
    brixbench::registerQueryBenchmarks();
    brixbench::registerPredictBenchmarks();
    brixbench::registerContentionBenchmarks();
    brixbench::registerPoseAtTimeBenchmarks();
    brixbench::registerInputEventBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    return brixbench::runAll();
}
