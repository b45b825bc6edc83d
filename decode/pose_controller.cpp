// Controller pose decoders: land with the pose work.
#include "decoders.h"

extern "C" {
void qv7GetLeftControllerTrackedDevicePose(uint8_t, int32_t) {}
void qv7GetRightControllerTrackedDevicePose(uint8_t, int32_t) {}
}
