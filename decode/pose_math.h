/*
 * Pose maths shared by the head, base-station and controller decoders: the report scales, the
 * orientation mapping of every tracked device, the angular-rate conversion and the constants of
 * the derived-mode velocity estimate. The exported functions (Qv7Sqrt, GetRotationCenter,
 * FilterSensor, FilterSensor0, GetEulervecAngularVelocityAngle) and data (pai_temple, filter,
 * QV7_ROTATION_CENTER_POS) are declared in BrixCore.h and defined in pose_math.cpp.
 *
 * Threads: everything here is pure apart from reading pai_temple, filter and
 * QV7_ROTATION_CENTER_POS, which the library never writes; any thread may call it.
 *
 * Every published number is a single-precision result of a fixed order of operations, so the
 * core is built without floating-point contraction and the helpers below keep that order.
 */
#ifndef BRIX_DECODE_POSE_MATH_H
#define BRIX_DECODE_POSE_MATH_H

#include <cstdint>

#include "brix/BrixCore.h"
#include "platform/export_alias.h"

// The library's own names of the exported maths (platform/export_alias.h).
extern "C" {
BRIX_HIDDEN float brix_Qv7Sqrt(int32_t a, int32_t b, int32_t c, int32_t d);
BRIX_HIDDEN BrixVector3 brix_GetRotationCenter(float x, float y, float z, float w, float vx,
                                               float vy, float vz);
BRIX_HIDDEN float brix_FilterSensor(float value);
BRIX_HIDDEN BrixVector3 brix_FilterSensor0(float x, float y, float z);
BRIX_HIDDEN BrixVector3 brix_GetEulervecAngularVelocityAngle(float px, float py, float pz, float pw,
                                                             float qx, float qy, float qz,
                                                             float qw);
}

// Report units to metres and to metres per second.
constexpr float kPositionScale = 0.0001f;
constexpr float kVelocityScale = 0.001f;

// Derived-mode velocity estimate: a difference per nominal period (milliseconds) times the rate
// factor is a difference per second, then the gain applies.
constexpr float kRateFactor = 1000.0f;
constexpr float kVelocityGain = 1.25f;
constexpr float kPeriodClass1Ms = 16.667f;
constexpr float kPeriodClass2Ms = 33.334f;
constexpr float kPeriodClass3Ms = 50.001f;
// Frame intervals (microseconds) that open period classes 2 and 3. An interval of exactly
// 29,500 us joins class 2, the nearer nominal period.
constexpr int32_t kPeriodClass2FromMicros = 29500;
constexpr int32_t kPeriodClass3FromMicros = 34000;

// Radians to degrees inside GetEulervecAngularVelocityAngle, in double precision.
constexpr double kDegreeFactor = 57.29578226691561;

// The orientation of a tracked device from its four report components q0..q3: rot = (q1, q3,
// q2, -q0) / Qv7Sqrt(q1, q2, q3, q0), q0 negated as an integer before the conversion. All four
// components zero give not-a-number components, published as they are.
BrixQuatXYZW orientationFromReport(int32_t q0, int32_t q1, int32_t q2, int32_t q3);

// An angular-rate field in radians per second: the sixteenths of a degree are dropped by an
// arithmetic shift (rounding toward minus infinity), then the whole degrees are divided by
// pai_temple. The inverted form negates the whole degrees as an integer first (z axes).
// Hidden, so that the compiler may inline them into velocitiesFromReport (nine calls in a
// measured frame): a default-visibility function may be interposed and is never inlined.
BRIX_HIDDEN float angularRateFromReport(int32_t raw);
BRIX_HIDDEN float invertedAngularRateFromReport(int32_t raw);

// The velocities a report carries, from the offsets of their x, y, z pair fields: linear
// velocity x 0.001 with the report's z sign kept (although the z position is inverted), angular
// rate with the rate about z inverted. Used by the head in every frame and by the controllers
// in measured mode.
void velocitiesFromReport(const uint8_t* report, const int32_t velocityOffsets[3],
                          const int32_t rateOffsets[3], TrackedDevicePose* pose);

#endif
