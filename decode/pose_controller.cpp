// Controller pose decoders: position, orientation, status and connected flag in both frame
// modes; velocities read from the reports in measured mode and estimated from the step between
// changed positions in derived mode, while a release-velocity hold is active.
//
// Threads: the decoders and all derived-mode state below run on the intake thread only. The
// one value shared with another thread is the hold flag (hold.h), which an end-of-hold thread
// may clear at any moment; it is read once per frame, after the grip step.
#include <atomic>
#include <cmath>

#include "decode/decoders.h"
#include "decode/hold.h"
#include "decode/pose_math.h"

extern "C" {
TrackedDevicePose LeftControl_mmpose_qv7;
TrackedDevicePose RightControl_mmpose_qv7;
}

namespace {

// Derived-mode state of each controller: zero at load, never reset (not on disconnection, not
// on a change of mode), so the first derived-mode frame compares against the origin.
// Last position and orientation: those of the last derived-mode frame whose position changed.
BrixVector3 mmpos_leftControlLast;
BrixVector3 mmpos_rightControlLast;
BrixQuatXYZW mmrot_leftControlLast;
BrixQuatXYZW mmrot_rightControlLast;
// Velocities captured for the current (or last) hold.
BrixVector3 mmvecVelocity_Last;
BrixVector3 mmvecVelocity_LastR;
BrixVector3 mmvecAngularVelocity_Last;
BrixVector3 mmvecAngularVelocity_LastR;
// Set by a capture, cleared by the next changed-position frame outside a hold.
uint8_t holdCapturedL;
uint8_t holdCapturedR;

// Where one controller's data lie and which state is its own; the twins differ in nothing else.
struct ControllerSide {
    const uint8_t* const* statusReport;  // current-report pointer of the status byte
    int32_t statusOffset;
    int32_t tripleOffset;  // the controller's variant triple, A5 report
    int32_t buttonsOffset;
    int32_t position[3];                   // x, y, z, A5 report
    int32_t orientation[4];                // q0..q3, A5 report
    const uint8_t* const* velocityReport;  // current-report pointer of the measured velocities
    int32_t velocity[3];
    int32_t angularRate[3];
    const int32_t* batteryLevel;
    void (*gripStep)(int32_t buttons);
    std::atomic<uint8_t>* holdActive;
    TrackedDevicePose* working;
    void (*publish)(TrackedDevicePose pose);
    BrixVector3* lastPosition;
    BrixQuatXYZW* lastOrientation;
    BrixVector3* storedVelocity;
    BrixVector3* storedAngularVelocity;
    uint8_t* holdCaptured;
};

const ControllerSide kLeftSide = {&ggchar1_qv7,
                                  A5_LEFT_STATUS,
                                  A5_LEFT_VARIANT,
                                  A5_LEFT_BUTTONS,
                                  {A5_LEFT_POS_X, A5_LEFT_POS_Y, A5_LEFT_POS_Z},
                                  {A5_LEFT_Q0, A5_LEFT_Q1, A5_LEFT_Q2, A5_LEFT_Q3},
                                  &ggchar1_qv7,
                                  {A5_LEFT_VEL_X, A5_LEFT_VEL_Y, A5_LEFT_VEL_Z},
                                  {A5_LEFT_ANG_X, A5_LEFT_ANG_Y, A5_LEFT_ANG_Z},
                                  &leftControllerBattery_qv7,
                                  &gripStepL,
                                  &holdActiveL,
                                  &LeftControl_mmpose_qv7,
                                  &setLeftControllerTrackedDevicePose,
                                  &mmpos_leftControlLast,
                                  &mmrot_leftControlLast,
                                  &mmvecVelocity_Last,
                                  &mmvecAngularVelocity_Last,
                                  &holdCapturedL};

// The right controller's status and measured velocities do not fit in the A5 report: they
// travel in the A6 report.
const ControllerSide kRightSide = {&ggchar2_qv7,
                                   A6_RIGHT_STATUS,
                                   A5_RIGHT_VARIANT,
                                   A5_RIGHT_BUTTONS,
                                   {A5_RIGHT_POS_X, A5_RIGHT_POS_Y, A5_RIGHT_POS_Z},
                                   {A5_RIGHT_Q0, A5_RIGHT_Q1, A5_RIGHT_Q2, A5_RIGHT_Q3},
                                   &ggchar2_qv7,
                                   {A6_RIGHT_VEL_X, A6_RIGHT_VEL_Y, A6_RIGHT_VEL_Z},
                                   {A6_RIGHT_ANG_X, A6_RIGHT_ANG_Y, A6_RIGHT_ANG_Z},
                                   &rightControllerBattery_qv7,
                                   &gripStepR,
                                   &holdActiveR,
                                   &RightControl_mmpose_qv7,
                                   &setRightControllerTrackedDevicePose,
                                   &mmpos_rightControlLast,
                                   &mmrot_rightControlLast,
                                   &mmvecVelocity_LastR,
                                   &mmvecAngularVelocity_LastR,
                                   &holdCapturedR};

constexpr BrixVector3 kZeroVector = {0.0f, 0.0f, 0.0f};

// A triple whose second and third bytes read (1, 0), whatever its first, marks a controller
// whose status is two higher than its status byte says.
int32_t statusBonus(const uint8_t* a5, int32_t tripleOffset) {
    return a5[tripleOffset + 1] == 1 && a5[tripleOffset + 2] == 0 ? 2 : 0;
}

// The velocities of the step from the last changed position to this frame's, at the nominal
// period of the frame interval's class (not the measured interval).
void captureVelocities(const ControllerSide& side, const TrackedDevicePose& pose, BrixVector3 d,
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
    velocity.x = FilterSensor(d.x / period * kRateFactor) * kVelocityGain;
    velocity.y = FilterSensor(d.y / period * kRateFactor) * kVelocityGain;
    // pos.z is the negated report z: negating again makes the velocity follow the report's z,
    // as in measured mode.
    velocity.z = -FilterSensor(d.z / period * kRateFactor) * kVelocityGain;

    const BrixQuatXYZW& p = *side.lastOrientation;
    BrixVector3 a = GetEulervecAngularVelocityAngle(p.x, p.y, p.z, p.w, pose.rot.x, pose.rot.y,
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
    *side.storedVelocity = velocity;
    *side.storedAngularVelocity = FilterSensor0(a.x, a.y, a.z);
}

void derivedVelocities(const ControllerSide& side, TrackedDevicePose* pose,
                       int32_t frameIntervalMicros) {
    const BrixVector3& last = *side.lastPosition;
    const BrixVector3 d = {pose->pos.x - last.x, pose->pos.y - last.y, pose->pos.z - last.z};
    // Exact comparisons: a difference that is not a number (all-zero orientation) is unchanged.
    const bool changed = std::fabs(d.x) > 0.0f || std::fabs(d.y) > 0.0f || std::fabs(d.z) > 0.0f;
    // Once per frame: the end-of-hold thread may clear the flag at any moment.
    const bool holding = side.holdActive->load() != 0;

    if (changed) {
        if (!holding) {
            *side.holdCaptured = 0;
        } else if (*side.holdCaptured == 0) {
            *side.holdCaptured = 1;
            captureVelocities(side, *pose, d, frameIntervalMicros);
        }
        *side.lastPosition = pose->pos;
        *side.lastOrientation = pose->rot;
    }
    // A hold publishes the stored values, even before its first capture.
    pose->vecVelocity = holding ? *side.storedVelocity : kZeroVector;
    pose->vecAngularVelocity = holding ? *side.storedAngularVelocity : kZeroVector;
}

void decodeControllerPose(const ControllerSide& side, uint8_t frameMode,
                          int32_t frameIntervalMicros) {
    const uint8_t* a5 = ggchar1_qv7;
    const uint8_t* a6 = ggchar2_qv7;
    TrackedDevicePose* pose = side.working;

    pose->status =
        charToInt(*side.statusReport, side.statusOffset, 1) + statusBonus(a5, side.tripleOffset);
    pose->bDeviceIsConnected = *side.batteryLevel > 0;

    const bool derived = frameMode != 0;
    if (derived) side.gripStep(charToInt(a5, side.buttonsOffset, 1));

    const int32_t x = charToInt(a5, side.position[0], 2);
    const int32_t y = charToInt(a5, side.position[1], 2);
    const int32_t z = charToInt(a5, side.position[2], 2);
    const int32_t h = charToInt(a6, A6_HEIGHT_OFFSET, 2);
    pose->rot = orientationFromReport(
        charToInt(a5, side.orientation[0], 2), charToInt(a5, side.orientation[1], 2),
        charToInt(a5, side.orientation[2], 2), charToInt(a5, side.orientation[3], 2));

    const BrixVector3 r = GetRotationCenter(pose->rot.x, pose->rot.y, pose->rot.z, pose->rot.w,
                                            QV7_ROTATION_CENTER_POS.x, QV7_ROTATION_CENTER_POS.y,
                                            QV7_ROTATION_CENTER_POS.z);
    // The offset is removed in report units, before scaling. Intended: its z component is
    // subtracted from the inverted z in derived mode but added to it in measured mode.
    pose->pos.x = (static_cast<float>(x) - r.x) * kPositionScale;
    pose->pos.y = (static_cast<float>(y - h) - r.y) * kPositionScale;
    if (derived) {
        pose->pos.z = (static_cast<float>(-z) - r.z) * kPositionScale;
        derivedVelocities(side, pose, frameIntervalMicros);
    } else {
        pose->pos.z = -(static_cast<float>(z) - r.z) * kPositionScale;
        velocitiesFromReport(*side.velocityReport, side.velocity, side.angularRate, pose);
    }

    side.publish(*pose);
}

}  // namespace

extern "C" {

void qv7GetLeftControllerTrackedDevicePose(uint8_t frameMode, int32_t frameIntervalMicros) {
    decodeControllerPose(kLeftSide, frameMode, frameIntervalMicros);
}

void qv7GetRightControllerTrackedDevicePose(uint8_t frameMode, int32_t frameIntervalMicros) {
    decodeControllerPose(kRightSide, frameMode, frameIntervalMicros);
}

}  // extern "C"
