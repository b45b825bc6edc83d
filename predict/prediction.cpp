#include "predict/predict.h"

#include <atomic>
#include <cmath>

#include "decode/controls.h"
#include "platform/export_alias.h"
#include "platform/thread.h"
#include "store/store.h"

namespace {

constexpr int64_t kLoopSleepMicros = 3000;
constexpr float kStepTime = 0.003f;
constexpr float kDisplacementFactor = 6.0f;
constexpr float kAdvanceFactor = 10.0f;
constexpr double kProcessNoise = 2.0;
constexpr double kMeasurementNoise = 3.0;

// The thread control: connectStatus, 1 while the prediction thread is to run, and the thread
// helper's state of updateDataThread, which keeps a single prediction thread (platform/thread.h).
// A start joins the previous, already finished thread before creating the next one, so nothing
// accumulates over start/stop cycles; a stop wakes the thread from its sleep and never waits.
// At process exit the thread is stopped and joined, so that it neither outlives the library's
// state nor is left unjoined.
struct PredictionControl {
    std::atomic<int32_t> connectStatus{0};
    BrixThread updateDataThread{&connectStatus};
};
PredictionControl control;

// Each side's prediction state, indexed by the side (store/side.h), and the side's own exported
// step function.
PredictionSide predictions[kSideCount];
PredictionFilters sharedFilters;
void (*const kNavigate[kSideCount])(TrackedDevicePose*, float, int32_t) = {
    brix_Inertial_navigationL, brix_Inertial_navigationR};

// A position that is not finite, or one whose displacement from the last position overflows,
// would put a NaN or an infinity into the three shared filters, which would then stay NaN for
// the life of the process (every later update keeps a NaN estimate). Such a pose is treated as
// not tracked.
bool isUsable(const TrackedDevicePose& pose, const PredictionSide& side) {
    const float coordinate[3] = {pose.pos.x, pose.pos.y, pose.pos.z};
    const float last[3] = {side.last_x, side.last_y, side.last_z};
    for (int axis = 0; axis < 3; ++axis) {
        if (!std::isfinite(coordinate[axis])) return false;
        if (!std::isfinite((coordinate[axis] - last[axis]) * kDisplacementFactor)) return false;
    }
    return true;
}

// Plain float comparisons: +0 equals -0.
bool samePosition(const BrixVector3& a, const BrixVector3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

}  // namespace

extern "C" int32_t poseIsTracked(const TrackedDevicePose* pose) {
    return pose->bDeviceIsConnected && statusIsTracked(pose->status) ? 1 : 0;
}

extern "C" {

void predictionNavigate(PredictionSide* side, PredictionFilters* filters, TrackedDevicePose* pose,
                        float dt, int32_t newPosition) {
    float* coordinate[3] = {&pose->pos.x, &pose->pos.y, &pose->pos.z};
    float* vel[3] = {&side->vel_x, &side->vel_y, &side->vel_z};
    float* last[3] = {&side->last_x, &side->last_y, &side->last_z};
    KalmanState* filterState[3] = {&filters->Kalman_x_v, &filters->Kalman_y_v,
                                   &filters->Kalman_z_v};
    if (newPosition == 1) {
        for (int axis = 0; axis < 3; ++axis) {
            *vel[axis] = (*coordinate[axis] - *last[axis]) * kDisplacementFactor;
            *last[axis] = *coordinate[axis];
        }
    }
    // Without a new position the held filtered velocity is fed back in as the measurement.
    for (int axis = 0; axis < 3; ++axis) {
        *vel[axis] = static_cast<float>(brix_Filter_Kalman(
            static_cast<double>(*vel[axis]), kProcessNoise, kMeasurementNoise, filterState[axis]));
    }
    for (int axis = 0; axis < 3; ++axis) {
        *coordinate[axis] = *coordinate[axis] + (*vel[axis] * kAdvanceFactor) * dt;
    }
}

void predictionSideStep(Side side) {
    PredictionSide& prediction = predictions[sideIndex(side)];

    storeLock();
    const TrackedDevicePose published = publishedControllerPose_locked(side);
    if (poseIsTracked(&published) == 0 || !isUsable(published, prediction)) {
        storeUnlock();
        return;
    }
    TrackedDevicePose* machining = machiningControllerPose_locked(side);
    const int32_t newPosition =
        samePosition(published.pos, prediction.preRawTrackedDevicePose.pos) ? 0 : 1;
    if (newPosition == 1) {
        prediction.preRawTrackedDevicePose = published;
        *machining = published;
    }
    kNavigate[sideIndex(side)](machining, kStepTime, newPosition);
    storeUnlock();
}

BRIX_HIDDEN double brix_Filter_Kalman(double measurement, double q, double r, KalmanState* state) {
    const double p = state->variance + q;
    const double k = p / (r + p);
    const double estimate = (measurement - state->estimate) * k + state->estimate;
    state->estimate = estimate;
    state->variance = p * (1.0 - k);
    return estimate;
}

BRIX_HIDDEN void brix_Inertial_navigationL(TrackedDevicePose* pose, float dt, int32_t newPosition) {
    predictionNavigate(&predictions[sideIndex(Side::Left)], &sharedFilters, pose, dt, newPosition);
}

BRIX_HIDDEN void brix_Inertial_navigationR(TrackedDevicePose* pose, float dt, int32_t newPosition) {
    predictionNavigate(&predictions[sideIndex(Side::Right)], &sharedFilters, pose, dt, newPosition);
}

BRIX_HIDDEN void* brix_UpdateData(void*) {
    // No compensation for the step time or for scheduling: the sleep and the fixed step. A
    // stop ends the sleep at once; the pair of steps after it is the last unless a start has
    // come meanwhile.
    while (brixThreadKeepRunning(&control.updateDataThread)) {
        brixThreadSleep(&control.updateDataThread, kLoopSleepMicros);
        for (Side side : kSides) predictionSideStep(side);
    }
    return nullptr;
}

BRIX_HIDDEN void brix_startUpdateDataThread(void) {
    brixThreadJoinAtExit(&control.updateDataThread);
    // A thread that cannot be started is not reported: the predicted records stay as they are.
    brixThreadStart(&control.updateDataThread, brix_UpdateData, nullptr);
}

BRIX_HIDDEN void brix_endUpdateDataThread(void) {
    brixThreadStop(&control.updateDataThread);
}

BRIX_EXPORT_ALIAS(Filter_Kalman);
BRIX_EXPORT_ALIAS(Inertial_navigationL);
BRIX_EXPORT_ALIAS(Inertial_navigationR);
BRIX_EXPORT_ALIAS(UpdateData);
BRIX_EXPORT_ALIAS(startUpdateDataThread);
BRIX_EXPORT_ALIAS(endUpdateDataThread);

}  // extern "C"
