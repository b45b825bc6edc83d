// Pose maths: the norm of four integers, the rotation of the centre offset, the dead band and
// the relative-rotation angle.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "brix/BrixCore.h"

namespace {

template <typename Case>
std::string caseName(const testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

struct NormCase {
    const char* name;
    int32_t a, b, c, d;
    float norm;
};
void PrintTo(const NormCase& c, std::ostream* os) {
    *os << c.name;
}

class Qv7SqrtNorm : public testing::TestWithParam<NormCase> {};

TEST_P(Qv7SqrtNorm, RootOfTheExactSumOfSquares) {
    const NormCase& c = GetParam();
    EXPECT_EQ(c.norm, Qv7Sqrt(c.a, c.b, c.c, c.d));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Qv7SqrtNorm,
    testing::Values(NormCase{"AllZero", 0, 0, 0, 0, 0.0f}, NormCase{"ThreeFour", 3, 0, -4, 0, 5.0f},
                    // 4 x 32896^2 does not fit a signed 32-bit sum.
                    NormCase{"LowestPairValues", -32896, -32896, -32896, -32896, 65792.0f},
                    // A float sum of squares (or a float root) rounds this one bit lower.
                    NormCase{"RoundsFromTheExactSum", -681, 5402, -29399, 4191, 0x1.d7bcf8p+14f},
                    // The exact sum is 2^64 here; the root is 2^32.
                    NormCase{"AllInt32Min", INT_MIN, INT_MIN, INT_MIN, INT_MIN, 4294967296.0f}),
    caseName<NormCase>);

struct RotationCentreCase {
    const char* name;
    BrixQuatXYZW q;
    BrixVector3 v;
    BrixVector3 rotated;
};
void PrintTo(const RotationCentreCase& c, std::ostream* os) {
    *os << c.name;
}

class RotationCentre : public testing::TestWithParam<RotationCentreCase> {};

TEST_P(RotationCentre, RotatesByTheMatrixOfTheQuaternion) {
    const RotationCentreCase& c = GetParam();
    const BrixVector3 r = GetRotationCenter(c.q.x, c.q.y, c.q.z, c.q.w, c.v.x, c.v.y, c.v.z);
    EXPECT_EQ(c.rotated.x, r.x);
    EXPECT_EQ(c.rotated.y, r.y);
    EXPECT_EQ(c.rotated.z, r.z);
}

constexpr float kHalfRoot2 = 0.707106769f;  // 11585 / Qv7Sqrt(11585, 0, 0, -11585)

INSTANTIATE_TEST_SUITE_P(
    Cases, RotationCentre,
    testing::Values(
        RotationCentreCase{"Identity", {0, 0, 0, 1}, {0, -45, 755}, {0, -45, 755}},
        RotationCentreCase{"NegatedIdentity", {0, 0, 0, -1}, {0, -45, 755}, {0, -45, 755}},
        // A half turn about x mirrors y and z.
        RotationCentreCase{"HalfTurnAboutX", {1, 0, 0, 0}, {0, -45, 755}, {0, 45, -755}},
        // A quarter turn about y takes z to x; the last bits are those of the single-precision
        // order of operations.
        RotationCentreCase{"QuarterTurnAboutY",
                           {0, kHalfRoot2, 0, kHalfRoot2},
                           {0, 0.065f, 0.06f},
                           {0.0599999949f, 0.0649999976f, 3.57627861e-09f}},
        // Not normalised: the all-zero quaternion has the identity matrix.
        RotationCentreCase{"AllZeroLeavesTheVector", {0, 0, 0, 0}, {1, 2, 3}, {1, 2, 3}}),
    caseName<RotationCentreCase>);

TEST(RotationCentreNaN, NotANumberOrientationGivesNotANumber) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const BrixVector3 r = GetRotationCenter(nan, nan, nan, nan, 0, -45, 755);
    EXPECT_TRUE(std::isnan(r.x));
    EXPECT_TRUE(std::isnan(r.y));
    EXPECT_TRUE(std::isnan(r.z));
}

struct DeadBandCase {
    const char* name;
    float in;
    float out;
};
void PrintTo(const DeadBandCase& c, std::ostream* os) {
    *os << c.name;
}

class DeadBand : public testing::TestWithParam<DeadBandCase> {};

TEST_P(DeadBand, PassesOnlyValuesBeyondTheThreshold) {
    const DeadBandCase& c = GetParam();
    EXPECT_EQ(c.out, FilterSensor(c.in));
    const BrixVector3 three = FilterSensor0(c.in, 1.0f, -c.in);
    EXPECT_EQ(c.out, three.x);
    EXPECT_EQ(1.0f, three.y);
    EXPECT_EQ(-c.out, three.z);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeadBand,
    testing::Values(DeadBandCase{"Zero", 0.0f, 0.0f},
                    DeadBandCase{"ExactlyThreshold", 0.006f, 0.0f},
                    DeadBandCase{"ExactlyMinusThreshold", -0.006f, 0.0f},
                    DeadBandCase{"JustAbove", std::nextafter(0.006f, 1.0f),
                                 std::nextafter(0.006f, 1.0f)},
                    DeadBandCase{"JustBelowMinus", std::nextafter(-0.006f, -1.0f),
                                 std::nextafter(-0.006f, -1.0f)},
                    DeadBandCase{"Passes", 0.0061f, 0.0061f},
                    DeadBandCase{"Infinity", std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::infinity()}),
    caseName<DeadBandCase>);

TEST(DeadBandNaN, NotANumberGivesZero) {
    EXPECT_EQ(0.0f, FilterSensor(std::numeric_limits<float>::quiet_NaN()));
}

// The relative rotation angle against its definition: the rotation vector of conj(p) * q in
// degrees, with y and z exchanged and the first two components negated.
struct AngleCase {
    const char* name;
    BrixQuatXYZW p;
    BrixQuatXYZW q;
};
void PrintTo(const AngleCase& c, std::ostream* os) {
    *os << c.name;
}

BrixQuatXYZW axisAngle(float ax, float ay, float az, double degrees) {
    const double half = degrees * M_PI / 360.0;
    const float s = static_cast<float>(std::sin(half));
    return BrixQuatXYZW{ax * s, ay * s, az * s, static_cast<float>(std::cos(half))};
}

class RelativeRotationAngle : public testing::TestWithParam<AngleCase> {};

TEST_P(RelativeRotationAngle, IsTheSwappedRotationVectorOfTheStep) {
    const AngleCase& c = GetParam();
    // r = conj(p) * q, Hamilton product in x, y, z, w order.
    const BrixQuatXYZW& p = c.p;
    const BrixQuatXYZW& q = c.q;
    const double rx = p.w * q.x - p.x * q.w - p.y * q.z + p.z * q.y;
    const double ry = p.w * q.y - p.y * q.w - p.z * q.x + p.x * q.z;
    const double rz = p.w * q.z - p.z * q.w - p.x * q.y + p.y * q.x;
    const double k = 180.0 / M_PI;
    const BrixVector3 a = GetEulervecAngularVelocityAngle(p.x, p.y, p.z, p.w, q.x, q.y, q.z, q.w);
    EXPECT_NEAR(-2.0 * rx * k, a.x, 1e-4);
    EXPECT_NEAR(-2.0 * rz * k, a.y, 1e-4);
    EXPECT_NEAR(2.0 * ry * k, a.z, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RelativeRotationAngle,
    testing::Values(AngleCase{"NoStep", {0, 0, 0, 1}, {0, 0, 0, 1}},
                    AngleCase{"AboutX", {0, 0, 0, 1}, axisAngle(1, 0, 0, 2.0)},
                    AngleCase{"AboutY", {0, 0, 0, 1}, axisAngle(0, 1, 0, 2.0)},
                    AngleCase{"AboutZ", {0, 0, 0, 1}, axisAngle(0, 0, 1, -3.0)},
                    AngleCase{"FromATurnedStart", axisAngle(0.6f, 0.8f, 0, 40.0),
                              axisAngle(0, 0.6f, 0.8f, 43.0)}),
    caseName<AngleCase>);

// A two-degree step about x alone: about -2 degrees in x, nothing in y and z.
TEST(RelativeRotationAngleUnits, SmallStepIsInDegrees) {
    const BrixQuatXYZW q = axisAngle(1, 0, 0, 2.0);
    const BrixVector3 a = GetEulervecAngularVelocityAngle(0, 0, 0, 1, q.x, q.y, q.z, q.w);
    EXPECT_NEAR(-2.0, a.x, 1e-3);
    EXPECT_EQ(0.0f, a.y);
    EXPECT_EQ(0.0f, a.z);
}

}  // namespace
