/*
 * The controller side: the one type by which every module finds its per-side state.
 *
 * A Side is Left or Right and nothing else. Each module keeps its per-side state in an array
 * indexed by sideIndex, private to the module; what a side is in the reports (offsets, records,
 * the exported L/R functions) is described once in decode/controller_side.h. No function that
 * takes a number from outside (a DeviceType of a query) turns it into a Side: the store finds a
 * device type's records in a table that answers every value but the four devices with zeros,
 * so no module ever takes an unknown value as one of the sides.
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

#endif
