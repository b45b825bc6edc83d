// Quaternion helpers: the Hamilton product, vector rotation and the fixed offset rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "brix/BrixCore.h"
#include "quat/quat.h"

namespace {

// Runs the quaternion helpers over tables of named cases and compares every component exactly. The
// product and rotation tests pass in their own storage and share nothing. The offset tests go
// through state the library keeps between calls: set the rotation, compute, then read the result.
// The last test sets no rotation, so it needs that state still at its load value when it runs.
template <typename Case>
std::string caseName(const testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

// Exact float equality: 0.99999994 does not pass for 1, though -0 passes for 0. A mismatch does
// not stop the test, so one failure can report all four components.
void expectQuat(const BrixQuatWXYZ& expected, const BrixQuatWXYZ& actual) {
    EXPECT_EQ(expected.w, actual.w);
    EXPECT_EQ(expected.x, actual.x);
    EXPECT_EQ(expected.y, actual.y);
    EXPECT_EQ(expected.z, actual.z);
}

struct ProductCase {
    // Becomes the test's name suffix through caseName, so it must be unique within its table and
    // hold only letters, digits or underscores.
    const char* name;
    BrixQuatWXYZ a;
    BrixQuatWXYZ b;
    BrixQuatWXYZ product;
};
// googletest finds this by argument-dependent lookup, so it must stay in the namespace of the case
// type; without it, failures would dump the struct's raw bytes.
void PrintTo(const ProductCase& c, std::ostream* os) {
    *os << c.name;
}

class QuatProduct : public testing::TestWithParam<ProductCase> {};

TEST_P(QuatProduct, HamiltonProductInScalarFirstOrder) {
    const ProductCase& c = GetParam();
    BrixQuatWXYZ out{};
    QuatMultiplicative(&c.a, &c.b, &out);
    expectQuat(c.product, out);
}

// (1, 2, 3, 4) x (5, 6, 7, 8): w = 5-12-21-32, x = 6+10+24-28, y = 7+15+15-24, z = 8+20+12-14.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuatProduct,
    testing::Values(
        ProductCase{"IdentityLeft", {1, 0, 0, 0}, {0.5f, -2, 3, 0.25f}, {0.5f, -2, 3, 0.25f}},
        ProductCase{"IdentityRight", {0.5f, -2, 3, 0.25f}, {1, 0, 0, 0}, {0.5f, -2, 3, 0.25f}},
        ProductCase{"IJIsK", {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
        ProductCase{"JIIsMinusK", {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, -1}},
        ProductCase{"General", {1, 2, 3, 4}, {5, 6, 7, 8}, {-60, 12, 30, 24}}),
    caseName<ProductCase>);

TEST(QuatProductAliasing, OutputMayBeEitherInput) {
    const BrixQuatWXYZ a = {1, 2, 3, 4};
    const BrixQuatWXYZ b = {5, 6, 7, 8};
    BrixQuatWXYZ expected{};
    QuatMultiplicative(&a, &b, &expected);

    BrixQuatWXYZ intoA = a;
    // Writing w early would spoil the later components: with a.w already -60, x would come out as
    // -354, not 12.
    QuatMultiplicative(&intoA, &b, &intoA);
    expectQuat(expected, intoA);

    BrixQuatWXYZ intoB = b;
    // The second operand needs its own check: an early w here would make x -118.
    QuatMultiplicative(&a, &intoB, &intoB);
    expectQuat(expected, intoB);
}

struct RotationCase {
    const char* name;
    // A vector as a pure quaternion: w is 0 and x, y, z hold the vector.
    BrixQuatWXYZ v;
    BrixQuatWXYZ q;
    BrixQuatWXYZ rotated;
};
void PrintTo(const RotationCase& c, std::ostream* os) {
    *os << c.name;
}

class QuatRotation : public testing::TestWithParam<RotationCase> {};

TEST_P(QuatRotation, RotatesPureQuaternionWithoutNormalising) {
    const RotationCase& c = GetParam();
    BrixQuatWXYZ out{};
    rotating_to_xyz(&c.v, &c.q, &out);
    expectQuat(c.rotated, out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuatRotation,
    testing::Values(
        // A quarter turn about z takes x to y, up to the last bit of a float.
        RotationCase{"QuarterTurnAboutZ",
                     {0, 1, 0, 0},
                     {0.70710677f, 0, 0, 0.70710677f},
                     {0, 0, 0.99999994f, 0}},
        // Not normalised: the squared norm 4 scales the result.
        RotationCase{"ScalesBySquaredNorm", {0, 1, 2, 3}, {2, 0, 0, 0}, {0, 4, 8, 12}},
        RotationCase{"AllZeroQuaternionGivesZero", {0, 1, 2, 3}, {0, 0, 0, 0}, {0, 0, 0, 0}}),
    caseName<RotationCase>);

struct OffsetCase {
    const char* name;
    BrixQuatWXYZ rotation;
    BrixVector3 offset;
};
void PrintTo(const OffsetCase& c, std::ostream* os) {
    *os << c.name;
}

class XyzOffset : public testing::TestWithParam<OffsetCase> {};

TEST_P(XyzOffset, RotatesTheFixedOffsetAndNegatesY) {
    const OffsetCase& c = GetParam();
    xyzOffsetSetRotation(c.rotation);
    get_position_for_xyz_offset();
    const BrixVector3 xyzOffset = xyzOffsetResult();
    EXPECT_EQ(c.offset.x, xyzOffset.x);
    EXPECT_EQ(c.offset.y, xyzOffset.y);
    EXPECT_EQ(c.offset.z, xyzOffset.z);
    // EXPECT_EQ treats 0 and -0 as equal, so the sign of y is compared separately.
    EXPECT_EQ(std::signbit(c.offset.y), std::signbit(xyzOffset.y));
}

// Identity shows the offset before negation: (80, -755, -45). The quarter turn takes it to about
// (755, 80, -45), and negating y gives -80.
INSTANTIATE_TEST_SUITE_P(Cases, XyzOffset,
                         testing::Values(OffsetCase{"AllZeroRotation", {0, 0, 0, 0}, {0, -0.0f, 0}},
                                         OffsetCase{"Identity", {1, 0, 0, 0}, {80, 755, -45}},
                                         OffsetCase{"QuarterTurnAboutZ",
                                                    {0.70710677f, 0, 0, 0.70710677f},
                                                    {754.99994f, -80, -45}}),
                         caseName<OffsetCase>);

// As loaded, nothing has set the rotation: the offset comes out as (0, -0, 0).
TEST(XyzOffsetAtLoad, RotationIsAllZero) {
    get_position_for_xyz_offset();
    const BrixVector3 xyzOffset = xyzOffsetResult();
    EXPECT_EQ(0.0f, xyzOffset.x);
    EXPECT_EQ(0.0f, xyzOffset.y);
    EXPECT_TRUE(std::signbit(xyzOffset.y));
    EXPECT_EQ(0.0f, xyzOffset.z);
}

}  // namespace
