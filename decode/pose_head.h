/*
 * Head and base-station pose decoding: the pure cores behind qv7GetHmdTrackedDevicePose and
 * qv7GetBaseStationTrackedDevicePose (BrixCore.h), which pass the current reports in, keep the
 * result in their working records (Hmd_mmpose_qv7, BaseStation_mmpose_qv7) and publish it.
 *
 * Neither decoder keeps state between frames: a frame's head pose depends on its A6 report and
 * the tracking centre only, the base station's on its reports alone.
 *
 * Threads: the cores are pure, any thread; the exported decoders run on the intake thread only,
 * and their working records are touched by no other thread.
 */
#ifndef BRIX_DECODE_POSE_HEAD_H
#define BRIX_DECODE_POSE_HEAD_H

#include "brix/BrixCore.h"
#include "platform/export_alias.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The head's pose from an A6 report, corrected by the tracking centre (metres, head frame).
 * Every field of the result is written. */
TrackedDevicePose hmdPoseFromReport(const uint8_t* a6, BrixVector3 trackingCentre);

/* The tracking centre (metres, head frame) of headset model `hmdType` as setHmdType chooses
 * it: model 1, model 2, and one centre for every other value. Any thread; pure. */
BrixVector3 hmdTypeTrackingCentre(int32_t hmdType);

/* The base station's pose: the record as it stands with the three fields the A6 report decides
 * (pos.y, status, bDeviceIsConnected) replaced. Every other field is left as it came, which
 * keeps the base station at x = z = 0, with four zeros for a rotation and no velocities. */
TrackedDevicePose baseStationPoseFromReports(const uint8_t* a6, TrackedDevicePose record);

/* The library's own names of the exported decoders (platform/export_alias.h). */
BRIX_HIDDEN void brix_qv7GetHmdTrackedDevicePose(void);
BRIX_HIDDEN void brix_qv7GetBaseStationTrackedDevicePose(void);

#ifdef __cplusplus
}
#endif

#endif
