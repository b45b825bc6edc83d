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
#include "decode/hold.h"
#include "decode/pose_math.h"
#include "decode/report_bytes.h"
#include "decode/report_layout.h"
#include "decode/current_reports.h"
#include "store/store.h"

extern "C" {
TrackedDevicePose LeftControl_mmpose_qv7;
TrackedDevicePose RightControl_mmpose_qv7;
}

namespace {

// Where one controller's data lie in the reports; the twins differ in nothing else.
struct ControllerLayout {
    bool statusInA6;  // the status byte travels in the A6 report
    int32_t statusOffset;
    int32_t tripleOffset;  // the controller's variant triple, A5 report
    int32_t buttonsOffset;
    int32_t position[3];     // x, y, z, A5 report
    int32_t orientation[4];  // q0..q3, A5 report
    bool velocitiesInA6;     // the measured velocities travel in the A6 report
    int32_t velocity[3];
    int32_t angularRate[3];
    int32_t BatteryLevels::*batteryLevel;
};

const ControllerLayout kLeftLayout = {false,
                                      A5_LEFT_STATUS,
                                      A5_LEFT_VARIANT,
                                      A5_LEFT_BUTTONS,
                                      {A5_LEFT_POS_X, A5_LEFT_POS_Y, A5_LEFT_POS_Z},
                                      {A5_LEFT_Q0, A5_LEFT_Q1, A5_LEFT_Q2, A5_LEFT_Q3},
                                      false,
                                      {A5_LEFT_VEL_X, A5_LEFT_VEL_Y, A5_LEFT_VEL_Z},
                                      {A5_LEFT_ANG_X, A5_LEFT_ANG_Y, A5_LEFT_ANG_Z},
                                      &BatteryLevels::leftControllerBattery_qv7};

// The right controller's status and measured velocities do not fit in the A5 report: they
// travel in the A6 report.
const ControllerLayout kRightLayout = {true,
                                       A6_RIGHT_STATUS,
                                       A5_RIGHT_VARIANT,
                                       A5_RIGHT_BUTTONS,
                                       {A5_RIGHT_POS_X, A5_RIGHT_POS_Y, A5_RIGHT_POS_Z},
                                       {A5_RIGHT_Q0, A5_RIGHT_Q1, A5_RIGHT_Q2, A5_RIGHT_Q3},
                                       true,
                                       {A6_RIGHT_VEL_X, A6_RIGHT_VEL_Y, A6_RIGHT_VEL_Z},
                                       {A6_RIGHT_ANG_X, A6_RIGHT_ANG_Y, A6_RIGHT_ANG_Z},
                                       &BatteryLevels::rightControllerBattery_qv7};

const ControllerLayout& layoutOf(int32_t side) {
    return side == STORE_SIDE_LEFT ? kLeftLayout : kRightLayout;
}

// Each side's derived-mode state, owned here.
ControllerPoseState leftPoseState;
ControllerPoseState rightPoseState;

// What an exported decoder links to its side: the hold's grip step, the working record and the
// store setter.
struct ControllerLinks {
    int32_t side;
    ControllerPoseState* state;
    void (*gripStep)(int32_t buttons);
    TrackedDevicePose* working;
    void (*publish)(TrackedDevicePose pose);
};

const ControllerLinks kLeftLinks = {STORE_SIDE_LEFT, &leftPoseState, &gripStepL,
                                    &LeftControl_mmpose_qv7,
                                    &brix_setLeftControllerTrackedDevicePose};
const ControllerLinks kRightLinks = {STORE_SIDE_RIGHT, &rightPoseState, &gripStepR,
                                     &RightControl_mmpose_qv7,
                                     &brix_setRightControllerTrackedDevicePose};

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

void decodeAndPublish(const ControllerLinks& links, uint8_t frameMode,
                      int32_t frameIntervalMicros) {
    const uint8_t* a5 = currentReportA5();
    const uint8_t* a6 = currentReportA6();
    bool holding = false;
    if (frameMode != 0) {
        links.gripStep(controllerGripButtons(links.side, a5));
        // Once per frame: the end-of-hold thread may clear the flag at any moment.
        holding = holdIsActive(links.side);
    }
    *links.working = controllerPoseFromReports(links.side, a5, a6, frameMode, frameIntervalMicros,
                                               holding, links.state);
    links.publish(*links.working);
}

}  // namespace

extern "C" {

int32_t controllerGripButtons(int32_t side, const uint8_t* a5) {
    return brix_charToInt(a5, layoutOf(side).buttonsOffset, 1);
}

TrackedDevicePose controllerPoseFromReports(int32_t side, const uint8_t* a5, const uint8_t* a6,
                                            uint8_t frameMode, int32_t frameIntervalMicros,
                                            bool holding, ControllerPoseState* state) {
    const ControllerLayout& layout = layoutOf(side);
    TrackedDevicePose pose{};

    pose.status = brix_charToInt(layout.statusInA6 ? a6 : a5, layout.statusOffset, 1) +
                  statusBonus(a5, layout.tripleOffset);
    pose.bDeviceIsConnected = batteryLevelsFromReports(a5, a6).*layout.batteryLevel > 0;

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
    decodeAndPublish(kLeftLinks, frameMode, frameIntervalMicros);
}

BRIX_HIDDEN void brix_qv7GetRightControllerTrackedDevicePose(uint8_t frameMode,
                                                             int32_t frameIntervalMicros) {
    decodeAndPublish(kRightLinks, frameMode, frameIntervalMicros);
}

BRIX_EXPORT_ALIAS(qv7GetLeftControllerTrackedDevicePose);
BRIX_EXPORT_ALIAS(qv7GetRightControllerTrackedDevicePose);

}  // extern "C"
