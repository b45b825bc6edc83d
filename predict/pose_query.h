/*
 * The pose-at-time query over the history rings: GetPoseAtTime, the horizon limit and the
 * newest sample's time (BrixCore.h and below).
 *
 * Owns the horizon limit (one atomic 64-bit value).
 *
 * Threads: every function, any thread at any time. The queries read the history without locks
 * and write no shared memory; the horizon setter stores one atomic value.
 */
#ifndef BRIX_PREDICT_POSE_QUERY_H
#define BRIX_PREDICT_POSE_QUERY_H

#include "brix/BrixCore.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The monotonic time of a device's newest sample; 0 when there is none, for other device
 * types, or while the connected flag is 0. */
int64_t poseNewestSampleTimeNanos(DeviceType deviceType);

#ifdef __cplusplus
}
#endif

#endif
