// Report pairs for the benchmarks and the frame driver: a full frame that every decoder works
// on (all four devices present, both controllers tracked), in both frame modes, enciphered with
// the build's key exactly as the kit sends it.
#ifndef BRIX_BENCH_PAIRS_H
#define BRIX_BENCH_PAIRS_H

#include <android/log.h>

#include <cstdint>

#include "decode/report_layout.h"

namespace brixbench {

struct WirePair {
    uint8_t a5[REPORT_SIZE];
    uint8_t a6[REPORT_SIZE];
};

enum class FrameMode { Measured, Derived };

// Two frames of the same mode whose positions differ, so that the decoders and the prediction
// thread see movement when they alternate. phase 0 or 1.
WirePair benchPair(FrameMode mode, int phase);

// A logger for __android_log_set_logger that drops every line: what a benchmark then measures
// is the library's own work, formatting of the line included.
void droppingLogger(const struct __android_logger_data* data, const char* message);

}  // namespace brixbench

#endif
