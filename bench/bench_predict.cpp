// One prediction side step. Lands with the prediction thread.
#include "bench_figures.h"

namespace brixbench {
void registerPredictBenchmarks() {}
}  // namespace brixbench
