/*
 * Minimal versions of the work behind the measured calls: record copies, the two decipherings, and
 * the maths of a pose at a given time. The functions keep no state and work on the caller's memory
 * alone. copyPair comes before decipherTwoReports when the original reports must survive, because
 * deciphering overwrites its buffers.
 */
#include "bench/floors.h"

#include <cstring>

#include "decode/report_layout.h"

namespace brixbench {

TrackedDevicePose plainCopyPose(const TrackedDevicePose* source) {
    return *source;
}
ControllerState plainCopyState(const ControllerState* source) {
    return *source;
}
int32_t plainCopyLevel(const int32_t* source) {
    return *source;
}

void decipherTwoReports(uint8_t* a5, uint8_t* a6) {
    btea_decrpyt(a5 + REPORT_CIPHER_OFFSET);
    btea_decrpyt(a6 + REPORT_CIPHER_OFFSET);
}

void copyPair(uint8_t* a5Out, uint8_t* a6Out, const uint8_t* a5, const uint8_t* a6) {
    std::memcpy(a5Out, a5, REPORT_SIZE);
    std::memcpy(a6Out, a6, REPORT_SIZE);
}

// Fields other than position and rotation come from the older sample, samples[0]. The two sample
// times must differ, since their difference is the divisor.
BrixTimedPose interpolateTwoSamples(const PoseSample* samples, int64_t t) {
    const PoseSample a = samples[0];
    const PoseSample b = samples[1];
    BrixTimedPose out;
    out.pose = a.pose;
    // Subtracting as integers first keeps full nanosecond precision. With samples at 1000 and
    // 4000, t = 2500 gives u = 1500 / 3000 = 0.5.
    const double u =
        static_cast<double>(t - a.timeNanos) / static_cast<double>(b.timeNanos - a.timeNanos);
    poseInterpolate(&a.pose, &b.pose, u, &out.pose.pos, &out.pose.rot);
    out.flags = BRIX_POSE_VALID | BRIX_POSE_INTERPOLATED;
    out.poseTimeNanos = t;
    out.sampleTimeNanos = b.timeNanos;
    return out;
}

BrixTimedPose extrapolateNewest(const PoseSample* newest, const PoseMotion* motion, int64_t t,
                                const PoseAtTimeSettings* settings) {
    const PoseSample sample = *newest;
    const PoseMotion fitted = *motion;
    BrixTimedPose out;
    out.pose = sample.pose;
    // The horizon is the signed nanosecond distance from the sample: 5000 for a sample at 1000 and
    // t = 6000.
    poseExtrapolate(&sample.pose, &fitted, t - sample.timeNanos, settings, &out.pose.pos,
                    &out.pose.rot);
    out.flags = BRIX_POSE_VALID | BRIX_POSE_PREDICTED;
    out.poseTimeNanos = t;
    out.sampleTimeNanos = sample.timeNanos;
    return out;
}

}  // namespace brixbench
