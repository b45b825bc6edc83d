#include "decode/pose_math.h"

#include <cmath>

#include "decode/report_bytes.h"

extern "C" {

// The single-precision value of 180/pi: dividing whole degrees by it gives radians.
float pai_temple = 57.29578f;
// Dead band of FilterSensor.
float filter = 0.006f;
// From the controller's tracked point to its rotation centre, in report position units.
BrixVector3 QV7_ROTATION_CENTER_POS = {0.0f, -45.0f, 755.0f};

BRIX_HIDDEN float brix_Qv7Sqrt(int32_t a, int32_t b, int32_t c, int32_t d) {
    // Each square is at most 2^62, so three of them fit an unsigned 64-bit sum. The fourth can
    // carry it past 2^64 only when all four are INT32_MIN; the exact sum is then 2^64.
    const auto square = [](int32_t v) {
        const uint64_t magnitude =
            v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        return magnitude * magnitude;
    };
    const uint64_t firstThree = square(a) + square(b) + square(c);
    const uint64_t last = square(d);
    const uint64_t sum = firstThree + last;
    const double exact = sum < firstThree ? 0x1p64 : static_cast<double>(sum);
    return static_cast<float>(std::sqrt(exact));
}

BRIX_HIDDEN BrixVector3 brix_GetRotationCenter(float x, float y, float z, float w, float vx,
                                               float vy, float vz) {
    // The rotation matrix of q applied to v, q taken as it is (not normalised). Each doubling is
    // s + s and the terms are grouped as the published numbers were computed.
    const float xzPlusYw = x * z + y * w;
    const float yyPlusZz = y * y + z * z;
    const float xyMinusWz = x * y - w * z;
    const float yzMinusXw = y * z - x * w;
    const float wzPlusXy = w * z + x * y;
    const float zzPlusXx = z * z + x * x;
    const float yyPlusXx = y * y + x * x;
    const float xzMinusYw = x * z - y * w;
    const float yzPlusXw = y * z + x * w;

    BrixVector3 r;
    r.x = (xzPlusYw + xzPlusYw) * vz +
          ((1.0f - (yyPlusZz + yyPlusZz)) * vx + (xyMinusWz + xyMinusWz) * vy);
    r.y = (yzMinusXw + yzMinusXw) * vz +
          ((wzPlusXy + wzPlusXy) * vx + (1.0f - (zzPlusXx + zzPlusXx)) * vy);
    r.z = (1.0f - (yyPlusXx + yyPlusXx)) * vz +
          ((xzMinusYw + xzMinusYw) * vx + (yzPlusXw + yzPlusXw) * vy);
    return r;
}

BRIX_HIDDEN float brix_FilterSensor(float value) {
    // Both comparisons are strict, so exactly +-filter is cut; not-a-number fails both.
    if (value > filter || value < -filter) return value;
    return 0.0f;
}

BRIX_HIDDEN BrixVector3 brix_FilterSensor0(float x, float y, float z) {
    return BrixVector3{brix_FilterSensor(x), brix_FilterSensor(y), brix_FilterSensor(z)};
}

BRIX_HIDDEN BrixVector3 brix_GetEulervecAngularVelocityAngle(float px, float py, float pz, float pw,
                                                             float qx, float qy, float qz,
                                                             float qw) {
    // The small-angle rotation vector of the step p -> q, in degrees. Intended: y and z are
    // exchanged and the first two components negated.
    const float twoQx = qx + qx;
    const float twoQy = qy + qy;
    const float twoQz = qz + qz;
    const float twoQw = qw + qw;
    const float sx = ((-twoQw * px - py * twoQz) + pz * twoQy) + pw * twoQx;
    const float sy = ((-twoQy * px + py * twoQx) - pz * twoQw) + twoQz * pw;
    const float sz = (pz * twoQx + (-twoQz * px + twoQw * py)) - twoQy * pw;
    return BrixVector3{static_cast<float>(static_cast<double>(-sx) * kDegreeFactor),
                       static_cast<float>(static_cast<double>(-sy) * kDegreeFactor),
                       static_cast<float>(static_cast<double>(-sz) * kDegreeFactor)};
}

BRIX_EXPORT_ALIAS(Qv7Sqrt);
BRIX_EXPORT_ALIAS(GetRotationCenter);
BRIX_EXPORT_ALIAS(FilterSensor);
BRIX_EXPORT_ALIAS(FilterSensor0);
BRIX_EXPORT_ALIAS(GetEulervecAngularVelocityAngle);

}  // extern "C"

BrixQuatXYZW orientationFromReport(int32_t q0, int32_t q1, int32_t q2, int32_t q3) {
    const float n = brix_Qv7Sqrt(q1, q2, q3, q0);
    // The report's second and fourth components trade places and the first changes sign.
    BrixQuatXYZW rot;
    rot.x = static_cast<float>(q1) / n;
    rot.y = static_cast<float>(q3) / n;
    rot.z = static_cast<float>(q2) / n;
    rot.w = static_cast<float>(-q0) / n;
    return rot;
}

// Right shift of a negative value is arithmetic on every compiler this library is built with
// (and defined so from C++20 on); the floor division by 16 relies on it.
static_assert((-17 >> 4) == -2 && (-1 >> 4) == -1, "arithmetic right shift");

float angularRateFromReport(int32_t raw) {
    return static_cast<float>(raw >> 4) / pai_temple;
}

float invertedAngularRateFromReport(int32_t raw) {
    return static_cast<float>(-(raw >> 4)) / pai_temple;
}

void velocitiesFromReport(const uint8_t* report, const int32_t velocityOffsets[3],
                          const int32_t rateOffsets[3], TrackedDevicePose* pose) {
    pose->vecVelocity.x =
        static_cast<float>(brix_charToInt(report, velocityOffsets[0], 2)) * kVelocityScale;
    pose->vecVelocity.y =
        static_cast<float>(brix_charToInt(report, velocityOffsets[1], 2)) * kVelocityScale;
    pose->vecVelocity.z =
        static_cast<float>(brix_charToInt(report, velocityOffsets[2], 2)) * kVelocityScale;
    pose->vecAngularVelocity.x = angularRateFromReport(brix_charToInt(report, rateOffsets[0], 2));
    pose->vecAngularVelocity.y = angularRateFromReport(brix_charToInt(report, rateOffsets[1], 2));
    pose->vecAngularVelocity.z =
        invertedAngularRateFromReport(brix_charToInt(report, rateOffsets[2], 2));
}
