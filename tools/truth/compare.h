/*
 * Measuring a pose query against a truth file: at each query instant (normally each record's
 * arrival) and for each horizon, the query's answer for instant + horizon is compared with the
 * truth at that time, and so is the last sample held as it is (the baseline a prediction has to
 * beat). Per device and horizon it gives the position error in millimetres and the orientation
 * error in degrees: median, 95th percentile and maximum.
 *
 * The caller drives the timeline through hooks: `advance` brings the library to an instant (feeds
 * the records up to it), then the comparator asks `poseAt` and `held` for every device and
 * horizon. Only targets the truth covers and where it says the device is tracked are counted; the
 * rest is counted as skipped. The base station's orientation (published as four zeros) is not
 * compared. Single-threaded: the hooks are called on the caller's thread, in instant order.
 */
#ifndef BRIX_TOOLS_TRUTH_COMPARE_H
#define BRIX_TOOLS_TRUTH_COMPARE_H

#include <stdint.h>
#include <stdio.h>

#include "truth/truth.h"

enum { TRUTH_COMPARE_MAX_HORIZONS = 16 };

#ifdef __cplusplus
extern "C" {
#endif

/* Median (the middle value, the mean of the two middle ones for an even count), 95th
 * percentile (nearest rank) and maximum; all 0 when count is 0. An answer that is not a finite
 * number counts as an infinite error. */
typedef struct TruthErrorStats {
    uint32_t count;
    double median;
    double p95;
    double max;
} TruthErrorStats;

typedef struct TruthCell {
    int32_t horizonMicros;
    uint32_t compared;         /* targets with a tracked truth */
    uint32_t skippedNoTruth;   /* target outside the truth's steps */
    uint32_t skippedUntracked; /* the truth says the device was not tracked */
    uint32_t noAnswer;         /* poseAt gave no pose */
    uint32_t noHeld;           /* held gave no pose */
    TruthErrorStats positionMm;
    TruthErrorStats orientationDeg;
    TruthErrorStats heldPositionMm;
    TruthErrorStats heldOrientationDeg;
} TruthCell;

typedef struct TruthComparison {
    int32_t horizonCount;
    TruthCell cells[TRUTH_DEVICES][TRUTH_COMPARE_MAX_HORIZONS];
} TruthComparison;

typedef struct TruthCompareHooks {
    void* context;
    /* Before the queries of instant `index`; may be null. */
    void (*advance)(void* context, uint32_t index);
    /* The query's pose of `device` for `targetMicros`, asked at `nowMicros`; 0: no answer. */
    int32_t (*poseAt)(void* context, int32_t device, int64_t nowMicros, int64_t targetMicros,
                      TruthPose* pose);
    /* The last sample of `device` as held (the baseline); 0: none yet. May be null. */
    int32_t (*held)(void* context, int32_t device, TruthPose* pose);
} TruthCompareHooks;

/* The statistics of `count` values (sorted in place). */
TruthErrorStats truthErrorStats(double* values, uint32_t count);

/* Runs the comparison over `count` instants (microseconds, same clock as the truth) and up to
 * TRUTH_COMPARE_MAX_HORIZONS horizons (microseconds, 0 or more). Returns 0 on bad arguments. */
int32_t truthCompare(const TruthView* truth, const int64_t* instants, uint32_t count,
                     const int32_t* horizonsMicros, int32_t horizonCount,
                     const TruthCompareHooks* hooks, TruthComparison* result);

/* Position error in millimetres and orientation error in degrees of one pose against another
 * (the angle of the rotation between them, either sign of the quaternion). */
double truthPositionErrorMm(const TruthPose* estimate, const TruthPose* truth);
double truthOrientationErrorDeg(const TruthPose* estimate, const TruthPose* truth);

/* The state oracles: the true state of `device` at `sampleMicros` (position, velocity and
 * acceleration; orientation, angular velocity and angular acceleration, from differences of
 * the truth 5 ms either side), extrapolated to `targetMicros` with constant velocity (order 1)
 * or constant acceleration (order 2). What a predictor could do that knew the newest sample's
 * true state exactly. Returns 0 when the truth does not cover the times or the device. */
int32_t truthStateExtrapolate(const TruthView* truth, int32_t device, int64_t sampleMicros,
                              int64_t targetMicros, int32_t order, TruthPose* pose);

/* A table of the comparison, one line per device and horizon, under a line that starts with
 * `label` (null: "truth") and says what `instant` was (null: the query instant). */
void truthComparisonPrint(FILE* out, const TruthComparison* result, const char* label,
                          const char* instant);

#ifdef __cplusplus
}
#endif

#endif
