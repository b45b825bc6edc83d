/*
 * The pose history: the poses the decoders published for the last frames, per device (head,
 * both controllers, base station), each stamped with the monotonic time of its frame.
 *
 * Owns one ring per device of POSE_HISTORY_CAPACITY samples, each sample behind a sequence
 * counter of its own (record_seqlock.h), the ring's sample count, a separate time word per
 * slot for searching, and the last tracked sample before the latest loss of tracking.
 *
 * Threads:
 *  - poseHistoryRecordFrame / poseHistoryAppend / poseHistoryRestampNewest: the intake thread
 *    only (one writer), after each frame's fan-out. A sample is written whole before the count
 *    that makes it visible; a restamped sample is rewritten whole.
 *  - the readers: any thread, without locks and without writing shared memory. A reader never
 *    sees a torn sample; it may find a sample overwritten since it read the count, which
 *    poseHistoryRead reports, so that the caller starts over.
 */
#ifndef BRIX_STORE_POSE_HISTORY_H
#define BRIX_STORE_POSE_HISTORY_H

#include "brix/BrixCore.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    POSE_HISTORY_DEVICES = 4,
    POSE_HISTORY_CAPACITY = 128,
    /* Readers use only the newest POSE_HISTORY_KEPT samples: the writer would have to append
     * the difference during one read before a slot a reader searched is overwritten. 120 samples
     * are 2 s at 60 Hz and 0.5 s at 240 Hz. */
    POSE_HISTORY_KEPT = 120
};

/* One sample: the published pose of a frame and its monotonic time. The ordinal counts the
 * device's samples from 0 (modulo 2^32) and tells a reader whether a slot still holds the
 * sample it looked for. */
typedef struct PoseSample {
    int64_t timeNanos;
    uint32_t ordinal;
    TrackedDevicePose pose;
} PoseSample;

/* Appends the pose each device's decoder published for this frame, in DeviceType order, with
 * the given time. A time before the device's previous sample is taken as that sample's time, so
 * the times of a ring never go back, whatever the clock did. */
void poseHistoryRecordFrame(const TrackedDevicePose* const poses[POSE_HISTORY_DEVICES],
                            int64_t nowNanos);
void poseHistoryAppend(DeviceType deviceType, const TrackedDevicePose* pose, int64_t nowNanos);
/* Gives the newest `count` samples of every device new times, oldest first (the sample clock
 * revises the stamps of a burst's earlier frames as later ones arrive). The times must rise
 * strictly, stay after the sample before them and before the next one appended; each sample is
 * rewritten whole, so a reader sees it with either time. */
void poseHistoryRestampNewest(const int64_t* times, int32_t count);

/* The number of samples ever appended for a device (modulo 2^32); 0 for other device types.
 * Acquire: the samples below it are then readable. */
uint32_t poseHistoryCount(DeviceType deviceType);
/* The time of a kept sample, read without its counter: for searching only. */
int64_t poseHistoryTimeOf(DeviceType deviceType, uint32_t ordinal);
/* Copies sample `ordinal` whole; 0 when its slot holds another sample by now. */
int32_t poseHistoryRead(DeviceType deviceType, uint32_t ordinal, PoseSample* out);
/* The last tracked sample before the latest run of untracked ones; 0 when there was none. */
int32_t poseHistoryLastTracked(DeviceType deviceType, PoseSample* out);
/* 1 when a tracked sample was appended before sample `ordinal` (which is kept), even one the
 * ring no longer holds; 0 when the device was never tracked before it. */
int32_t poseHistoryTrackedBefore(DeviceType deviceType, uint32_t ordinal);

/* Tracked for motion: status bits 0 and 1 set, position and orientation finite. A pose whose
 * orientation components were all zero decodes to NaN, so the status alone is not enough. */
int32_t poseSampleTracked(const TrackedDevicePose* pose);
/* Position and orientation finite. */
int32_t poseSampleFinite(const TrackedDevicePose* pose);

#ifdef __cplusplus
}
#endif

#endif
