/*
 * Controller pose decoding: the pure core behind qv7GetLeftControllerTrackedDevicePose and
 * qv7GetRightControllerTrackedDevicePose (BrixCore.h), and the derived-mode state it carries
 * from frame to frame.
 *
 * Owns one ControllerPoseState per controller side (private to pose_controller.cpp) and the
 * working records LeftControl_mmpose_qv7 / RightControl_mmpose_qv7 (exported data); where a
 * side's fields lie is its descriptor's (decode/controller_side.h). The exported
 * decoders run the grip step of the hold in derived mode, read the hold flag once after it,
 * pass the current reports and their side's state to the core, and publish what it returns.
 *
 * Threads: the exported decoders and their state, the intake thread only; the core touches
 * nothing but its arguments, any thread.
 */
#ifndef BRIX_DECODE_POSE_CONTROLLER_H
#define BRIX_DECODE_POSE_CONTROLLER_H

#include "brix/BrixCore.h"
#include "platform/export_alias.h"
#include "store/side.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Derived-mode state of one controller: zero at load and never reset (not on disconnection,
 * not on a change of mode), so the first derived-mode frame compares against the origin.
 * Measured-mode frames neither read nor change it. */
typedef struct ControllerPoseState {
    /* Position and orientation of the last derived-mode frame whose position changed. */
    BrixVector3 lastPosition;
    BrixQuatXYZW lastOrientation;
    /* Velocities captured for the current (or last) hold. */
    BrixVector3 storedVelocity;
    BrixVector3 storedAngularVelocity;
    /* Set by a capture, cleared by the next changed-position frame outside a hold. */
    uint8_t holdCaptured;
} ControllerPoseState;

/* The buttons value that the grip step of a derived-mode frame takes, for a controller side. */
int32_t controllerGripButtons(Side side, const uint8_t* a5);

/* One frame's pose of a controller side. frameMode 0 is measured mode, any other value derived
 * mode; frameIntervalMicros counts only when a derived-mode frame captures velocities.
 * holding is the side's hold flag, read once after the grip step; it counts in derived mode
 * only. Derived mode updates *state. Every field of the result is written. */
TrackedDevicePose controllerPoseFromReports(Side side, const uint8_t* a5, const uint8_t* a6,
                                            uint8_t frameMode, int32_t frameIntervalMicros,
                                            bool holding, ControllerPoseState* state);

/* The library's own names of the exported decoders (platform/export_alias.h). */
BRIX_HIDDEN void brix_qv7GetLeftControllerTrackedDevicePose(uint8_t frameMode,
                                                            int32_t frameIntervalMicros);
BRIX_HIDDEN void brix_qv7GetRightControllerTrackedDevicePose(uint8_t frameMode,
                                                             int32_t frameIntervalMicros);

#ifdef __cplusplus
}
#endif

#endif
