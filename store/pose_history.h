/*
 * The pose history: the poses the decoders published for the last frames, per device (head,
 * both controllers, base station), each stamped with the monotonic time of its frame.
 *
 * Owns one ring per device of POSE_HISTORY_CAPACITY slots, each with two versions of its
 * sample, the device's head word (sample count and state version, published together), the
 * last tracked sample before the latest loss of tracking (two versions too), and the writer's
 * own memory of which version of each slot is current.
 *
 * A state of the history is one value of the head word. The writer never touches a version
 * that the newest published state uses: it writes the other version of each slot it changes
 * (an appended sample, or a burst's samples with their revised stamps), tags it with the next
 * state's number and then publishes that state with one release store of the head word. So a
 * burst's revised stamps become visible together, and a reader of the newest state is never
 * held up by a write in progress.
 *
 * Threads:
 *  - poseHistoryRecordFrame / poseHistoryAppend / poseHistoryRestampNewest: the intake thread
 *    only (one writer), after each frame's fan-out.
 *  - the readers: any thread, without locks, without waiting and without writing shared
 *    memory. A reader takes a view (one load of the head word) and reads the samples of that
 *    state; a read that finds the writer has since reused a version the view needs says so
 *    (the view is lapped), and the reader starts again from a new view. A view is lapped only
 *    by writes that happened during the reader's own reads, so a reader that is not preempted
 *    through several frames succeeds on its first or second view.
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
    /* Queries use only the newest POSE_HISTORY_KEPT samples of a view. 120 samples are 2 s at
     * 60 Hz and 0.5 s at 240 Hz. */
    POSE_HISTORY_KEPT = 120
};

/* One sample: the published pose of a frame and its monotonic time. The ordinal counts the
 * device's samples from 0 (modulo 2^32). */
typedef struct PoseSample {
    int64_t timeNanos;
    uint32_t ordinal;
    TrackedDevicePose pose;
} PoseSample;

/* One state of a device's history, as a reader took it: `count` samples (modulo 2^32), the
 * newest POSE_HISTORY_CAPACITY of them readable, as of the state numbered `version`. */
typedef struct PoseHistoryView {
    DeviceType device;
    uint32_t count;
    uint32_t version;
} PoseHistoryView;

/* Appends the pose each device's decoder published for this frame, in DeviceType order, with
 * the given time. A time before the device's previous sample is taken as that sample's time, so
 * the times of a ring never go back, whatever the clock did. */
void poseHistoryRecordFrame(const TrackedDevicePose* const poses[POSE_HISTORY_DEVICES],
                            int64_t nowNanos);
void poseHistoryAppend(DeviceType deviceType, const TrackedDevicePose* pose, int64_t nowNanos);
/* Gives the newest `count` samples of every device new times, oldest first (the sample clock
 * revises the stamps of a burst's earlier frames as later ones arrive), as one new state per
 * device. A revised time may be earlier or later than the old one; one before the time of the
 * sample before it is taken as that time, so the times of a state never go back. */
void poseHistoryRestampNewest(const int64_t* times, int32_t count);

/* The newest state of a device: 1, or 0 for other device types. Acquire: the view's samples
 * are then readable. */
int32_t poseHistoryView(DeviceType deviceType, PoseHistoryView* out);
/* Sample `ordinal` of the view's state (one of its newest POSE_HISTORY_CAPACITY): 1, or 0 when
 * the view is lapped (the writer has reused that sample's version since: take a new view). The
 * key alone (time and ordinal) is cheaper, for searching. */
int32_t poseHistoryViewRead(const PoseHistoryView* view, uint32_t ordinal, PoseSample* out);
int32_t poseHistoryViewTime(const PoseHistoryView* view, uint32_t ordinal, int64_t* timeNanos);
/* The last tracked sample before the latest run of untracked ones in the view's state: 1, 0
 * when there was none, -1 when the view is lapped. */
int32_t poseHistoryViewLastTracked(const PoseHistoryView* view, PoseSample* out);

/* The number of samples ever appended for a device (modulo 2^32); 0 for other device types. */
uint32_t poseHistoryCount(DeviceType deviceType);
/* The time of sample `ordinal` in the newest state; 0 when it is not among its newest
 * POSE_HISTORY_CAPACITY. */
int64_t poseHistoryTimeOf(DeviceType deviceType, uint32_t ordinal);
/* Copies sample `ordinal` of the newest state whole: 1, or 0 when it is not among its newest
 * POSE_HISTORY_CAPACITY samples. */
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
