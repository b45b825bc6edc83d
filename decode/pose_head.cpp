// Head and base-station pose decoders: land with the pose work.
#include "decoders.h"

extern "C" {
void qv7GetHmdTrackedDevicePose(void) {}
void qv7GetBaseStationTrackedDevicePose(void) {}
}
