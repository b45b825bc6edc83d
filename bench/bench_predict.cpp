// One prediction side step, as the prediction thread runs it every 3 ms for each controller:
// with the published position unchanged (advance with the held velocity) and with a new one
// (take-over, here including the setter that publishes it). The floor is the step function
// alone on a record of its own, without the store.
#include "brix/BrixCore.h"
#include "bench/bench_figures.h"
#include "predict/predict.h"
#include "store/store.h"

namespace brixbench {
namespace {

constexpr float kStepTime = 0.003f;

TrackedDevicePose trackedPose(float x) {
    TrackedDevicePose pose{};
    pose.pos = {x, 1.2f, -0.3f};
    pose.rot = {0.1f, 0.2f, 0.3f, 0.927f};
    pose.status = 3;
    pose.bDeviceIsConnected = true;
    return pose;
}

void sideStepHeld(benchmark::State& state) {
    setLeftControllerTrackedDevicePose(trackedPose(0.1f));
    predictionSideStep(Side::Left);  // takes the pose over once
    for (auto _ : state) predictionSideStep(Side::Left);
}

void sideStepNew(benchmark::State& state) {
    const TrackedDevicePose poses[2] = {trackedPose(0.1f), trackedPose(0.2f)};
    int phase = 0;
    for (auto _ : state) {
        setLeftControllerTrackedDevicePose(poses[phase]);
        predictionSideStep(Side::Left);
        phase ^= 1;
    }
}

void navigationHeld(benchmark::State& state) {
    TrackedDevicePose pose = trackedPose(0.1f);
    Inertial_navigationL(&pose, kStepTime, 1);
    for (auto _ : state) {
        Inertial_navigationL(&pose, kStepTime, 0);
        benchmark::DoNotOptimize(pose);
    }
}

void navigationNew(benchmark::State& state) {
    const TrackedDevicePose poses[2] = {trackedPose(0.1f), trackedPose(0.2f)};
    TrackedDevicePose pose;
    int phase = 0;
    for (auto _ : state) {
        pose = poses[phase];
        Inertial_navigationL(&pose, kStepTime, 1);
        benchmark::DoNotOptimize(pose);
        phase ^= 1;
    }
}

}  // namespace

void registerPredictBenchmarks() {
    add("predict/side_step_held", sideStepHeld);
    add("predict/side_step_new", sideStepNew);
    add("predict/navigation_held", navigationHeld);
    add("predict/navigation_new", navigationNew);

    figure("predict/side_step_held", "predict/navigation_held", Compare::Cost, 0.0,
           "side step under the store lock, position unchanged: advance with the held velocity");
    figure("predict/side_step_new", "predict/navigation_new", Compare::Cost, 0.0,
           "side step with a new published position (setter included): take-over and advance");
}

}  // namespace brixbench
