/*
 * libBrixCore public C interface.
 *
 * One header for native callers (C or C++): the shared records, the queries, the frame intake,
 * the decoders and their maths, the prediction thread controls, the quaternion helpers and the
 * exported data items. Every name here is exported from libBrixCore.so under its own name.
 *
 * Each declaration says its units, the threads that may call it and whether it blocks. Units
 * are those published: metres, unit quaternions stored x, y, z, w, metres per second, radians
 * per second, battery levels 0..3 (docs/coordinates-and-units.md). "The intake thread" is the
 * thread that hands in frames (the app's USB reader thread); docs/threads.md has the whole
 * picture of the threads.
 */
#ifndef BRIX_CORE_H
#define BRIX_CORE_H

#include <stdint.h>
#include <sys/time.h>

#include "brix_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Library version ---- */
/* The library's version, "major.minor.patch": a static string, never freed. Any thread, at any
 * time; does not block. */
const char* BrixCoreVersion(void);

/* ---- Connection ---- */
/* What JNICore.setConectedStatus(status) does, for native callers: stores status as the
 * connected flag (any nonzero value opens the gated queries below), then starts the 3 ms
 * prediction thread when status is 1 and asks it to stop for any other value. Call it with 1
 * when the kit is attached and with 0 when it is detached. Any thread; the start may wait for a
 * previous prediction thread that has already stopped stepping (startUpdateDataThread). */
void SetConnectedStatus(int32_t status);

/* ---- Device state store: gated queries (zeros while the connected flag is 0) ---- */
/* Device 0 head, 1 left, 2 right (the predicted poses), 3 base station; others answer zeros.
 * Any thread, at any time, before the first frame included. Each answers a whole copy of one
 * record and never waits for a lock (a copy that overlapped a write is simply taken again). */
TrackedDevicePose GetPoseByDeviceType(DeviceType deviceType);
ControllerState GetControllerStatesByDeviceType(DeviceType deviceType);
/* Battery level 0..3. */
int32_t GetElectricityByDeviceType(DeviceType deviceType);
/* The head tracking centre in metres, in the head's own frame; used from the next frame on.
 * Any thread; does not block. */
void SetHmdTrackingCenter(float x, float y, float z);

/* Raw accessors: as the gated queries, without the connected flag's gate. Any thread; do not
 * block. */
TrackedDevicePose getRawPoseByDeviceType(DeviceType deviceType);
ControllerState getRawControllerStatesByDeviceType(DeviceType deviceType);
int32_t getRawElectricityByDeviceType(DeviceType deviceType);
/* Setters: each replaces one record whole, in the units of the queries (levels 0..3, the centre
 * in metres). Any thread; in the library the decoders call them on the intake thread, and
 * SetHmdTrackingCenter the centre's. Never wait for a reader, only for another write of the
 * same record. */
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
/* The settings, read afresh by every call: change them only while no frame is being taken in.
 * Each is exported data under its own name, and a native program or library of the process
 * that defines a global of the same name takes it over: the library then reads that one. A
 * consumer's own "key" replaces the build's cipher key, and every frame is dropped as variant
 * (the intake logs a warning naming this cause); give consumer globals other names, or make
 * them static. */
extern uint32_t key[4];
extern uint32_t DELTA;
extern uint8_t BLOCK_SIZE;
extern uint8_t S_LOOPTIME;
/* Decipher / encipher the block in place (pass report + 1). Any thread, on distinct blocks; do
 * not block. */
void btea_decrpyt(uint8_t* block);
void btea_encrypt(uint8_t* block);

/* ---- Frame intake ---- */
/* Frame modes, as setQv7FrameData and the controller pose decoders take them. X(name, value,
 * what): the one list, from which the enum and the Java constants (BrixConstants.FRAME_MODE_*)
 * are made. */
#define BRIX_FRAME_MODES(X)                             \
    X(MEASURED, 0, "velocities taken from the reports") \
    X(DERIVED, 1, "controller velocities derived from positions over the interval")
#define BRIX_FRAME_MODE_ENUM(name, value, what) BRIX_FRAME_MODE_##name = (value),
enum { BRIX_FRAME_MODES(BRIX_FRAME_MODE_ENUM) };
#undef BRIX_FRAME_MODE_ENUM
/* Native intake of one report pair, the same road as JNICore.sendDataToJNI. The caller's
 * buffers are only read. A null buffer or one shorter than 64 bytes drops the frame (lengths in
 * bytes). The intake thread, frames in the kit's order: it decodes synchronously and runs the
 * home callback into Java on this thread. A call that finds a frame in progress (from inside
 * the home callback, or from another thread) leaves a copy of its pair in a small queue and
 * returns at once; the pair is decoded right after that frame. Only a full queue makes a call
 * from another thread wait, for room; from inside the callback the pair is then lost and
 * counted (droppedDeferred; docs/threads.md). */
void SendReportPair(const uint8_t* a5, int32_t a5Length, const uint8_t* a6, int32_t a6Length);
/* The fan-out alone: points the current reports at a5 and a6 (deciphered, already tested) and
 * runs every decoder. frameMode 0 measured, 1 derived; the frame interval in microseconds.
 * The intake thread only, never overlapping a frame: it takes no lock, and runs the home
 * callback into Java like SendReportPair. */
void setQv7FrameData(const uint8_t* a5, const uint8_t* a6, uint8_t frameMode,
                     int32_t frameIntervalMicros);
/* result = later - earlier in seconds and microseconds (0..999,999); returns 0, or -1 with
 * result untouched when later is before earlier. Any thread; does not block. */
int32_t tim_subtract(struct timeval* result, const struct timeval* earlier,
                     const struct timeval* later);
/* The intake's log line for every call ("Java_com_ostrel_bean_JNICore_sendDataToJNI", at INFO
 * priority under the tag "JNIMsg"): on (nonzero) from load, as the kit's protocol has it; 0
 * turns it off, nonzero on again, from the next call on. The other log lines stay. Any thread;
 * does not block. */
void SetFrameLogEnabled(int32_t enabled);
int32_t GetFrameLogEnabled(void);

/* The intake counters, in the order of the record below and of the values of
 * JNICore.getIntakeDiagnostics(): X(name, what it counts). The one list of them; the record,
 * the Java class com.ostrel.bean.IntakeDiagnostics and the tools' listings are made from it. */
#define BRIX_INTAKE_COUNTERS(X)                                                  \
    X(received, "every call, before any test")                                   \
    X(decodedMeasured, "frames decoded in measured mode")                        \
    X(decodedDerived, "frames decoded in derived mode")                          \
    X(droppedArray, "array missing, not obtainable or shorter than 64 bytes")    \
    X(droppedChannel, "channel key set and A6 bytes 52-53 differ")               \
    X(droppedMarker, "A5 byte 0 not 0xA5 or A6 byte 0 not 0xA6")                 \
    X(droppedVariant, "A6 byte 21 not 2, 3 or 4")                                \
    X(deferred, "pairs handed in from inside a home callback, decoded after it") \
    X(droppedDeferred, "such pairs that found the deferral queue full")          \
    X(queued, "pairs from another thread while a frame was in progress, decoded after it")

/* Counters of the intake, readable from any thread at any time; does not block. One uint64_t
 * for each name of BRIX_INTAKE_COUNTERS, in its order. */
#define BRIX_INTAKE_COUNTER_FIELD(name, what) uint64_t name;
typedef struct IntakeDiagnostics {
    BRIX_INTAKE_COUNTERS(BRIX_INTAKE_COUNTER_FIELD)
} IntakeDiagnostics;
#undef BRIX_INTAKE_COUNTER_FIELD
IntakeDiagnostics GetIntakeDiagnostics(void);

/* ---- Report byte rule and decoders ---- */
/* The byte rule: width 1 reads the signed byte at offset, width 2 the pair value (high byte
 * first, both bytes signed); any other width or a null buffer reads 0. Any thread; no block. */
int32_t charToInt(const uint8_t* bytes, int32_t offset, int32_t width);
/* Battery byte to level: 1..32 level 1, 33..65 level 2, 66..253 level 3, anything else 0.
 * Any thread; does not block. */
int32_t getBattery(int32_t value);
/* The decoders: each reads the current reports of setQv7FrameData and publishes its records in
 * the units of the queries. The intake thread only, inside a frame; they never wait for a lock.
 * The controller-state decoders may call the home callback into Java (CallVRHome). */
void qv7GetElectricity(void);
void qv7GetHmdTrackedDevicePose(void);
void qv7GetBaseStationTrackedDevicePose(void);
void qv7GetLeftControllerTrackedDevicePose(uint8_t frameMode, int32_t frameIntervalMicros);
void qv7GetRightControllerTrackedDevicePose(uint8_t frameMode, int32_t frameIntervalMicros);
void qv7GetLeftControllerStates(void);
void qv7GetRightControllerStates(void);

/* The pose maths below: any thread; none blocks. */
/* The norm of four report integers, as a float. */
float Qv7Sqrt(int32_t a, int32_t b, int32_t c, int32_t d);
/* (vx, vy, vz) rotated by the quaternion (x, y, z, w), taken as it is (not normalised); the
 * vector keeps its units. */
BrixVector3 GetRotationCenter(float x, float y, float z, float w, float vx, float vy, float vz);
/* The same centre as SetHmdTrackingCenter, in metres. */
void Qv7SetHeadCenterAdjustment(float x, float y, float z);
/* value, or 0 inside the dead band -filter..filter (its own units). */
float FilterSensor(float value);
BrixVector3 FilterSensor0(float x, float y, float z);
/* The small-angle rotation vector, in degrees, of the step from orientation p to q (each
 * x, y, z, w), with the decoders' exchange of axes. */
BrixVector3 GetEulervecAngularVelocityAngle(float px, float py, float pz, float pw, float qx,
                                            float qy, float qz, float qw);

/* Release-velocity hold. The emulation steps: the intake thread, inside a frame; do not block. */
void LeftControlEmulate_SendThread(void);
void RightControlEmulate_SendThread(void);
/* End-of-hold thread bodies, started by the library with the number of the hold they end as
 * arg (null means hold 0): each polls the clock without sleeping for about 17 ms, or until the
 * grip is pressed or a newer hold starts, then ends its own hold (never a later one) and
 * returns. */
void* ChangeStateThreadL(void* arg);
void* ChangeStateThreadR(void* arg);

/* Exported data of the decoders: read them only on the intake thread between frames; the
 * working records are rewritten by every frame. pai_temple (57.29578) divides angular rates in
 * degrees per second into radians per second; filter (0.006) is FilterSensor's dead band;
 * QV7_ROTATION_CENTER_POS is in report units of 0.0001 m. Like the cipher's settings, each name
 * is exported data: a global of the same name defined elsewhere in a native consumer takes it
 * over, and the decoders then read and write that one. */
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
/* Start (at most one runs) or ask to stop the 3 ms prediction thread. Any thread. The start
 * takes the thread's control mutex and may wait there for a previous thread that has already
 * stopped stepping to return; the stop only clears an atomic value and waits for nothing. */
void startUpdateDataThread(void);
void endUpdateDataThread(void);
/* The prediction thread's body (arg unused): every 3 ms (a timed wait on the thread's own
 * condition, which a stop ends at once) one step per side, each under the store lock; runs
 * until asked to stop. Started by the library: do not run it on a
 * thread of your own while the library runs its own. */
void* UpdateData(void* arg);
/* One prediction step of a side's pose, dt in seconds; newPosition 1 when the pose was just
 * taken over from a report. Change the prediction state without a lock: only while no
 * prediction thread runs. Do not block. */
void Inertial_navigationL(TrackedDevicePose* pose, float dt, int32_t newPosition);
void Inertial_navigationR(TrackedDevicePose* pose, float dt, int32_t newPosition);
/* One scalar Kalman update of state with process noise q and measurement noise r; returns the
 * new estimate. Any thread, on a state of its own; does not block. */
double Filter_Kalman(double measurement, double q, double r, KalmanState* state);

/* ---- Quaternion helpers (w, x, y, z order) ---- */
/* out = a * b (Hamilton product). Any thread; does not block. */
void QuatMultiplicative(const BrixQuatWXYZ* a, const BrixQuatWXYZ* b, BrixQuatWXYZ* out);
/* out = q v q*, the pure quaternion v rotated by q; a q of norm n also scales by n squared. Any
 * thread; does not block. */
void rotating_to_xyz(const BrixQuatWXYZ* v, const BrixQuatWXYZ* q, BrixQuatWXYZ* out);
/* Rotates the library's fixed offset into a private record, without a lock: any one thread. */
void get_position_for_xyz_offset(void);

/* ---- Java bridge ---- */
/* Calls the host's UsbCustomTransfer.vrHomeCallBack(value) on the calling thread, if the thread
 * is attached to the VM and initSo completed; silent otherwise. Blocks for as long as the
 * host's method runs. In the library: the intake thread, from the controller-state decoders. */
void CallVRHome(int32_t value);

/* ---- Poses for the moment of display ----
 * Every decoded frame is stamped once with the moment the kit measured it, estimated on the
 * monotonic clock (clock_gettime(CLOCK_MONOTONIC), the clock of System.nanoTime()) from the
 * frames' arrivals; a history of the published poses of every device is kept.
 * GetPoseAtTime answers the pose of a device at a monotonic time: a kept sample, an
 * interpolation between two, or a prediction from the history after the newest one. Any thread,
 * at any time; no lock, no allocation. See docs/pose-at-time.md. */
/* The flags GetPoseAtTime returns, X(name, bit, what): the one list, from which the enum
 * BRIX_POSE_* and the Java constants (BrixConstants.POSE_*) are made. */
#define BRIX_POSE_FLAGS(X)                                                                \
    X(VALID, 1, "connected, and this device has at least one sample")                     \
    X(INTERPOLATED, 2, "between two samples")                                             \
    X(PREDICTED, 4, "after the newest sample")                                            \
    X(CLAMPED, 8,                                                                         \
      "the time asked lay outside [oldest sample, newest + horizon limit] and was moved " \
      "inside")                                                                           \
    X(STALE, 16, "the time asked is more than 100 ms after the newest sample")            \
    X(HELD, 32,                                                                           \
      "the newest sample is not tracked ((status & 3) != 3): the last tracked pose is held")
#define BRIX_POSE_FLAG_ENUM(name, bit, what) BRIX_POSE_##name = (bit),
enum { BRIX_POSE_FLAGS(BRIX_POSE_FLAG_ENUM) };
#undef BRIX_POSE_FLAG_ENUM
/* The 14 floats of JNICore.getPoseAtTime's array, X(name, index, what): the pose's first 13
 * floats in their order in memory, then the status as a float. The enum BRIX_POSE_FLOAT_* and
 * the Java constants (BrixConstants.POSE_FLOAT_*) are made from it. */
#define BRIX_POSE_FLOATS(X)                           \
    X(POS_X, 0, "position x, metres")                 \
    X(POS_Y, 1, "position y, metres")                 \
    X(POS_Z, 2, "position z, metres")                 \
    X(ROT_X, 3, "orientation x")                      \
    X(ROT_Y, 4, "orientation y")                      \
    X(ROT_Z, 5, "orientation z")                      \
    X(ROT_W, 6, "orientation w, the scalar part")     \
    X(VELOCITY_X, 7, "velocity x, metres per second") \
    X(VELOCITY_Y, 8, "velocity y, metres per second") \
    X(VELOCITY_Z, 9, "velocity z, metres per second") \
    X(ANGULAR_VELOCITY_X, 10, "angular velocity x")   \
    X(ANGULAR_VELOCITY_Y, 11, "angular velocity y")   \
    X(ANGULAR_VELOCITY_Z, 12, "angular velocity z")   \
    X(STATUS, 13, "the status, as a float")
#define BRIX_POSE_FLOAT_ENUM(name, index, what) BRIX_POSE_FLOAT_##name = (index),
enum { BRIX_POSE_FLOATS(BRIX_POSE_FLOAT_ENUM) BRIX_POSE_FLOAT_COUNT = 14 };
#undef BRIX_POSE_FLOAT_ENUM
BRIX_STATIC_ASSERT(offsetof(TrackedDevicePose, status) == BRIX_POSE_FLOAT_STATUS * sizeof(float),
                   "the floats of a pose come first, in the order of BRIX_POSE_FLOATS");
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
/* The estimate of the kit's frame clock that the stamps come from (BrixSampleClock, in
 * brix_records.h): nanoseconds of CLOCK_MONOTONIC, the skew in parts per million, counts since
 * the library was loaded. Any thread; no lock, no allocation, never waits. The first call after
 * a frame (of this or of GetPoseAtTime) fits the estimate to the recent arrivals, a few
 * microseconds. A null out is ignored. See docs/pose-at-time.md. */
void GetSampleClock(BrixSampleClock* out); /* any thread; a null out is ignored */

/* ---- Button and touch events ----
 * Polling GetControllerStatesByDeviceType from a render loop sees the state at that moment: a
 * click whose press and release both fall between two polls is lost, and a press is judged a
 * render frame late. The library therefore turns every change of a controller's input bits into
 * an event with the frame's stamp, and keeps the events in a queue per controller.
 *
 * An event is one change of one bit of BRIX_INPUT_BITS between two decoded frames of the
 * controller: a bit of the buttons byte, a bit of the touches byte, or the touchpad going into or
 * out of its touched state. It is made from the bytes the controller-state decoders read, in
 * frame order, and is exactly what they decode, noise included: a button that bounces gives a
 * press and a release, a frame the intake drops gives nothing, and a loss of tracking changes no
 * bit (the bytes are decoded as they come). While the intake's wrong-key warning stands (most
 * recent pairs fail to decipher), a pair that passes its tests by chance is noise and makes no
 * event. Before the first frame every bit is 0, so a button held in the first frame gives a
 * press. The touchpad's direction codes (256 .. 2048 of the
 * published buttons) are not bits here: the event's touchpad axes tell the direction.
 *
 * The stamp is the frame's stamp on the clock of GetPoseAtTime (CLOCK_MONOTONIC, the clock of
 * System.nanoTime()): GetPoseAtTime(deviceType, event.stampNanos, &pose) answers the pose of the
 * controller in the frame of the press. Frames handed in together (a burst) get their stamps
 * revised as later members arrive; queued events follow the revision, so an event read after its
 * burst has arrived carries the stamp its frame's pose sample ends with. An event read in the few
 * microseconds between two members of a burst carries the stamp its frame had then.
 *
 * Each controller's queue keeps its newest BRIX_INPUT_QUEUE_CAPACITY - 1 events: at least 2 s
 * with every bit changing in every frame at 60 frames a second. Readers hold cursors of their
 * own (the number of the next event they want), so any number of readers read the same events
 * without taking them from one another. A reader that falls more than the queue behind loses its
 * oldest events: the read says how many (exactly) and the state after its new cursor, so it can
 * start again from there. Readers never wait for the intake and never block it. */
/* The bits, X(name, bit, what): the one list, from which the enum BRIX_INPUT_BIT_* and the Java
 * constants (BrixConstants.INPUT_BIT_*) are made. An event's state is a mask of 1 << bit. */
#define BRIX_INPUT_BITS(X)                                                                  \
    X(TOUCHPAD_PRESS, 0, "buttons bit 0 (value 1): the touchpad is pressed")                \
    X(GRIP, 1, "buttons bit 1 (value 2): the grip")                                         \
    X(BUTTON_2, 2, "buttons bit 2 (value 4)")                                               \
    X(BUTTON_3, 3, "buttons bit 3 (value 8); alone in the byte, the home gesture's value")  \
    X(BUTTON_4, 4, "buttons bit 4 (value 16)")                                              \
    X(BUTTON_5, 5, "buttons bit 5 (value 32)")                                              \
    X(BUTTON_6, 6, "buttons bit 6 (value 64)")                                              \
    X(BUTTON_7, 7, "buttons bit 7 (value 128, the byte's sign)")                            \
    X(TOUCH_0, 8, "touches bit 0")                                                          \
    X(TOUCH_1, 9, "touches bit 1")                                                          \
    X(TOUCH_2, 10, "touches bit 2")                                                         \
    X(TOUCH_3, 11, "touches bit 3")                                                         \
    X(TOUCH_4, 12, "touches bit 4")                                                         \
    X(TOUCH_5, 13, "touches bit 5")                                                         \
    X(TOUCH_6, 14, "touches bit 6")                                                         \
    X(TOUCH_7, 15, "touches bit 7")                                                         \
    X(TOUCHPAD_TOUCHED, 16,                                                                 \
      "the touchpad reports a position: either axis byte is other than 0 and 255, the two " \
      "values that decode to no position")
#define BRIX_INPUT_BIT_ENUM(name, bit, what) BRIX_INPUT_BIT_##name = (bit),
enum { BRIX_INPUT_BITS(BRIX_INPUT_BIT_ENUM) BRIX_INPUT_BIT_COUNT = 17 };
#undef BRIX_INPUT_BIT_ENUM
enum {
    /* Slots of each controller's queue; the newest BRIX_INPUT_QUEUE_CAPACITY - 1 events are kept
     * (2 s at 60 Hz with all 17 bits changing in every frame are 2,040). */
    BRIX_INPUT_QUEUE_CAPACITY = 4096
};
/* One event. */
typedef struct BrixInputEvent {
    int64_t stampNanos;       /* the frame's stamp, CLOCK_MONOTONIC nanoseconds */
    uint64_t index;           /* the event's number in its controller's queue, from 0 */
    int32_t deviceType;       /* 1 left, 2 right */
    int32_t bit;              /* BRIX_INPUT_BIT_* */
    int32_t value;            /* the bit's new value, 0 or 1 */
    int32_t state;            /* every bit after this event, a mask of 1 << BRIX_INPUT_BIT_* */
    BrixVector2 touchpadAxis; /* the touchpad axes of the frame, as the state decoders give */
} BrixInputEvent;
BRIX_STATIC_ASSERT(offsetof(BrixInputEvent, deviceType) == 16, "input event layout");
BRIX_STATIC_ASSERT(offsetof(BrixInputEvent, touchpadAxis) == 32, "input event layout");
BRIX_STATIC_ASSERT(sizeof(BrixInputEvent) == 40, "input event size");
/* What one read says besides the events. */
typedef struct BrixInputRead {
    int32_t count;    /* events copied */
    int32_t state;    /* the bits after the new cursor: after the last event passed */
    uint64_t dropped; /* events passed unseen: the queue had overwritten them. They lie before
                         the first event copied or, when the intake lapped the read as it ran,
                         between two of them: the events' index tells where */
    uint64_t pending; /* events after the new cursor that did not fit */
} BrixInputRead;
BRIX_STATIC_ASSERT(sizeof(BrixInputRead) == 24, "input read layout");
/* Copies up to `capacity` events of device 1 or 2 from *cursor on into events[], oldest first,
 * and moves *cursor past them (and past the events lost to overflow, which it counts). A cursor
 * of 0 reads from the oldest event kept; GetInputEventCursor gives one that reads only what comes
 * next; a cursor beyond the newest event is taken as the newest. Returns the count, also in
 * result->count; result may be null. Another device type, a null cursor or events, or a capacity
 * below 1 reads nothing: 0, the cursor unchanged, the result all zero. Any thread, any number of
 * readers each with its own cursor; no lock, no allocation, never waits for the intake; a few
 * nanoseconds when nothing is new. */
int32_t ReadInputEvents(DeviceType deviceType, uint64_t* cursor, BrixInputEvent* events,
                        int32_t capacity, BrixInputRead* result);
/* The cursor that reads from the next event of the device on (the number of events so far); 0
 * for other device types. Any thread; does not block. */
uint64_t GetInputEventCursor(DeviceType deviceType);
/* The state of every bit in the style of an action sync: the caller keeps one BrixInputSync per
 * device and reader, zero at first (a cursor of GetInputEventCursor instead starts from now,
 * with every bit taken as 0 before it), and hands it to each sync, which reads the events since
 * the last sync and leaves in it:
 *  - state: every bit now (after the newest event read);
 *  - changed: the bits whose state differs from the previous sync's;
 *  - toggled: the bits that changed at all since the previous sync, a click whose press and
 *    release both fell between two syncs included (changed is then clear and toggled set);
 *  - transitions[bit]: how many times the bit changed since the previous sync;
 *  - lastChangeNanos[bit]: the stamp of the bit's last change (kept across syncs; 0 before any);
 *  - dropped: events lost to overflow since the previous sync. Their bits are in changed and
 *    toggled when the state differs, and their stamps and transitions are not counted.
 * Another device type or a null sync changes nothing. Any thread; no lock, no allocation, never
 * waits for the intake. */
typedef struct BrixInputSync {
    uint64_t cursor; /* the reader's cursor; the sync's own, leave it alone */
    int32_t state;
    int32_t changed;
    int32_t toggled;
    int32_t reserved; /* 0 */
    uint64_t dropped;
    int32_t transitions[BRIX_INPUT_BIT_COUNT];
    int32_t reserved2; /* 0 */
    int64_t lastChangeNanos[BRIX_INPUT_BIT_COUNT];
} BrixInputSync;
BRIX_STATIC_ASSERT(offsetof(BrixInputSync, lastChangeNanos) == 104, "input sync layout");
void SyncInputState(DeviceType deviceType, BrixInputSync* sync);
/* JNICore.readInputEvents(deviceType, long[] buffer): the buffer starts with the longs of
 * BRIX_INPUT_READ_LONGS, then holds events of BRIX_INPUT_EVENT_LONG_COUNT longs each, in the
 * order of BRIX_INPUT_EVENT_LONGS. X(name, index, what): the lists from which the enums
 * BRIX_INPUT_READ_* / BRIX_INPUT_EVENT_LONG_* and the Java constants (BrixConstants.INPUT_READ_*,
 * INPUT_EVENT_LONG_*) are made. */
#define BRIX_INPUT_READ_LONGS(X)                                                       \
    X(CURSOR, 0, "the reader's cursor: read from it, then moved past the events read") \
    X(DROPPED, 1, "events passed unseen in this read: the queue had overwritten them") \
    X(STATE, 2, "the bits after the new cursor, a mask of 1 << INPUT_BIT_*")           \
    X(PENDING, 3, "events after the new cursor that did not fit")
#define BRIX_INPUT_EVENT_LONGS(X)                                                            \
    X(STAMP, 0, "the frame's stamp, System.nanoTime() nanoseconds")                          \
    X(INDEX, 1, "the event's number in its controller's queue; the next cursor is one more") \
    X(DEVICE, 2, "the device type, 1 left or 2 right")                                       \
    X(BIT, 3, "the bit, INPUT_BIT_*")                                                        \
    X(VALUE, 4, "the bit's new value, 0 or 1")                                               \
    X(STATE, 5, "every bit after the event, a mask of 1 << INPUT_BIT_*")                     \
    X(TOUCHPAD_X, 6, "the touchpad's x axis, as Float.floatToRawIntBits")                    \
    X(TOUCHPAD_Y, 7, "the touchpad's y axis, as Float.floatToRawIntBits")
#define BRIX_INPUT_LONG_ENUM(name, index, what) BRIX_INPUT_READ_##name = (index),
enum { BRIX_INPUT_READ_LONGS(BRIX_INPUT_LONG_ENUM) BRIX_INPUT_READ_LONG_COUNT = 4 };
#undef BRIX_INPUT_LONG_ENUM
#define BRIX_INPUT_LONG_ENUM(name, index, what) BRIX_INPUT_EVENT_LONG_##name = (index),
enum { BRIX_INPUT_EVENT_LONGS(BRIX_INPUT_LONG_ENUM) BRIX_INPUT_EVENT_LONG_COUNT = 8 };
#undef BRIX_INPUT_LONG_ENUM

#ifdef __cplusplus
}
#endif

#endif
