/*
 * The records every part of the library shares: the pose of one device, the input state of one
 * controller, and the device numbering used by every query.
 *
 * Plain C layout, fixed-width members only, so that native callers written in C, the Java bridge
 * and 32-bit ARM builds all see the same offsets (checked by static assertions below and by a
 * layout test).
 */
#ifndef BRIX_RECORDS_H
#define BRIX_RECORDS_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Device numbering of every query: 0 HMD, 1 left controller, 2 right controller, 3 base station.
 * Any other value is answered with zeros. X(name, number, what): the one list, from which the
 * enum below and the Java constants (com.ostrel.bean.BrixConstants.DEVICE_*) are made. */
typedef int32_t DeviceType;
#define BRIX_DEVICE_TYPES(X)                       \
    X(HMD, 0, "the head-mounted display")          \
    X(LEFT_CONTROLLER, 1, "the left controller")   \
    X(RIGHT_CONTROLLER, 2, "the right controller") \
    X(BASE_STATION, 3, "the base station")
#define BRIX_DEVICE_TYPE_ENUM(name, number, what) DEVICE_TYPE_##name = (number),
enum { BRIX_DEVICE_TYPES(BRIX_DEVICE_TYPE_ENUM) };
#undef BRIX_DEVICE_TYPE_ENUM

typedef struct BrixVector2 {
    float x;
    float y;
} BrixVector2;

typedef struct BrixVector3 {
    float x;
    float y;
    float z;
} BrixVector3;

/* Orientation as a pose stores it: x, y, z, then the scalar part w. */
typedef struct BrixQuatXYZW {
    float x;
    float y;
    float z;
    float w;
} BrixQuatXYZW;

/* Quaternion as the quaternion helpers take it: scalar part first. */
typedef struct BrixQuatWXYZ {
    float w;
    float x;
    float y;
    float z;
} BrixQuatWXYZ;

typedef struct TrackedDevicePose {
    BrixVector3 pos;                /* metres */
    BrixQuatXYZW rot;               /* unit quaternion, w last */
    BrixVector3 vecVelocity;        /* metres per second */
    BrixVector3 vecAngularVelocity; /* rad/s; degrees per 16.667 ms step in derived mode */
    int32_t status;
    bool bDeviceIsConnected;
} TrackedDevicePose;

typedef struct ControllerState {
    int32_t buttons;
    int32_t touches;
    BrixVector2 touchpadAxis;
    BrixVector2 rAxis1;
    BrixVector2 rAxis2;
    BrixVector2 rAxis3;
    BrixVector2 rAxis4;
} ControllerState;

/* One axis of the prediction filter: the estimate, then its error variance. */
typedef struct KalmanState {
    double estimate;
    double variance;
} KalmanState;

/* The estimate of the kit's frame clock behind the pose stamps (GetSampleClock). The kit
 * measures on a clock of its own; the library recovers it from the frames' arrivals, and a
 * stamp is the moment on it that the kit measured the frame. Times are of CLOCK_MONOTONIC. */
typedef struct BrixSampleClock {
    int32_t
        locked; /* 1 while stamps come from the estimated kit clock, 0 while they are arrivals */
    int32_t reserved;   /* 0 */
    double periodNanos; /* estimated period of the kit's frame clock on CLOCK_MONOTONIC; 0 before
                           any estimate */
    double skewPpm;     /* (periodNanos / nominal period - 1) * 1e6; 0 before any estimate */
    int64_t delayMedianNanos; /* arrival delay above the envelope, median over the last 2 s */
    int64_t delayP95Nanos;    /* ... 95th percentile over the last 2 s */
    uint32_t relocks;         /* times the estimate was dropped and locked again */
    uint32_t
        heldBackFrames; /* frames stamped on the clock because they arrived held back in a burst */
} BrixSampleClock;

#if defined(__cplusplus)
#define BRIX_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define BRIX_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
BRIX_STATIC_ASSERT(sizeof(bool) == 1, "bDeviceIsConnected is one byte");
BRIX_STATIC_ASSERT(offsetof(TrackedDevicePose, rot) == 12, "pose layout");
BRIX_STATIC_ASSERT(offsetof(TrackedDevicePose, vecVelocity) == 28, "pose layout");
BRIX_STATIC_ASSERT(offsetof(TrackedDevicePose, vecAngularVelocity) == 40, "pose layout");
BRIX_STATIC_ASSERT(offsetof(TrackedDevicePose, status) == 52, "pose layout");
BRIX_STATIC_ASSERT(offsetof(TrackedDevicePose, bDeviceIsConnected) == 56, "pose layout");
BRIX_STATIC_ASSERT(sizeof(TrackedDevicePose) == 60, "pose size");
BRIX_STATIC_ASSERT(offsetof(ControllerState, touchpadAxis) == 8, "state layout");
BRIX_STATIC_ASSERT(offsetof(ControllerState, rAxis4) == 40, "state layout");
BRIX_STATIC_ASSERT(sizeof(ControllerState) == 48, "state size");
BRIX_STATIC_ASSERT(offsetof(BrixSampleClock, periodNanos) == 8, "sample clock layout");
BRIX_STATIC_ASSERT(offsetof(BrixSampleClock, delayMedianNanos) == 24, "sample clock layout");
BRIX_STATIC_ASSERT(offsetof(BrixSampleClock, relocks) == 40, "sample clock layout");
BRIX_STATIC_ASSERT(sizeof(BrixSampleClock) == 48, "sample clock size");

#ifdef __cplusplus
}
#endif

#endif
