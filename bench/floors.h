// The floors the figures are set against: the same call shape as a query (a function in
// another translation unit that returns a record by value) doing nothing but a plain copy of
// the record, and the two decipherings of a frame without the rest of the intake.
#ifndef BRIX_BENCH_FLOORS_H
#define BRIX_BENCH_FLOORS_H

#include <cstdint>

#include "brix/BrixCore.h"
#include "predict/pose_at_time.h"

namespace brixbench {

TrackedDevicePose plainCopyPose(const TrackedDevicePose* source);
ControllerState plainCopyState(const ControllerState* source);
int32_t plainCopyLevel(const int32_t* source);

// Deciphers bytes 1..60 of both reports in place, as the intake does on its private copy.
void decipherTwoReports(uint8_t* a5, uint8_t* a6);

// The private copy of the pair that the intake deciphers (the caller's buffers are only read).
void copyPair(uint8_t* a5Out, uint8_t* a6Out, const uint8_t* a5, const uint8_t* a6);

// The floors of GetPoseAtTime: what an answer needs, copied out of plain memory (no search, no
// gate, no sequence counters), with the same maths. Interpolation between samples[0] and
// samples[1] at t; prediction at t from the newest sample and the motion fitted to it.
BrixTimedPose interpolateTwoSamples(const PoseSample* samples, int64_t t);
BrixTimedPose extrapolateNewest(const PoseSample* newest, const PoseMotion* motion, int64_t t,
                                const PoseAtTimeSettings* settings);

}  // namespace brixbench

#endif
