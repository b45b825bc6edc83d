// GetPoseAtTime uncontended, between two samples deep in the history (a binary search) and
// predicted 20 ms past the newest sample (the render thread's case), each beside its floor:
// the same maths on what it needs, copied from plain memory. The motion fit, made once per new
// sample and device by the first query that needs it, is measured on its own.
#include <cmath>

#include "brix/BrixCore.h"
#include "bench/bench_figures.h"
#include "bench/floors.h"
#include "predict/pose_at_time.h"
#include "store/pose_history.h"
#include "store/store.h"

namespace brixbench {
namespace {

constexpr int64_t kFramePeriod = 16666667;
constexpr int64_t kStart = 1000000000;
constexpr int64_t kAhead = 20000000;
constexpr int kFrames = POSE_HISTORY_CAPACITY;

// A head turning at 2 rad/s and moving at 0.5 m/s, 60 Hz, its reported rates the true ones (so
// that the fit takes its dearest path: every rate checked and filtered).
PoseSample headSample(int frame, int64_t start) {
    const double t = frame * (static_cast<double>(kFramePeriod) / 1e9);
    PoseSample s{};
    s.timeNanos = start + frame * kFramePeriod;
    s.ordinal = static_cast<uint32_t>(frame);
    s.pose.pos = {static_cast<float>(0.5 * t), 1.6f, -0.2f};
    s.pose.rot = {0.0f, static_cast<float>(std::sin(t)), 0.0f, static_cast<float>(std::cos(t))};
    s.pose.vecVelocity = {0.5f, 0.0f, 0.0f};
    s.pose.vecAngularVelocity = {0.0f, 2.0f, 0.0f};
    s.pose.status = 3;
    s.pose.bDeviceIsConnected = true;
    return s;
}

PoseSample plainSamples[kFrames];

// The whole ring replaced, after whatever earlier benchmarks' frames left in it.
void fillHistory(const benchmark::State&) {
    const uint32_t count = poseHistoryCount(DEVICE_TYPE_HMD);
    const int64_t start =
        count == 0 ? kStart : poseHistoryTimeOf(DEVICE_TYPE_HMD, count - 1) + kFramePeriod;
    for (int i = 0; i < kFrames; ++i) {
        plainSamples[i] = headSample(i, start);
        poseHistoryAppend(DEVICE_TYPE_HMD, &plainSamples[i].pose, plainSamples[i].timeNanos);
    }
    setConnectedFlag(2);
}

// Between the samples 60 and 59 frames before the newest, a third of the way.
int64_t interpolationTime() {
    return plainSamples[kFrames - 61].timeNanos + kFramePeriod / 3;
}

int64_t predictionTime() {
    return plainSamples[kFrames - 1].timeNanos + kAhead;
}

void queryInterpolated(benchmark::State& state) {
    int64_t t = interpolationTime();
    benchmark::DoNotOptimize(t);
    for (auto _ : state) {
        BrixTimedPose out;
        benchmark::DoNotOptimize(GetPoseAtTime(DEVICE_TYPE_HMD, t, &out));
        benchmark::DoNotOptimize(out);
    }
}

void queryPredicted(benchmark::State& state) {
    int64_t t = predictionTime();
    benchmark::DoNotOptimize(t);
    for (auto _ : state) {
        BrixTimedPose out;
        benchmark::DoNotOptimize(GetPoseAtTime(DEVICE_TYPE_HMD, t, &out));
        benchmark::DoNotOptimize(out);
    }
}

void floorInterpolated(benchmark::State& state) {
    const PoseSample* two = &plainSamples[kFrames - 61];
    int64_t t = interpolationTime();
    benchmark::DoNotOptimize(two);
    benchmark::DoNotOptimize(t);
    for (auto _ : state) {
        BrixTimedPose out = interpolateTwoSamples(two, t);
        benchmark::DoNotOptimize(out);
    }
}

// The samples within the fit window before the newest, as the query gathers them.
int32_t windowCount(const PoseAtTimeSettings& settings) {
    int32_t count = 1;
    while (count < settings.fitMaxSamples && count * kFramePeriod <= settings.fitWindowNanos) {
        ++count;
    }
    return count;
}

void floorPredicted(benchmark::State& state) {
    const PoseAtTimeSettings settings = poseAtTimeDefaultSettings();
    const int32_t count = windowCount(settings);
    PoseMotion motion;
    poseFitMotion(&plainSamples[kFrames - count], count, &settings, &motion);
    const PoseSample* newest = &plainSamples[kFrames - 1];
    const PoseMotion* fitted = &motion;
    int64_t t = predictionTime();
    benchmark::DoNotOptimize(newest);
    benchmark::DoNotOptimize(fitted);
    benchmark::DoNotOptimize(t);
    for (auto _ : state) {
        BrixTimedPose out = extrapolateNewest(newest, fitted, t, &settings);
        benchmark::DoNotOptimize(out);
    }
}

void fitWindow(benchmark::State& state) {
    const PoseAtTimeSettings settings = poseAtTimeDefaultSettings();
    const int32_t count = windowCount(settings);
    const PoseSample* window = &plainSamples[kFrames - count];
    benchmark::DoNotOptimize(window);
    for (auto _ : state) {
        PoseMotion motion;
        poseFitMotion(window, count, &settings, &motion);
        benchmark::DoNotOptimize(motion);
    }
}

// The fit of the first sample after a loss of tracking: the run before the loss, as long as the
// window takes, checked for the verdict on its rates (the rare path).
void fitAfterLoss(benchmark::State& state) {
    const PoseAtTimeSettings settings = poseAtTimeDefaultSettings();
    const int32_t count = windowCount(settings);
    const PoseSample* earlier = &plainSamples[kFrames - count - 1];
    const PoseSample* newest = &plainSamples[kFrames - 1];
    benchmark::DoNotOptimize(earlier);
    benchmark::DoNotOptimize(newest);
    for (auto _ : state) {
        PoseMotion motion;
        poseFitMotionAfterLoss(newest, 1, earlier, count - 1, &settings, &motion);
        benchmark::DoNotOptimize(motion);
    }
}

// A new sample appended and asked for 20 ms past it: the append, the gathering of the window
// from the history, the fit and the extrapolation (what the first query after a frame pays).
void firstQueryAfterFrame(benchmark::State& state) {
    const int64_t start =
        poseHistoryTimeOf(DEVICE_TYPE_HMD, poseHistoryCount(DEVICE_TYPE_HMD) - 1) + kFramePeriod;
    int i = 0;
    for (auto _ : state) {
        const PoseSample s = headSample(i, start);
        poseHistoryAppend(DEVICE_TYPE_HMD, &s.pose, s.timeNanos);
        BrixTimedPose out;
        benchmark::DoNotOptimize(GetPoseAtTime(DEVICE_TYPE_HMD, s.timeNanos + kAhead, &out));
        benchmark::DoNotOptimize(out);
        ++i;
    }
}

// What every frame adds to the intake: the four published poses appended to the history.
void recordFrame(benchmark::State& state) {
    int64_t t = poseHistoryTimeOf(DEVICE_TYPE_HMD, poseHistoryCount(DEVICE_TYPE_HMD) - 1);
    const TrackedDevicePose* const poses[POSE_HISTORY_DEVICES] = {
        &Hmd_mmpose_qv7, &LeftControl_mmpose_qv7, &RightControl_mmpose_qv7,
        &BaseStation_mmpose_qv7};
    for (auto _ : state) {
        t += kFramePeriod;
        poseHistoryRecordFrame(poses, t);
    }
}

}  // namespace

void registerPoseAtTimeBenchmarks() {
    add("pose_at_time/record_frame", recordFrame)->Setup(fillHistory);
    add("pose_at_time/interpolated", queryInterpolated)->Setup(fillHistory);
    add("pose_at_time/predicted_20ms", queryPredicted)->Setup(fillHistory);
    add("floor/interpolate_two_samples", floorInterpolated)->Setup(fillHistory);
    add("floor/extrapolate_newest_sample", floorPredicted)->Setup(fillHistory);
    add("pose_at_time/fit_motion", fitWindow)->Setup(fillHistory);
    add("pose_at_time/first_query_after_frame", firstQueryAfterFrame)->Setup(fillHistory);
    add("pose_at_time/fit_after_loss", fitAfterLoss)->Setup(fillHistory);
    figure("pose_at_time/interpolated", "floor/interpolate_two_samples", Compare::Cost, 2.0,
           "GetPoseAtTime between two samples 1 s back (searched)");
    figure("pose_at_time/predicted_20ms", "floor/extrapolate_newest_sample", Compare::Cost, 2.0,
           "GetPoseAtTime 20 ms past the newest sample (its motion fitted already)");
    figure("pose_at_time/record_frame", "cipher/decipher_two_reports", Compare::Cost, 0.0,
           "the history's append of the four published poses, once per frame");
    figure("pose_at_time/fit_motion", "floor/extrapolate_newest_sample", Compare::Cost, 0.0,
           "the fit, once per new sample and device, by the first query after it");
    figure("pose_at_time/first_query_after_frame", "floor/extrapolate_newest_sample", Compare::Cost,
           0.0, "a sample appended, then GetPoseAtTime 20 ms past it (gathering and fit included)");
    figure("pose_at_time/fit_after_loss", "floor/extrapolate_newest_sample", Compare::Cost, 0.0,
           "the fit of a device's first sample after a loss, with the verdict of the run before");
}

}  // namespace brixbench
