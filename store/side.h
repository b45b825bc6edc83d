/*
 * The controller side: the one type by which every module finds its per-side state, and the
 * one conversion from a DeviceType taken from outside.
 *
 * A Side is Left or Right and nothing else. Each module keeps its per-side state in an array
 * indexed by sideIndex, private to the module; what a side is in the reports (offsets, records,
 * the exported L/R functions) is described once in decode/controller_side.h. A DeviceType or a
 * side number that comes from outside becomes a Side only through sideOfDeviceType, which
 * refuses every value but the two controllers, so no module ever takes an unknown value as one
 * of the sides.
 *
 * Constants and pure functions only; any thread.
 */
#ifndef BRIX_STORE_SIDE_H
#define BRIX_STORE_SIDE_H

#include <cstdint>

#include "brix/brix_records.h"

enum class Side : uint8_t { Left = 0, Right = 1 };

constexpr int kSideCount = 2;
// Both sides in the order every per-side array keeps them, for loops over the sides.
constexpr Side kSides[kSideCount] = {Side::Left, Side::Right};

constexpr int sideIndex(Side side) {
    return static_cast<int>(side);
}

constexpr DeviceType sideDeviceType(Side side) {
    return side == Side::Left ? DEVICE_TYPE_LEFT_CONTROLLER : DEVICE_TYPE_RIGHT_CONTROLLER;
}

// The side of a controller's DeviceType; false, with *side untouched, for every other value.
constexpr bool sideOfDeviceType(DeviceType deviceType, Side* side) {
    if (deviceType == DEVICE_TYPE_LEFT_CONTROLLER) {
        *side = Side::Left;
        return true;
    }
    if (deviceType == DEVICE_TYPE_RIGHT_CONTROLLER) {
        *side = Side::Right;
        return true;
    }
    return false;
}

#endif
