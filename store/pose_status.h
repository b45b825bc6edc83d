/*
 * The tracked test of a pose's status, which the decoders, the prediction, the pose history, the
 * tools and the tests all make: defined once, here, below every folder that uses it. Constants
 * only, any thread.
 */
#ifndef BRIX_STORE_POSE_STATUS_H
#define BRIX_STORE_POSE_STATUS_H

#include <cstdint>

// Status bits 0 and 1: both set when the device is tracked.
constexpr int32_t kTrackedBits = 3;

constexpr bool statusIsTracked(int32_t status) {
    return (status & kTrackedBits) == kTrackedBits;
}

#endif
