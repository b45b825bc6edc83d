// The public native queries, uncontended, each beside a plain copy of its record.
#include "brix/BrixCore.h"
#include "bench/bench_figures.h"
#include "bench/bench_pairs.h"
#include "bench/floors.h"
#include "store/store.h"

namespace brixbench {
namespace {

// Published records with content and the queries open, without the prediction thread (which
// would write the predicted records meanwhile).
void fillStore(const benchmark::State&) {
    // The frame goes in through the real intake, so the queries find decoded records rather than
    // ones written by hand.
    const WirePair pair = benchPair(FrameMode::Measured, 0);
    SendReportPair(pair.a5, REPORT_SIZE, pair.a6, REPORT_SIZE);
    // Both _locked accessors are used under the store lock. The copy does the prediction thread's
    // part: the pose query answers from the predicted left record, which would otherwise not hold
    // this frame's pose.
    storeLock();
    *machiningControllerPose_locked(Side::Left) = publishedControllerPose_locked(Side::Left);
    storeUnlock();
    setConnectedFlag(2);
}

// Passing the value through DoNotOptimize hides the constant from the compiler, so the query's
// choice by device type stays in the measured work.
DeviceType opaque(DeviceType deviceType) {
    benchmark::DoNotOptimize(deviceType);
    return deviceType;
}

void queryPose(benchmark::State& state) {
    const DeviceType device = opaque(DEVICE_TYPE_LEFT_CONTROLLER);
    for (auto _ : state) {
        // The result is handed to DoNotOptimize on each pass, otherwise the compiler could drop
        // work whose result is unused.
        TrackedDevicePose pose = GetPoseByDeviceType(device);
        benchmark::DoNotOptimize(pose);
    }
}

void queryState(benchmark::State& state) {
    const DeviceType device = opaque(DEVICE_TYPE_LEFT_CONTROLLER);
    for (auto _ : state) {
        ControllerState s = GetControllerStatesByDeviceType(device);
        benchmark::DoNotOptimize(s);
    }
}

void queryLevel(benchmark::State& state) {
    const DeviceType device = opaque(DEVICE_TYPE_LEFT_CONTROLLER);
    for (auto _ : state) {
        int32_t level = GetElectricityByDeviceType(device);
        benchmark::DoNotOptimize(level);
    }
}

// Zero-initialised and never filled: a plain copy costs the same whatever the record holds.
TrackedDevicePose sourcePose;
ControllerState sourceState;
int32_t sourceLevel;

void copyPose(benchmark::State& state) {
    const TrackedDevicePose* source = &sourcePose;
    // Makes the pointer itself opaque, so the compiler cannot assume that it still points to the
    // global above.
    benchmark::DoNotOptimize(source);
    for (auto _ : state) {
        TrackedDevicePose pose = plainCopyPose(source);
        benchmark::DoNotOptimize(pose);
    }
}

void copyState(benchmark::State& state) {
    const ControllerState* source = &sourceState;
    benchmark::DoNotOptimize(source);
    for (auto _ : state) {
        ControllerState s = plainCopyState(source);
        benchmark::DoNotOptimize(s);
    }
}

void copyLevel(benchmark::State& state) {
    const int32_t* source = &sourceLevel;
    benchmark::DoNotOptimize(source);
    for (auto _ : state) {
        // With only four bytes to copy, this floor is nearly all call and loop overhead.
        int32_t level = plainCopyLevel(source);
        benchmark::DoNotOptimize(level);
    }
}

// A setter as the decoders call it, once per frame and record.
void setPose(benchmark::State& state) {
    TrackedDevicePose pose{};
    for (auto _ : state) {
        // The add is inside the timed loop, so the setter's figure includes it.
        pose.pos.x += 1.0f;
        setHmdTrackedDevicePose(pose);
    }
}

}  // namespace

void registerQueryBenchmarks() {
    // Setup runs outside the timed loop. Only the queries need it; the setter and the floors read
    // nothing from the store that must be filled first.
    add("query/GetPoseByDeviceType", queryPose)->Setup(fillStore);
    add("query/GetControllerStatesByDeviceType", queryState)->Setup(fillStore);
    add("query/GetElectricityByDeviceType", queryLevel)->Setup(fillStore);
    add("store/setHmdTrackedDevicePose", setPose);
    add("floor/copy_pose_60_bytes", copyPose);
    add("floor/copy_state_48_bytes", copyState);
    add("floor/copy_level_4_bytes", copyLevel);

    figure("query/GetPoseByDeviceType", "floor/copy_pose_60_bytes", Compare::Cost, 3.0,
           "pose query (predicted left pose), uncontended");
    figure("query/GetControllerStatesByDeviceType", "floor/copy_state_48_bytes", Compare::Cost, 3.0,
           "controller state query, uncontended");
    figure("query/GetElectricityByDeviceType", "floor/copy_level_4_bytes", Compare::Cost, 3.0,
           "battery level query, uncontended");
    // The setter moves one pose record, as the pose query does, so both are set against the same
    // floor.
    figure("store/setHmdTrackedDevicePose", "floor/copy_pose_60_bytes", Compare::Cost, 0.0,
           "a pose setter (the frame runs six record setters and four level setters)");
}

}  // namespace brixbench
