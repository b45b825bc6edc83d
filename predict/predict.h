/*
 * Controller position prediction: the 3 ms thread that advances the two predicted ("Machining")
 * controller poses between reports with a Kalman-filtered velocity.
 *
 * Owns: connectStatus and updateDataThread (a BrixThread of platform/thread.h); one
 * PredictionSide per controller and the PredictionFilters both sides share, all private to
 * prediction.cpp.
 *
 * Threads:
 *  - startUpdateDataThread / endUpdateDataThread (BrixCore.h): any thread. Starting and
 *    stopping the prediction thread take a mutex and may wait for an old thread (a start joins
 *    one that has already left its loop); neither waits for a running one. A stop wakes the
 *    thread from its sleep at once. connectStatus is one atomic int32.
 *  - the prediction thread (UpdateData) is the only writer of the sides, the filters and the
 *    Machining records; each side step holds the store lock from the tracked test to the end of
 *    the advance, and never while sleeping. At process exit it is stopped and joined.
 *  - predictionSideStep: the prediction thread; tests call it directly while no thread runs.
 *  - predictionNavigate touches nothing but its arguments, any thread.
 */
#ifndef BRIX_PREDICT_H
#define BRIX_PREDICT_H

#include "brix/BrixCore.h"
#include "platform/export_alias.h"
#include "store/side.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One controller's prediction state: zero at load, never reset (not by stopping or starting
 * the thread). */
typedef struct PredictionSide {
    /* The published pose last taken over; only its pos is ever compared. */
    TrackedDevicePose preRawTrackedDevicePose;
    /* The filtered velocity estimate per axis. */
    float vel_x, vel_y, vel_z;
    /* The position taken over at the side's last new-position step. */
    float last_x, last_y, last_z;
} PredictionSide;

/* One filter per axis for both controllers together: the left and the right step feed the same
 * three states, so the two sides' velocities mix. Intended. */
typedef struct PredictionFilters {
    KalmanState Kalman_x_v;
    KalmanState Kalman_y_v;
    KalmanState Kalman_z_v;
} PredictionFilters;

/* Nonzero when the pose's device is connected and its status has both tracked bits: the only
 * poses the prediction follows, and the tracked share the tools count. Any thread; pure. */
int32_t poseIsTracked(const TrackedDevicePose* pose);

/* One prediction step of a side on pose, in place (the core of Inertial_navigationL/R). */
void predictionNavigate(PredictionSide* side, PredictionFilters* filters, TrackedDevicePose* pose,
                        float dt, int32_t newPosition);

/* One side's step of one iteration: takes a changed tracked pose over, or advances the
 * predicted pose with the held velocity. Takes and releases the store lock itself. */
void predictionSideStep(Side side);

/* The exported prediction functions under the library's own names (platform/export_alias.h). */
BRIX_HIDDEN double brix_Filter_Kalman(double measurement, double q, double r, KalmanState* state);
BRIX_HIDDEN void brix_Inertial_navigationL(TrackedDevicePose* pose, float dt, int32_t newPosition);
BRIX_HIDDEN void brix_Inertial_navigationR(TrackedDevicePose* pose, float dt, int32_t newPosition);
BRIX_HIDDEN void* brix_UpdateData(void* arg);
BRIX_HIDDEN void brix_startUpdateDataThread(void);
BRIX_HIDDEN void brix_endUpdateDataThread(void);

#ifdef __cplusplus
}
#endif

#endif
