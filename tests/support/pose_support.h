// Helpers of the pose tests: connecting without the prediction thread, writing orientations and
// derived-mode triples into report pairs, and reading the published controller poses.
#ifndef BRIX_TEST_POSE_SUPPORT_H
#define BRIX_TEST_POSE_SUPPORT_H

#include <cstdint>

#include "brix/BrixCore.h"
#include "store/side.h"
#include "support/report_builder.h"

namespace brixtest {

// setConectedStatus(2): the queries answer, the prediction thread stays stopped.
void connectWithoutPrediction();

// Writes the four orientation components q0..q3 at the given offsets.
void putOrientation(Report& report, const int offsets[4], int32_t q0, int32_t q1, int32_t q2,
                    int32_t q3);

// A6 bytes 21..23 = (2, 1, 0): the frame is decoded in derived mode.
void makeDerived(ReportPair& pair);

// The controller pose last published into the store for a side, read under the store lock as
// the prediction thread reads it.
TrackedDevicePose publishedControllerPose(Side side);

// A connected pose at (x, 1, -0.5) facing forward, with the given status (3: tracked).
TrackedDevicePose trackedPose(float x, int32_t status = 3);

// Equal bit for bit up to the connected flag (the padding after it is nobody's).
bool samePose(const TrackedDevicePose& a, const TrackedDevicePose& b);

}  // namespace brixtest

#endif
