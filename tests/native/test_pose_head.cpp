// Head and base-station poses, decoded from report pairs that go through the real intake and
// read back through the pose query (devices 0 and 3); the base station's core on its own.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "brix/BrixCore.h"
#include "decode/battery.h"
#include "decode/pose_head.h"
#include "support/pose_support.h"
#include "support/report_builder.h"

namespace {

using brixtest::ReportPair;

// Serves as the name generator of the parameterised suites, so a failure shows the case's own name
// instead of an index. gtest builds the test name from it, so the names must stay unique within a
// suite and free of spaces and punctuation.
template <typename Case>
std::string caseName(const testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

// The order has to match the q0 to q3 values handed to putOrientation with it, since each value is
// written at the offset in the same place.
const int kHeadOrientation[4] = {A6_HMD_Q0, A6_HMD_Q1, A6_HMD_Q2, A6_HMD_Q3};
constexpr float kHalfRoot2 = 0.707106769f;  // 11585 / Qv7Sqrt(11585, 0, 0, -11585)

// px = 10000, py = 20000, pz = 5000, h = 1500 and the identity orientation.
ReportPair headPair() {
    ReportPair pair = brixtest::acceptedPlainPair();
    // Positions count tenths of a millimetre: 10000 becomes x = 1.0 m, 5000 becomes z = -0.5 m
    // because z is flipped, and y is (20000 - 1500) * 0.0001, about 1.85 m.
    brixtest::putPair(pair.a6, A6_HMD_POS_X, 10000);
    brixtest::putPair(pair.a6, A6_HMD_POS_Y, 20000);
    brixtest::putPair(pair.a6, A6_HMD_POS_Z, 5000);
    brixtest::putPair(pair.a6, A6_HEIGHT_OFFSET, 1500);
    // The identity has a negative q0 because w is published as -q0 over the norm: -16384 / 16384
    // turns into w = +1.
    brixtest::putOrientation(pair.a6, kHeadOrientation, -16384, 0, 0, 0);
    return pair;
}

// Returns a copy, so the results of two calls can be compared. A pair that is not decoded would
// leave the previous record to be returned, so a test that expects two equal poses also has to
// show that both frames were decoded.
TrackedDevicePose headAfter(const ReportPair& pair) {
    brixtest::sendPlain(pair);
    return GetPoseByDeviceType(DEVICE_TYPE_HMD);
}

// The parameterised fixtures for orientation, status, rate and base station derive from this one,
// so their cases start connected too. The tests that call a decoder or the core directly do
// without it.
class HeadPose : public testing::Test {
  protected:
    void SetUp() override { brixtest::connectWithoutPrediction(); }
};

// One raw orientation and centre with the pose they must give. Results are compared exactly, so
// expected values are written as the same float steps the decoder takes, such as 1.8499999f -
// 0.065f, and not as rounded decimals.
struct OrientationCase {
    const char* name;
    int32_t q0, q1, q2, q3;
    // In metres and in the head's own frame: it is turned by the head's orientation before it is
    // subtracted from the position.
    BrixVector3 centre;
    BrixQuatXYZW rot;
    BrixVector3 pos;
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of the type.
// Without it a failure would print the struct as raw bytes.
void PrintTo(const OrientationCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface adds GetParam to a fixture that already is a testing::Test. TestWithParam
// would bring in a second Test base and make the class ambiguous.
class HeadOrientation : public HeadPose, public testing::WithParamInterface<OrientationCase> {};

TEST_P(HeadOrientation, MapsTheComponentsAndSubtractsTheRotatedCentre) {
    const OrientationCase& c = GetParam();
    // Has to come before the frame is sent, because the centre is applied when a frame is decoded
    // and not when the pose is read.
    SetHmdTrackingCenter(c.centre.x, c.centre.y, c.centre.z);
    ReportPair pair = headPair();
    // Overwrites the identity that headPair wrote; position and height stay as they were.
    brixtest::putOrientation(pair.a6, kHeadOrientation, c.q0, c.q1, c.q2, c.q3);
    const TrackedDevicePose pose = headAfter(pair);
    EXPECT_EQ(c.rot.x, pose.rot.x);
    EXPECT_EQ(c.rot.y, pose.rot.y);
    EXPECT_EQ(c.rot.z, pose.rot.z);
    EXPECT_EQ(c.rot.w, pose.rot.w);
    EXPECT_EQ(c.pos.x, pose.pos.x);
    EXPECT_EQ(c.pos.y, pose.pos.y);
    EXPECT_EQ(c.pos.z, pose.pos.z);
}

// The uncorrected position is (1.0, 1.85, -0.5) m; 1.8499999 is (py - h) scaled once (scaling
// py and h apart would give 1.8500000). The quarter turn about y rotates the centre
// (0, 0.065, 0.06) to about (0.06, 0.065, 0).
INSTANTIATE_TEST_SUITE_P(
    Cases, HeadOrientation,
    testing::Values(OrientationCase{"IdentityNoCentre",
                                    -16384,
                                    0,
                                    0,
                                    0,
                                    {0, 0, 0},
                                    {0, 0, 0, 1},
                                    {1.0f, 1.8499999f, -0.5f}},
                    OrientationCase{"IdentityWithCentre",
                                    -16384,
                                    0,
                                    0,
                                    0,
                                    {0, 0.065f, 0.06f},
                                    {0, 0, 0, 1},
                                    {1.0f, 1.8499999f - 0.065f, -0.5f - 0.06f}},
                    OrientationCase{"NegatedIdentityWithCentre",
                                    16384,
                                    0,
                                    0,
                                    0,
                                    {0, 0.065f, 0.06f},
                                    {0, 0, 0, -1},
                                    {1.0f, 1.8499999f - 0.065f, -0.5f - 0.06f}},
                    OrientationCase{"QuarterTurnAboutYNoCentre",
                                    -11585,
                                    0,
                                    0,
                                    11585,
                                    {0, 0, 0},
                                    {0, kHalfRoot2, 0, kHalfRoot2},
                                    {1.0f, 1.8499999f, -0.5f}},
                    OrientationCase{"QuarterTurnAboutYWithCentre",
                                    -11585,
                                    0,
                                    0,
                                    11585,
                                    {0, 0.065f, 0.06f},
                                    {0, kHalfRoot2, 0, kHalfRoot2},
                                    {1.0f - 0.0599999949f, 1.8499999f - 0.0649999976f,
                                     -0.5f - 3.57627861e-09f}},
                    // q1 goes to x, q3 to y, q2 to z: (q0, q1, q2, q3) = (0, 3, 4, 0) has norm 5.
                    OrientationCase{"ComponentsTradePlaces",
                                    0,
                                    3,
                                    4,
                                    0,
                                    {0, 0, 0},
                                    {0.6f, 0, 0.8f, -0.0f},
                                    {1.0f, 1.8499999f, -0.5f}}),
    caseName<OrientationCase>);

// Both setters write one shared centre, so the second call replaces what the first one set instead
// of adding to it.
TEST_F(HeadPose, CentreChangesTakeEffectFromTheNextFrameLastWriterWins) {
    // Decoded while the centre is still zero, which the 1.8499999 expected below depends on.
    headAfter(headPair());
    SetHmdTrackingCenter(0, 0.065f, 0.06f);
    Qv7SetHeadCenterAdjustment(0.0f, 0.08f, 0.062f);
    // Not yet decoded: the record published before the change stands.
    EXPECT_EQ(1.8499999f, GetPoseByDeviceType(DEVICE_TYPE_HMD).pos.y);
    // The second frame uses the later centre: y is about 1.85 - 0.08 = 1.77 and z is -0.5 - 0.062
    // = -0.562.
    const TrackedDevicePose pose = headAfter(headPair());
    EXPECT_EQ(1.8499999f - 0.08f, pose.pos.y);
    EXPECT_EQ(-0.5f - 0.062f, pose.pos.z);
}

// One non-finite component rejects the whole centre. The finite 0.08 and 0.062 passed along with
// it are not taken either, so y stays at 1.8499999 - 0.065.
TEST_F(HeadPose, ANonFiniteCentreLeavesTheHeadCorrectedByThePreviousOne) {
    SetHmdTrackingCenter(0, 0.065f, 0.06f);
    const TrackedDevicePose before = headAfter(headPair());
    SetHmdTrackingCenter(std::nanf(""), 0.08f, 0.062f);
    Qv7SetHeadCenterAdjustment(0.0f, 0.08f, INFINITY);
    // The second frame shows that the rejected centre is not picked up one frame late.
    for (int frame = 0; frame < 2; ++frame) {
        const TrackedDevicePose pose = headAfter(headPair());
        EXPECT_EQ(before.pos.x, pose.pos.x);
        EXPECT_EQ(before.pos.y, pose.pos.y);
        EXPECT_EQ(before.pos.z, pose.pos.z);
    }
}

struct StatusCase {
    const char* name;
    uint8_t byte;
    // The byte read as two's complement: 0x83 is 131, and 131 - 256 = -125.
    int32_t status;
};
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

class HeadStatus : public HeadPose, public testing::WithParamInterface<StatusCase> {};

// The connected flag does not follow the status: it is true for 0 and for a negative status as
// well.
TEST_P(HeadStatus, SignedStatusAndAlwaysConnected) {
    ReportPair pair = headPair();
    brixtest::putByte(pair.a6, A6_HMD_STATUS, GetParam().byte);
    const TrackedDevicePose pose = headAfter(pair);
    EXPECT_EQ(GetParam().status, pose.status);
    EXPECT_TRUE(pose.bDeviceIsConnected);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeadStatus,
                         testing::Values(StatusCase{"Zero", 0x00, 0},
                                         StatusCase{"Tracked", 0x03, 3},
                                         StatusCase{"HighestPositive", 0x7F, 127},
                                         StatusCase{"ReadSigned", 0x83, -125}),
                         caseName<StatusCase>);

struct RateCase {
    const char* name;
    int32_t raw;
    // The raw value divided by 16 and rounded down: -17 / 16 = -1.0625 gives -2, where truncation
    // would give -1, and 15 gives 0.
    int32_t wholeDegrees;
};
void PrintTo(const RateCase& c, std::ostream* os) {
    *os << c.name;
}

class HeadAngularRate : public HeadPose, public testing::WithParamInterface<RateCase> {};

// The field counts sixteenths of a degree per second; the whole degrees (rounded toward minus
// infinity) are divided by 57.29578. Only z is published inverted.
TEST_P(HeadAngularRate, WholeDegreesPerSecondInRadians) {
    const RateCase& c = GetParam();
    ReportPair pair = headPair();
    brixtest::putPair(pair.a6, A6_HMD_ANG_X, c.raw);
    brixtest::putPair(pair.a6, A6_HMD_ANG_Y, c.raw);
    brixtest::putPair(pair.a6, A6_HMD_ANG_Z, c.raw);
    const TrackedDevicePose pose = headAfter(pair);
    EXPECT_EQ(static_cast<float>(c.wholeDegrees) / 57.29578f, pose.vecAngularVelocity.x);
    EXPECT_EQ(static_cast<float>(c.wholeDegrees) / 57.29578f, pose.vecAngularVelocity.y);
    // The sign is flipped after the rounding. For raw -17 the whole degrees are -2, so z is +2 /
    // 57.29578; negating the raw value first would round 17 / 16 down to 1.
    EXPECT_EQ(static_cast<float>(-c.wholeDegrees) / 57.29578f, pose.vecAngularVelocity.z);
}

// The extremes are what two signed bytes can make as high * 256 + low: 127 * 256 + 127 = 32639 and
// -128 * 256 - 128 = -32896. The lower one does not fit in 16 signed bits.
INSTANTIATE_TEST_SUITE_P(Cases, HeadAngularRate,
                         testing::Values(RateCase{"Fifteen", 15, 0}, RateCase{"Sixteen", 16, 1},
                                         RateCase{"ThirtyTwo", 32, 2}, RateCase{"MinusOne", -1, -1},
                                         RateCase{"MinusSeventeen", -17, -2},
                                         RateCase{"Lowest", -32896, -2056},
                                         RateCase{"Highest", 32639, 2039}),
                         caseName<RateCase>);

// Velocity counts millimetres per second, and its z is not flipped although the position's z is:
// raw 3000 gives +3.0 m/s while raw position 5000 gives -0.5 m.
TEST_F(HeadPose, LinearVelocityKeepsTheReportSignOnZ) {
    ReportPair pair = headPair();
    brixtest::putPair(pair.a6, A6_HMD_VEL_X, 1000);
    brixtest::putPair(pair.a6, A6_HMD_VEL_Y, -2000);
    brixtest::putPair(pair.a6, A6_HMD_VEL_Z, 3000);
    const TrackedDevicePose pose = headAfter(pair);
    EXPECT_EQ(1000 * 0.001f, pose.vecVelocity.x);
    EXPECT_EQ(-2000 * 0.001f, pose.vecVelocity.y);
    EXPECT_EQ(3000 * 0.001f, pose.vecVelocity.z);
    EXPECT_EQ(-0.5f, pose.pos.z);
}

// Compares exactly and field by field, so padding plays no part and a failure names the field. NaN
// does not equal itself, so this suits finite poses only.
void expectSamePose(const TrackedDevicePose& a, const TrackedDevicePose& b) {
    EXPECT_EQ(a.pos.x, b.pos.x);
    EXPECT_EQ(a.pos.y, b.pos.y);
    EXPECT_EQ(a.pos.z, b.pos.z);
    EXPECT_EQ(a.rot.x, b.rot.x);
    EXPECT_EQ(a.rot.y, b.rot.y);
    EXPECT_EQ(a.rot.z, b.rot.z);
    EXPECT_EQ(a.rot.w, b.rot.w);
    EXPECT_EQ(a.vecVelocity.x, b.vecVelocity.x);
    EXPECT_EQ(a.vecVelocity.y, b.vecVelocity.y);
    EXPECT_EQ(a.vecVelocity.z, b.vecVelocity.z);
    EXPECT_EQ(a.vecAngularVelocity.x, b.vecAngularVelocity.x);
    EXPECT_EQ(a.vecAngularVelocity.y, b.vecAngularVelocity.y);
    EXPECT_EQ(a.vecAngularVelocity.z, b.vecAngularVelocity.z);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.bDeviceIsConnected, b.bDeviceIsConnected);
}

TEST_F(HeadPose, FrameModeChangesNothing) {
    ReportPair pair = headPair();
    // Non-zero rates and a tilted orientation, so that a mode which dropped or changed one of them
    // would show. Raw 320 is 20 degrees per second.
    brixtest::putPair(pair.a6, A6_HMD_VEL_X, 700);
    brixtest::putPair(pair.a6, A6_HMD_ANG_Z, 320);
    brixtest::putOrientation(pair.a6, kHeadOrientation, -11585, 100, 200, 11585);
    const TrackedDevicePose measured = headAfter(pair);
    // Changes the pair in place, so the measured frame has to be sent before this.
    brixtest::makeDerived(pair);
    const TrackedDevicePose derived = headAfter(pair);
    // Two decoded frames of which one is derived means one of each mode. Without this check a
    // refused second pair would hand back the first pose, and the comparison would pass without
    // testing anything.
    ASSERT_EQ(2u, GetIntakeDiagnostics().decodedMeasured + GetIntakeDiagnostics().decodedDerived);
    ASSERT_EQ(1u, GetIntakeDiagnostics().decodedDerived);
    expectSamePose(measured, derived);
}

// The position turns NaN along with the rotation because the centre is rotated by it before being
// subtracted, and even a zero centre times NaN is NaN.
void expectNaNOrientationAndPosition(const TrackedDevicePose& pose) {
    EXPECT_TRUE(std::isnan(pose.rot.x));
    EXPECT_TRUE(std::isnan(pose.rot.y));
    EXPECT_TRUE(std::isnan(pose.rot.z));
    EXPECT_TRUE(std::isnan(pose.rot.w));
    EXPECT_TRUE(std::isnan(pose.pos.x));
    EXPECT_TRUE(std::isnan(pose.pos.y));
    EXPECT_TRUE(std::isnan(pose.pos.z));
}

// Four zeros have norm 0, and 0 / 0 is NaN. The other fields do not depend on the orientation and
// still decode: raw 250 gives 0.25 m/s.
TEST_F(HeadPose, AllZeroOrientationIsPublishedAsNotANumber) {
    ReportPair pair = headPair();
    brixtest::putOrientation(pair.a6, kHeadOrientation, 0, 0, 0, 0);
    brixtest::putPair(pair.a6, A6_HMD_VEL_Y, 250);
    brixtest::putByte(pair.a6, A6_HMD_STATUS, 3);
    const TrackedDevicePose pose = headAfter(pair);
    expectNaNOrientationAndPosition(pose);
    EXPECT_EQ(250 * 0.001f, pose.vecVelocity.y);
    EXPECT_EQ(3, pose.status);
    EXPECT_TRUE(pose.bDeviceIsConnected);
}

// Before the first frame the current-report pointers refer to zero buffers.
TEST(HeadPoseBeforeAnyFrame, DecodesTheZeroBuffersAsNotANumber) {
    // Called directly, with no intake or connection, and read from the global record it fills. The
    // result depends on no frame having been decoded earlier in the same process.
    qv7GetHmdTrackedDevicePose();
    expectNaNOrientationAndPosition(Hmd_mmpose_qv7);
    EXPECT_EQ(0, Hmd_mmpose_qv7.status);
    EXPECT_TRUE(Hmd_mmpose_qv7.bDeviceIsConnected);
    EXPECT_EQ(0.0f, Hmd_mmpose_qv7.vecVelocity.x);
}

struct BaseCase {
    const char* name;
    // Selects the battery byte that counts: byte 56 for variant 2, byte 57 for variants 3 and 4.
    uint8_t variant;  // A6 byte 21
    uint8_t byte56;
    uint8_t byte57;
    int32_t height;
    // Expected flag: in these cases the selected byte gives true for 1, 66 and 100, and false for
    // 0 and 254.
    bool connected;
};
void PrintTo(const BaseCase& c, std::ostream* os) {
    *os << c.name;
}

// The head pair with the case's variant, base-station battery bytes and height offset.
ReportPair basePair(const BaseCase& c) {
    ReportPair pair = headPair();
    brixtest::putByte(pair.a6, A6_VARIANT, c.variant);
    brixtest::putByte(pair.a6, A6_BASE_BATTERY_V2, c.byte56);
    brixtest::putByte(pair.a6, A6_BASE_BATTERY_OTHER, c.byte57);
    brixtest::putPair(pair.a6, A6_HEIGHT_OFFSET, c.height);
    return pair;
}

class BaseStationPose : public HeadPose, public testing::WithParamInterface<BaseCase> {};

// The head's y has the same height offset subtracted, so both poses share one vertical origin:
// 1500 puts the base at -0.15 m, and -2000 puts it at +0.2 m.
TEST_P(BaseStationPose, SitsAtMinusHeightWithStatusThreeAndConnectedByBattery) {
    const BaseCase& c = GetParam();
    const ReportPair pair = basePair(c);
    brixtest::sendPlain(pair);
    const TrackedDevicePose pose = GetPoseByDeviceType(DEVICE_TYPE_BASE_STATION);
    EXPECT_EQ(0.0f, pose.pos.x);
    EXPECT_EQ(static_cast<float>(-c.height) * 0.0001f, pose.pos.y);
    EXPECT_EQ(0.0f, pose.pos.z);
    // Four zeros, not the identity, whatever the head's orientation.
    EXPECT_EQ(0.0f, pose.rot.x);
    EXPECT_EQ(0.0f, pose.rot.y);
    EXPECT_EQ(0.0f, pose.rot.z);
    EXPECT_EQ(0.0f, pose.rot.w);
    EXPECT_EQ(0.0f, pose.vecVelocity.x);
    EXPECT_EQ(0.0f, pose.vecVelocity.y);
    EXPECT_EQ(0.0f, pose.vecVelocity.z);
    EXPECT_EQ(0.0f, pose.vecAngularVelocity.x);
    EXPECT_EQ(0.0f, pose.vecAngularVelocity.y);
    EXPECT_EQ(0.0f, pose.vecAngularVelocity.z);
    EXPECT_EQ(3, pose.status);
    EXPECT_EQ(c.connected, pose.bDeviceIsConnected);
}

// Shared by the test through the intake and the test of the core alone, so both must agree on
// every row. The "Ignores" rows put a good level in the byte the variant does not select and 0 in
// the one it does.
const BaseCase kBaseCases[] = {
    {"Variant2ReadsByte56", 2, 100, 0, 1500, true},
    {"Variant3IgnoresByte56", 3, 100, 0, 1500, false},
    {"Variant3ReadsByte57", 3, 0, 1, -2000, true},
    {"Variant4ReadsByte57", 4, 0, 66, 0, true},
    {"Variant2IgnoresByte57", 2, 0, 66, 32639, false},
    {"NoBatteryReading", 4, 0, 254, -32896, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, BaseStationPose, testing::ValuesIn(kBaseCases), caseName<BaseCase>);

// The core on its own, with no battery decoder run before it: the connected flag comes from the
// reports it is given, and the fields the reports do not decide pass through from the record.
class BaseStationPoseCore : public testing::TestWithParam<BaseCase> {};

TEST_P(BaseStationPoseCore, DecidesThreeFieldsFromTheReportsAlone) {
    const BaseCase& c = GetParam();
    const ReportPair pair = basePair(c);
    TrackedDevicePose record{};
    // Distinct values show where each component comes from: 7 and 9 must survive in x and z, while
    // the 8 in y must be replaced by the height.
    record.pos = {7.0f, 8.0f, 9.0f};
    record.rot = {0.5f, 0.5f, 0.5f, 0.5f};
    record.vecVelocity = {1.0f, 2.0f, 3.0f};
    record.status = -1;
    // Starts as the opposite of the expected flag, so a core that left it untouched would fail in
    // every case.
    record.bDeviceIsConnected = !c.connected;
    const TrackedDevicePose pose = baseStationPoseFromReports(pair.a6.data(), record);
    EXPECT_EQ(static_cast<float>(-c.height) * 0.0001f, pose.pos.y);
    EXPECT_EQ(3, pose.status);
    EXPECT_EQ(c.connected, pose.bDeviceIsConnected);
    EXPECT_EQ(7.0f, pose.pos.x);
    EXPECT_EQ(9.0f, pose.pos.z);
    EXPECT_EQ(0.5f, pose.rot.w);
    EXPECT_EQ(2.0f, pose.vecVelocity.y);
    // The kept level is still zero, even in the connected cases: the core read the battery byte
    // from the report and stored nothing. This needs a process in which no battery decoder has
    // run.
    EXPECT_EQ(0, batteryKeptLevels().baseStationBattery_qv7);
}

INSTANTIATE_TEST_SUITE_P(Cases, BaseStationPoseCore, testing::ValuesIn(kBaseCases),
                         caseName<BaseCase>);

}  // namespace
