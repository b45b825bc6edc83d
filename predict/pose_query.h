/*
 * The pose-at-time query over the history rings: GetPoseAtTime, the horizon limit and the
 * newest sample's time (BrixCore.h and below).
 *
 * Owns the horizon limit (one atomic 64-bit value), the per-device cache of the motion fitted
 * to the newest sample of a state of the history (pose_query.cpp), each entry behind a sequence
 * counter, and the time of the last warning of a caller's wrong clock (one atomic value).
 *
 * Threads: every function, any thread at any time, and none waits: a query answers from one
 * state of the history (pose_history.h), starting again from the newest state when the writer
 * laps the one it read. The only shared memory a query writes is the fit cache, once per new
 * state and device, with a single attempt (a query that finds another storing skips its own
 * store), and the warning's time. The horizon setter stores one atomic value.
 */
#ifndef BRIX_PREDICT_POSE_QUERY_H
#define BRIX_PREDICT_POSE_QUERY_H

#include "brix/BrixCore.h"
#include "platform/export_alias.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The monotonic time of a device's newest sample; 0 when there is none, for other device
 * types, or while the connected flag is 0. */
int64_t poseNewestSampleTimeNanos(DeviceType deviceType);

/* The bodies of the exported GetPoseAtTime and SetPoseHorizonLimit, under the names the
 * library's own code calls (platform/export_alias.h). */
BRIX_HIDDEN int32_t brix_GetPoseAtTime(DeviceType deviceType, int64_t monotonicNanos,
                                       BrixTimedPose* out);
BRIX_HIDDEN void brix_SetPoseHorizonLimit(int64_t nanos);

#ifdef __cplusplus
}
#endif

#endif
