// The first GetPoseAtTime after each frame, at display time: it fits the sample clock and the
// motion of the newest sample. Frames 16.7 to 18.7 ms apart on a driven clock, one thread; the
// median, mean and 99th percentile of 20000 frames after 2000 to settle.
//
//   build-bench/bench/brix_first_query
#include <android/log.h>
#include <time.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>
#include "bench/bench_pairs.h"
#include "brix/BrixCore.h"
#include "decode/report_layout.h"
#include "platform/clock.h"
namespace {
std::atomic<int64_t> drivenNanos{0};
int64_t drivenSource() {
    return drivenNanos.load();
}
int64_t steadyNanos() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
}  // namespace
int main() {
    __android_log_set_logger(brixbench::droppingLogger);
    SetFrameLogEnabled(0);
    drivenNanos.store(1000000000000);
    brixMonotonicSetSource(&drivenSource);
    SetConnectedStatus(1);
    const brixbench::WirePair pairs[2] = {brixbench::benchPair(brixbench::FrameMode::Measured, 0),
                                          brixbench::benchPair(brixbench::FrameMode::Measured, 1)};
    std::vector<int64_t> took;
    for (int i = 0; i < 22000; ++i) {
        drivenNanos.fetch_add(16666667 + (i * 7919) % 2000000);
        SendReportPair(pairs[i & 1].a5, REPORT_SIZE, pairs[i & 1].a6, REPORT_SIZE);
        BrixTimedPose out;
        const int64_t t0 = steadyNanos();
        GetPoseAtTime(DEVICE_TYPE_HMD, drivenNanos.load() + 20000000, &out);
        const int64_t t1 = steadyNanos();
        if (i >= 2000) took.push_back(t1 - t0);
    }
    std::sort(took.begin(), took.end());
    double sum = 0;
    for (int64_t t : took) sum += static_cast<double>(t);
    std::printf("first query after a frame: median %.0f ns, mean %.0f ns, p99 %.0f ns\n",
                static_cast<double>(took[took.size() / 2]), sum / took.size(),
                static_cast<double>(took[took.size() * 99 / 100]));
    SetConnectedStatus(0);
    return 0;
}
