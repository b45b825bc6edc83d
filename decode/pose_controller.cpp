// Controller pose decoders: position, orientation, status and connected flag in both frame
// modes; velocities read from the reports in measured mode and estimated from the step between
// changed positions in derived mode, while a release-velocity hold is active.
//
// The one value shared with another thread is the hold flag (hold.h), which an end-of-hold
// thread may clear at any moment; the exported decoders read it once per frame, after the grip
// step, and hand it to the core.
#include "decode/pose_controller.h"

#include <cmath>

#include "decode/battery.h"
#include "decode/controller_side.h"
#include "decode/current_reports.h"
#include "decode/hold.h"
#include "decode/pose_math.h"
#include "decode/report_bytes.h"

extern "C" {
TrackedDevicePose LeftControl_mmpose_qv7;
TrackedDevicePose RightControl_mmpose_qv7;
}

namespace {

// Each side's derived-mode state and its working record, owned here; where the side's fields
// lie and which setter publishes it are in its descriptor (decode/controller_side.h).
ControllerPoseState poseStates[kSideCount];
TrackedDevicePose* const kWorkingPoses[kSideCount] = {&LeftControl_mmpose_qv7,
                                                      &RightControl_mmpose_qv7};

constexpr BrixVector3 kZeroVector = {0.0f, 0.0f, 0.0f};

// A triple whose second and third bytes read (1, 0), whatever its first, marks a controller
// whose status is two higher than its status byte says.
int32_t statusBonus(const uint8_t* a5, int32_t tripleOffset) {
    return a5[tripleOffset + 1] == 1 && a5[tripleOffset + 2] == 0 ? 2 : 0;
}

// The velocities of the step from the last changed position to this frame's, at the nominal
// period of the frame interval's class (not the measured interval).
void captureVelocities(ControllerPoseState* state, const TrackedDevicePose& pose, BrixVector3 d,
                       int32_t frameIntervalMicros) {
    int periodClass = 1;
    float period = kPeriodClass1Ms;
    if (frameIntervalMicros >= kPeriodClass3FromMicros) {
        periodClass = 3;
        period = kPeriodClass3Ms;
    } else if (frameIntervalMicros >= kPeriodClass2FromMicros) {
        periodClass = 2;
        period = kPeriodClass2Ms;
    }

    // Division by the period first, then the rate factor; the dead band acts before the gain.
    BrixVector3 velocity;
    velocity.x = brix_FilterSensor(d.x / period * kRateFactor) * kVelocityGain;
    velocity.y = brix_FilterSensor(d.y / period * kRateFactor) * kVelocityGain;
    // pos.z is the negated report z: negating again makes the velocity follow the report's z,
    // as in measured mode.
    velocity.z = -brix_FilterSensor(d.z / period * kRateFactor) * kVelocityGain;

    const BrixQuatXYZW& p = state->lastOrientation;
    BrixVector3 a = brix_GetEulervecAngularVelocityAngle(p.x, p.y, p.z, p.w, pose.rot.x, pose.rot.y,
                                                         pose.rot.z, pose.rot.w);
    // Brings the angle to one 16.667 ms step: derived-mode angular velocity is in degrees per
    // step, not radians per second.
    if (periodClass == 2) {
        a.x = a.x * 0.5f;
        a.y = a.y * 0.5f;
        a.z = a.z * 0.5f;
    } else if (periodClass == 3) {
        a.x = a.x / 3.0f;
        a.y = a.y / 3.0f;
        a.z = a.z / 3.0f;
    }
    state->storedVelocity = velocity;
    state->storedAngularVelocity = brix_FilterSensor0(a.x, a.y, a.z);
}

void derivedVelocities(ControllerPoseState* state, bool holding, TrackedDevicePose* pose,
                       int32_t frameIntervalMicros) {
    const BrixVector3& last = state->lastPosition;
    const BrixVector3 d = {pose->pos.x - last.x, pose->pos.y - last.y, pose->pos.z - last.z};
    // Exact comparisons: a difference that is not a number (all-zero orientation) is unchanged.
    const bool changed = std::fabs(d.x) > 0.0f || std::fabs(d.y) > 0.0f || std::fabs(d.z) > 0.0f;

    if (changed) {
        if (!holding) {
            state->holdCaptured = 0;
        } else if (state->holdCaptured == 0) {
            state->holdCaptured = 1;
            captureVelocities(state, *pose, d, frameIntervalMicros);
        }
        state->lastPosition = pose->pos;
        state->lastOrientation = pose->rot;
    }
    // A hold publishes the stored values, even before its first capture.
    pose->vecVelocity = holding ? state->storedVelocity : kZeroVector;
    pose->vecAngularVelocity = holding ? state->storedAngularVelocity : kZeroVector;
}

void decodeAndPublish(Side side, uint8_t frameMode, int32_t frameIntervalMicros) {
    const uint8_t* a5 = currentReportA5();
    const uint8_t* a6 = currentReportA6();
    bool holding = false;
    if (frameMode != 0) {
        holdGripStep(side, controllerGripButtons(side, a5));
        // Once per frame: the end-of-hold thread may clear the flag at any moment.
        holding = holdIsActive(side);
    }
    TrackedDevicePose* working = kWorkingPoses[sideIndex(side)];
    *working = controllerPoseFromReports(side, a5, a6, frameMode, frameIntervalMicros, holding,
                                         &poseStates[sideIndex(side)]);
    controllerSide(side).publishPose(*working);
}

}  // namespace

extern "C" {

int32_t controllerGripButtons(Side side, const uint8_t* a5) {
    return brix_charToInt(a5, controllerSide(side).buttonsOffset, 1);
}

TrackedDevicePose controllerPoseFromReports(Side side, const uint8_t* a5, const uint8_t* a6,
                                            uint8_t frameMode, int32_t frameIntervalMicros,
                                            bool holding, ControllerPoseState* state) {
    const ControllerSide& layout = controllerSide(side);
    TrackedDevicePose pose{};

    pose.status = brix_charToInt(layout.statusInA6 ? a6 : a5, layout.statusOffset, 1) +
                  statusBonus(a5, layout.variantOffset);
    pose.bDeviceIsConnected = controllerBatteryLevel(side, a5) > 0;

    const int32_t x = brix_charToInt(a5, layout.position[0], 2);
    const int32_t y = brix_charToInt(a5, layout.position[1], 2);
    const int32_t z = brix_charToInt(a5, layout.position[2], 2);
    const int32_t h = brix_charToInt(a6, A6_HEIGHT_OFFSET, 2);
    pose.rot = orientationFromReport(
        brix_charToInt(a5, layout.orientation[0], 2), brix_charToInt(a5, layout.orientation[1], 2),
        brix_charToInt(a5, layout.orientation[2], 2), brix_charToInt(a5, layout.orientation[3], 2));

    const BrixVector3 r = brix_GetRotationCenter(
        pose.rot.x, pose.rot.y, pose.rot.z, pose.rot.w, QV7_ROTATION_CENTER_POS.x,
        QV7_ROTATION_CENTER_POS.y, QV7_ROTATION_CENTER_POS.z);
    // The offset is removed in report units, before scaling. Intended: its z component is
    // subtracted from the inverted z in derived mode but added to it in measured mode.
    pose.pos.x = (static_cast<float>(x) - r.x) * kPositionScale;
    pose.pos.y = (static_cast<float>(y - h) - r.y) * kPositionScale;
    if (frameMode != 0) {
        pose.pos.z = (static_cast<float>(-z) - r.z) * kPositionScale;
        derivedVelocities(state, holding, &pose, frameIntervalMicros);
    } else {
        pose.pos.z = -(static_cast<float>(z) - r.z) * kPositionScale;
        velocitiesFromReport(layout.velocitiesInA6 ? a6 : a5, layout.velocity, layout.angularRate,
                             &pose);
    }
    return pose;
}

BRIX_HIDDEN void brix_qv7GetLeftControllerTrackedDevicePose(uint8_t frameMode,
                                                            int32_t frameIntervalMicros) {
    decodeAndPublish(Side::Left, frameMode, frameIntervalMicros);
}

BRIX_HIDDEN void brix_qv7GetRightControllerTrackedDevicePose(uint8_t frameMode,
                                                             int32_t frameIntervalMicros) {
    decodeAndPublish(Side::Right, frameMode, frameIntervalMicros);
}

BRIX_EXPORT_ALIAS(qv7GetLeftControllerTrackedDevicePose);
BRIX_EXPORT_ALIAS(qv7GetRightControllerTrackedDevicePose);

}  // extern "C"
