/*
 * The values of a controller's buttons byte and of a pose's status that the decoders, the
 * prediction, the input events, the tools and the tests all test: the grip bit, the buttons
 * value of the home gesture, the touchpad's dead values, and (from the store, which the pose
 * history needs it in) the tracked test. Defined once; constants only, any thread.
 */
#ifndef BRIX_DECODE_CONTROLS_H
#define BRIX_DECODE_CONTROLS_H

#include <cstdint>

#include "store/pose_status.h"  // the tracked test

// The grip bit of the buttons byte: set while the grip is held.
constexpr int32_t kGripBit = 2;
// The buttons value of the home gesture: exactly this value, no other bit with it.
constexpr int32_t kHomeValue = 8;
// The touchpad axis bytes that decode to no position: the pad is not touched.
constexpr uint8_t kTouchpadDeadLow = 0;
constexpr uint8_t kTouchpadDeadHigh = 255;

#endif
