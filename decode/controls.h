/*
 * The values of a controller's buttons byte and of a pose's status that the decoders, the
 * prediction, the tools and the tests all test: the grip bit, the buttons value of the home
 * gesture and the tracked test. Defined here once; constants only, any thread.
 */
#ifndef BRIX_DECODE_CONTROLS_H
#define BRIX_DECODE_CONTROLS_H

#include <cstdint>

// The grip bit of the buttons byte: set while the grip is held.
constexpr int32_t kGripBit = 2;
// The buttons value of the home gesture: exactly this value, no other bit with it.
constexpr int32_t kHomeValue = 8;
// Status bits 0 and 1: both set when the device is tracked.
constexpr int32_t kTrackedBits = 3;

constexpr bool statusIsTracked(int32_t status) {
    return (status & kTrackedBits) == kTrackedBits;
}

#endif
