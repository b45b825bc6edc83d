/*
 * libBrixCore public C interface.
 *
 * One header for native callers (C or C++): the shared records, the queries, the frame intake,
 * the decoders and their maths, the prediction thread controls, the quaternion helpers and the
 * exported data items. Every name here is exported from libBrixCore.so under its own name.
 *
 * Threads:
 *  - SendReportPair / setQv7FrameData / the qv7* decoders: the frame-delivery thread only, one
 *    frame at a time (SendReportPair serialises overlapping callers itself).
 *  - Get*ByDeviceType, SetHmdTrackingCenter, Qv7SetHeadCenterAdjustment, GetIntakeDiagnostics:
 *    any thread, at any time, before the first frame included.
 *  - startUpdateDataThread / endUpdateDataThread: any thread; never block.
 *  - Pure maths (btea_*, charToInt, getBattery, tim_subtract, Qv7Sqrt, GetRotationCenter,
 *    FilterSensor*, GetEulervecAngularVelocityAngle, QuatMultiplicative, rotating_to_xyz):
 *    any thread.
 */
#ifndef BRIX_CORE_H
#define BRIX_CORE_H

#include <stdint.h>
#include <sys/time.h>

#include "brix_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Device state store: gated queries (zeros while the connected flag is 0) ---- */
TrackedDevicePose GetPoseByDeviceType(DeviceType deviceType);
ControllerState GetControllerStatesByDeviceType(DeviceType deviceType);
int32_t GetElectricityByDeviceType(DeviceType deviceType);
void SetHmdTrackingCenter(float x, float y, float z);

/* Raw accessors (no gate) and setters used by the decoders. */
TrackedDevicePose getRawPoseByDeviceType(DeviceType deviceType);
ControllerState getRawControllerStatesByDeviceType(DeviceType deviceType);
int32_t getRawElectricityByDeviceType(DeviceType deviceType);
void setHmdTrackedDevicePose(TrackedDevicePose pose);
void setLeftControllerTrackedDevicePose(TrackedDevicePose pose);
void setRightControllerTrackedDevicePose(TrackedDevicePose pose);
void setBaseStationTrackedDevicePose(TrackedDevicePose pose);
void setLeftControllerState(ControllerState state);
void setRightControllerState(ControllerState state);
void setHmdBattery(int32_t level);
void setLeftControllerBattery(int32_t level);
void setRightControllerBattery(int32_t level);
void setBaseStationBattery(int32_t level);
void setHmdTrackingCenter(float x, float y, float z);

/* ---- Report cipher (bytes 1..60 of a report, 15 little-endian words, any alignment) ---- */
extern uint32_t key[4];
extern uint32_t DELTA;
extern uint8_t BLOCK_SIZE;
extern uint8_t S_LOOPTIME;
void btea_decrpyt(uint8_t* block);
void btea_encrypt(uint8_t* block);

/* ---- Frame intake ---- */
/* Native intake of one report pair, the same road as JNICore.sendDataToJNI. The caller's
 * buffers are only read. A null buffer or one shorter than 64 bytes drops the frame. */
void SendReportPair(const uint8_t* a5, int32_t a5Length, const uint8_t* a6, int32_t a6Length);
void setQv7FrameData(const uint8_t* a5, const uint8_t* a6, uint8_t frameMode,
                     int32_t frameIntervalMicros);
int32_t tim_subtract(struct timeval* result, const struct timeval* earlier,
                     const struct timeval* later);

/* Counters of the intake, readable from any thread at any time. */
typedef struct IntakeDiagnostics {
    uint64_t received;        /* every call, before any test */
    uint64_t decodedMeasured; /* frames decoded in measured mode */
    uint64_t decodedDerived;  /* frames decoded in derived mode */
    uint64_t droppedArray;    /* array missing, not obtainable or shorter than 64 bytes */
    uint64_t droppedChannel;  /* channel key set and A6 bytes 52-53 differ */
    uint64_t droppedMarker;   /* A5 byte 0 not 0xA5 or A6 byte 0 not 0xA6 */
    uint64_t droppedVariant;  /* A6 byte 21 not 2, 3 or 4 */
    uint64_t deferred;        /* pairs handed in from inside a home callback, decoded after it */
    uint64_t droppedDeferred; /* such pairs that found the deferral queue full */
} IntakeDiagnostics;
IntakeDiagnostics GetIntakeDiagnostics(void);

/* ---- Report byte rule and decoders ---- */
int32_t charToInt(const uint8_t* bytes, int32_t offset, int32_t width);
int32_t getBattery(int32_t value);
void qv7GetElectricity(void);
void qv7GetHmdTrackedDevicePose(void);
void qv7GetBaseStationTrackedDevicePose(void);
void qv7GetLeftControllerTrackedDevicePose(uint8_t frameMode, int32_t frameIntervalMicros);
void qv7GetRightControllerTrackedDevicePose(uint8_t frameMode, int32_t frameIntervalMicros);
void qv7GetLeftControllerStates(void);
void qv7GetRightControllerStates(void);

float Qv7Sqrt(int32_t a, int32_t b, int32_t c, int32_t d);
BrixVector3 GetRotationCenter(float x, float y, float z, float w, float vx, float vy, float vz);
void Qv7SetHeadCenterAdjustment(float x, float y, float z);
float FilterSensor(float value);
BrixVector3 FilterSensor0(float x, float y, float z);
BrixVector3 GetEulervecAngularVelocityAngle(float px, float py, float pz, float pw, float qx,
                                            float qy, float qz, float qw);

/* Release-velocity hold: emulation steps (intake thread) and end-of-hold thread bodies. */
void LeftControlEmulate_SendThread(void);
void RightControlEmulate_SendThread(void);
void* ChangeStateThreadL(void* arg);
void* ChangeStateThreadR(void* arg);

extern float pai_temple;
extern float filter;
extern BrixVector3 QV7_ROTATION_CENTER_POS;
extern TrackedDevicePose Hmd_mmpose_qv7;
extern TrackedDevicePose BaseStation_mmpose_qv7;
extern TrackedDevicePose LeftControl_mmpose_qv7;
extern TrackedDevicePose RightControl_mmpose_qv7;
extern ControllerState LeftControl_mmStates_qv7;
extern ControllerState RightControl_mmStates_qv7;

/* ---- Controller position prediction ---- */
void startUpdateDataThread(void);
void endUpdateDataThread(void);
void* UpdateData(void* arg);
void Inertial_navigationL(TrackedDevicePose* pose, float dt, int32_t newPosition);
void Inertial_navigationR(TrackedDevicePose* pose, float dt, int32_t newPosition);
double Filter_Kalman(double measurement, double q, double r, KalmanState* state);

/* ---- Quaternion helpers (w, x, y, z order) ---- */
void QuatMultiplicative(const BrixQuatWXYZ* a, const BrixQuatWXYZ* b, BrixQuatWXYZ* out);
void rotating_to_xyz(const BrixQuatWXYZ* v, const BrixQuatWXYZ* q, BrixQuatWXYZ* out);
void get_position_for_xyz_offset(void);

/* ---- Java bridge ---- */
/* Calls the host's UsbCustomTransfer.vrHomeCallBack(value) on the calling thread, if the thread
 * is attached to the VM and initSo completed; silent otherwise. */
void CallVRHome(int32_t value);

/* ---- Poses for the moment of display ----
 * Every decoded frame is stamped once with the monotonic clock (clock_gettime(CLOCK_MONOTONIC),
 * the clock of System.nanoTime()); a history of the published poses of every device is kept.
 * GetPoseAtTime answers the pose of a device at a monotonic time: a kept sample, an
 * interpolation between two, or a prediction from the history after the newest one. Any thread,
 * at any time; no lock, no allocation. See docs/pose-at-time.md. */
enum {
    BRIX_POSE_VALID = 1,        /* connected, and this device has at least one sample */
    BRIX_POSE_INTERPOLATED = 2, /* between two samples */
    BRIX_POSE_PREDICTED = 4,    /* after the newest sample */
    BRIX_POSE_CLAMPED = 8,      /* the time asked lay outside [oldest sample, newest + horizon
                                   limit] and was moved inside */
    BRIX_POSE_STALE = 16,       /* the time asked is more than 100 ms after the newest sample */
    BRIX_POSE_HELD = 32         /* the newest sample is not tracked ((status & 3) != 3): the
                                   last tracked pose is held */
};
typedef struct BrixTimedPose {
    TrackedDevicePose pose;  /* the pose at poseTimeNanos */
    int32_t flags;           /* BRIX_POSE_* */
    int64_t poseTimeNanos;   /* the time the pose is for: the time asked, clamped */
    int64_t sampleTimeNanos; /* monotonic time of the newest sample used */
} BrixTimedPose;
/* One layout on every target: 64-bit members fall on 8-byte offsets on 32-bit ones too. */
BRIX_STATIC_ASSERT(offsetof(BrixTimedPose, flags) == 60, "timed pose layout");
BRIX_STATIC_ASSERT(offsetof(BrixTimedPose, poseTimeNanos) == 64, "timed pose layout");
BRIX_STATIC_ASSERT(offsetof(BrixTimedPose, sampleTimeNanos) == 72, "timed pose layout");
BRIX_STATIC_ASSERT(sizeof(BrixTimedPose) == 80, "timed pose size");
int32_t GetPoseAtTime(DeviceType deviceType, int64_t monotonicNanos,
                      BrixTimedPose* out); /* returns the flags */
void SetPoseHorizonLimit(int64_t nanos);   /* default 50 ms; kept within 0 to 200 ms */
int64_t GetPoseHorizonLimit(void);

#ifdef __cplusplus
}
#endif

#endif
