/*
 * What a controller side is, once: where its fields lie in the two reports and which exported
 * functions of the library are its own (its store setters and its hold's emulation step and
 * end-of-hold thread). The pose, state, battery and hold modules read a side's fields from
 * here only, so a controller field is changed in this one table.
 *
 * Constant facts only. Each module keeps its own per-side state (the pose decoder's
 * ControllerPoseState and working pose record, the home timer and working state record, the
 * hold) in an array of its own indexed by the side (store/side.h), so nothing here lets one
 * module reach another's state; the functions named here are those modules' own entry points.
 * Any thread.
 */
#ifndef BRIX_DECODE_CONTROLLER_SIDE_H
#define BRIX_DECODE_CONTROLLER_SIDE_H

#include <cstdint>

#include "brix/BrixCore.h"
#include "decode/hold.h"
#include "decode/report_layout.h"
#include "store/side.h"
#include "store/store.h"

struct ControllerSide {
    Side side;
    // Offsets in the A5 report, unless the flag beside them says A6.
    int32_t variantOffset;  // the side's variant triple
    bool statusInA6;
    int32_t statusOffset;
    int32_t buttonsOffset;
    int32_t touchesOffset;
    int32_t touchpadXOffset;
    int32_t touchpadYOffset;
    int32_t batteryOffset;
    int32_t position[3];     // x, y, z
    int32_t orientation[4];  // q0..q3
    bool velocitiesInA6;     // measured mode only
    int32_t velocity[3];
    int32_t angularRate[3];
    // The side's exported functions, under the library's own names.
    void (*publishPose)(TrackedDevicePose pose);  // set<Side>ControllerTrackedDevicePose
    void (*publishState)(ControllerState state);  // set<Side>ControllerState
    void (*publishBattery)(int32_t level);        // set<Side>ControllerBattery
    void (*emulationStep)(void);                  // <Side>ControlEmulate_SendThread
    void* (*endOfHoldThread)(void* generation);   // ChangeStateThreadL / R
};

constexpr ControllerSide kControllerSides[kSideCount] = {
    {Side::Left,
     A5_LEFT_VARIANT,
     false,
     A5_LEFT_STATUS,
     A5_LEFT_BUTTONS,
     A5_LEFT_TOUCHES,
     A5_LEFT_TOUCHPAD_X,
     A5_LEFT_TOUCHPAD_Y,
     A5_LEFT_BATTERY,
     {A5_LEFT_POS_X, A5_LEFT_POS_Y, A5_LEFT_POS_Z},
     {A5_LEFT_Q0, A5_LEFT_Q1, A5_LEFT_Q2, A5_LEFT_Q3},
     false,
     {A5_LEFT_VEL_X, A5_LEFT_VEL_Y, A5_LEFT_VEL_Z},
     {A5_LEFT_ANG_X, A5_LEFT_ANG_Y, A5_LEFT_ANG_Z},
     &brix_setLeftControllerTrackedDevicePose,
     &brix_setLeftControllerState,
     &brix_setLeftControllerBattery,
     &brix_LeftControlEmulate_SendThread,
     &brix_ChangeStateThreadL},
    // The right controller's status and measured velocities do not fit in the A5 report: they
    // travel in the A6 report.
    {Side::Right,
     A5_RIGHT_VARIANT,
     true,
     A6_RIGHT_STATUS,
     A5_RIGHT_BUTTONS,
     A5_RIGHT_TOUCHES,
     A5_RIGHT_TOUCHPAD_X,
     A5_RIGHT_TOUCHPAD_Y,
     A5_RIGHT_BATTERY,
     {A5_RIGHT_POS_X, A5_RIGHT_POS_Y, A5_RIGHT_POS_Z},
     {A5_RIGHT_Q0, A5_RIGHT_Q1, A5_RIGHT_Q2, A5_RIGHT_Q3},
     true,
     {A6_RIGHT_VEL_X, A6_RIGHT_VEL_Y, A6_RIGHT_VEL_Z},
     {A6_RIGHT_ANG_X, A6_RIGHT_ANG_Y, A6_RIGHT_ANG_Z},
     &brix_setRightControllerTrackedDevicePose,
     &brix_setRightControllerState,
     &brix_setRightControllerBattery,
     &brix_RightControlEmulate_SendThread,
     &brix_ChangeStateThreadR},
};

// Each descriptor sits at its side's index, which every per-side array of the modules uses too.
static_assert(kControllerSides[sideIndex(Side::Left)].side == Side::Left &&
                  kControllerSides[sideIndex(Side::Right)].side == Side::Right,
              "descriptors in side order");

constexpr const ControllerSide& controllerSide(Side side) {
    return kControllerSides[sideIndex(side)];
}

#endif
