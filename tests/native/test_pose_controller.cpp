// Controller poses in measured and derived mode, decoded from report pairs that go through the
// real intake (and its frame timer, driven by the fake clock), read back from the records that
// the decoders publish into the store; and the decoders' core, run on a state of the test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "brix/BrixCore.h"
#include "support/fake_clock.h"
#include "decode/battery.h"
#include "decode/hold.h"
#include "decode/pose_controller.h"
#include "support/pose_support.h"
#include "support/report_builder.h"
#include "store/store.h"

namespace {

using brixtest::Report;
using brixtest::ReportPair;

// Where one controller's fields lie, as the kit sends them.
struct KitSide {
    const char* name;
    Side storeSide;
    bool statusInA6;
    int statusOffset;
    int tripleOffset;
    int pos[3];
    int q[4];
    bool velocitiesInA6;
    int vel[3];
    int ang[3];
    int battery;
    TrackedDevicePose* working;
};
void PrintTo(const KitSide& s, std::ostream* os) {
    *os << s.name;
}

const KitSide kLeft = {"Left",
                       Side::Left,
                       false,
                       A5_LEFT_STATUS,
                       A5_LEFT_VARIANT,
                       {A5_LEFT_POS_X, A5_LEFT_POS_Y, A5_LEFT_POS_Z},
                       {A5_LEFT_Q0, A5_LEFT_Q1, A5_LEFT_Q2, A5_LEFT_Q3},
                       false,
                       {A5_LEFT_VEL_X, A5_LEFT_VEL_Y, A5_LEFT_VEL_Z},
                       {A5_LEFT_ANG_X, A5_LEFT_ANG_Y, A5_LEFT_ANG_Z},
                       A5_LEFT_BATTERY,
                       &LeftControl_mmpose_qv7};
const KitSide kRight = {"Right",
                        Side::Right,
                        true,
                        A6_RIGHT_STATUS,
                        A5_RIGHT_VARIANT,
                        {A5_RIGHT_POS_X, A5_RIGHT_POS_Y, A5_RIGHT_POS_Z},
                        {A5_RIGHT_Q0, A5_RIGHT_Q1, A5_RIGHT_Q2, A5_RIGHT_Q3},
                        true,
                        {A6_RIGHT_VEL_X, A6_RIGHT_VEL_Y, A6_RIGHT_VEL_Z},
                        {A6_RIGHT_ANG_X, A6_RIGHT_ANG_Y, A6_RIGHT_ANG_Z},
                        A5_RIGHT_BATTERY,
                        &RightControl_mmpose_qv7};

constexpr int32_t kHeight = 1500;

Report& statusReport(ReportPair& pair, const KitSide& side) {
    return side.statusInA6 ? pair.a6 : pair.a5;
}
Report& velocityReport(ReportPair& pair, const KitSide& side) {
    return side.velocitiesInA6 ? pair.a6 : pair.a5;
}

// Both controllers straight (identity orientation) with a full battery, as is the base station;
// height offset 1500.
ReportPair basePair() {
    ReportPair pair = brixtest::acceptedPlainPair();
    brixtest::putByte(pair.a5, A5_LEFT_BATTERY, 66);
    brixtest::putByte(pair.a5, A5_RIGHT_BATTERY, 66);
    brixtest::putByte(pair.a6, A6_BASE_BATTERY_V2, 66);
    brixtest::putByte(pair.a6, A6_BASE_BATTERY_OTHER, 66);
    brixtest::putPair(pair.a6, A6_HEIGHT_OFFSET, kHeight);
    brixtest::putOrientation(pair.a5, kLeft.q, -16384, 0, 0, 0);
    brixtest::putOrientation(pair.a5, kRight.q, -16384, 0, 0, 0);
    return pair;
}

void putPosition(ReportPair& pair, const KitSide& side, int32_t x, int32_t y, int32_t z) {
    brixtest::putPair(pair.a5, side.pos[0], x);
    brixtest::putPair(pair.a5, side.pos[1], y);
    brixtest::putPair(pair.a5, side.pos[2], z);
}

void putOrientation(ReportPair& pair, const KitSide& side, int32_t q0, int32_t q1, int32_t q2,
                    int32_t q3) {
    brixtest::putOrientation(pair.a5, side.q, q0, q1, q2, q3);
}

TrackedDevicePose published(const KitSide& side) {
    return brixtest::publishedControllerPose(side.storeSide);
}

void expectVector(const BrixVector3& expected, const BrixVector3& actual) {
    EXPECT_EQ(expected.x, actual.x);
    EXPECT_EQ(expected.y, actual.y);
    EXPECT_EQ(expected.z, actual.z);
}

// Each case starts from a freshly loaded library, connected without prediction, with the wall
// clock under the test's control.
class ControllerPose : public testing::Test {
  protected:
    void SetUp() override {
        brixtest::connectWithoutPrediction();
        brixtest::fakeClockInstall(1000, 40000);
    }
    void TearDown() override { brixtest::fakeClockUninstall(); }
};

template <typename Case>
std::string caseName(const testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

// ---- Rotation-centre offset and position ----

enum Mode { kMeasured, kDerived };

class CentreOffset : public ControllerPose,
                     public testing::WithParamInterface<std::tuple<KitSide, Mode>> {};

// (q0, q1, q2, q3) = (100, 0, 0, 0) gives rot = (0, 0, 0, -1), which leaves the offset
// (0, -45, 755) as it is. It is removed in report units before scaling; its z is subtracted
// from the inverted z in derived mode and added to it in measured mode.
TEST_P(CentreOffset, IsRemovedBeforeScalingWithTheModesZSign) {
    const KitSide& side = std::get<0>(GetParam());
    const Mode mode = std::get<1>(GetParam());
    ReportPair pair = basePair();
    putPosition(pair, side, 1200, 3400, 5600);
    putOrientation(pair, side, 100, 0, 0, 0);
    if (mode == kDerived) brixtest::makeDerived(pair);
    brixtest::sendPlain(pair);

    const TrackedDevicePose pose = published(side);
    EXPECT_EQ(0.0f, pose.rot.x);
    EXPECT_EQ(0.0f, pose.rot.y);
    EXPECT_EQ(0.0f, pose.rot.z);
    EXPECT_EQ(-1.0f, pose.rot.w);
    EXPECT_EQ(1200 * 0.0001f, pose.pos.x);
    EXPECT_EQ((3400 - kHeight + 45) * 0.0001f, pose.pos.y);
    if (mode == kDerived) {
        EXPECT_EQ((-5600 - 755) * 0.0001f, pose.pos.z);
    } else {
        EXPECT_EQ((-5600 + 755) * 0.0001f, pose.pos.z);
    }
    // The working record is what was published.
    EXPECT_EQ(side.working->pos.z, pose.pos.z);
    EXPECT_EQ(side.working->rot.w, pose.rot.w);
}

// A quarter turn about y takes the offset to about (755, -45, 0).
TEST_P(CentreOffset, IsRotatedByTheOrientation) {
    const KitSide& side = std::get<0>(GetParam());
    ReportPair pair = basePair();
    putPosition(pair, side, 1200, 3400, 5600);
    putOrientation(pair, side, -11585, 0, 0, 11585);
    if (std::get<1>(GetParam()) == kDerived) brixtest::makeDerived(pair);
    brixtest::sendPlain(pair);

    const TrackedDevicePose pose = published(side);
    EXPECT_NEAR((1200 - 755) * 0.0001, pose.pos.x, 1e-6);
    EXPECT_NEAR((3400 - kHeight + 45) * 0.0001, pose.pos.y, 1e-6);
    EXPECT_NEAR(-5600 * 0.0001, pose.pos.z, 1e-6);
}

std::string sideModeName(const testing::TestParamInfo<std::tuple<KitSide, Mode>>& param) {
    return std::string(std::get<0>(param.param).name) +
           (std::get<1>(param.param) == kDerived ? "Derived" : "Measured");
}

INSTANTIATE_TEST_SUITE_P(Cases, CentreOffset,
                         testing::Combine(testing::Values(kLeft, kRight),
                                          testing::Values(kMeasured, kDerived)),
                         sideModeName);

// ---- Status and connected flag ----

struct StatusCase {
    const char* name;
    uint8_t statusByte;
    uint8_t triple[3];
    int32_t status;
};
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

class ControllerStatus : public ControllerPose,
                         public testing::WithParamInterface<std::tuple<KitSide, StatusCase>> {};

TEST_P(ControllerStatus, StatusByteSignedPlusTwoForTheTriple) {
    const KitSide& side = std::get<0>(GetParam());
    const StatusCase& c = std::get<1>(GetParam());
    const KitSide& other = side.storeSide == Side::Left ? kRight : kLeft;
    ReportPair pair = basePair();
    brixtest::putByte(statusReport(pair, side), side.statusOffset, c.statusByte);
    for (int i = 0; i < 3; ++i) brixtest::putByte(pair.a5, side.tripleOffset + i, c.triple[i]);
    brixtest::putByte(statusReport(pair, other), other.statusOffset, 1);
    brixtest::sendPlain(pair);
    EXPECT_EQ(c.status, published(side).status);
    // The triple belongs to its own controller only.
    EXPECT_EQ(1, published(other).status);
}

// A first triple byte of 2 makes the frame a derived-mode one: the rule is the same there.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControllerStatus,
    testing::Combine(testing::Values(kLeft, kRight),
                     testing::Values(StatusCase{"OneZeroAddsTwo", 1, {7, 1, 0}, 3},
                                     StatusCase{"OneFiveAddsNothing", 1, {7, 1, 5}, 1},
                                     StatusCase{"ZeroOneAddsNothing", 1, {0, 0, 1}, 1},
                                     StatusCase{"SignedByte", 0x83, {0, 0, 0}, -125},
                                     StatusCase{"SignedByteAddsTwo", 0x83, {0, 1, 0}, -123},
                                     StatusCase{"DerivedFrame", 3, {2, 1, 0}, 5})),
    [](const testing::TestParamInfo<std::tuple<KitSide, StatusCase>>& param) {
        return std::string(std::get<0>(param.param).name) + std::get<1>(param.param).name;
    });

// The battery levels are decoded before the controller and base-station poses of the same
// frame: a battery byte going from 0 to 66 publishes connected in that very frame.
TEST_F(ControllerPose, ThisFramesBatteryLevelDecidesConnected) {
    const uint8_t batteryBytes[] = {0, 66, 254, 1};
    for (const uint8_t byte : batteryBytes) {
        SCOPED_TRACE(static_cast<int>(byte));
        ReportPair pair = basePair();
        putPosition(pair, kLeft, 1200, 3400, 5600);
        putPosition(pair, kRight, 2200, 4400, 6600);
        brixtest::putByte(pair.a5, A5_LEFT_BATTERY, byte);
        brixtest::putByte(pair.a5, A5_RIGHT_BATTERY, byte);
        brixtest::putByte(pair.a6, A6_BASE_BATTERY_OTHER, byte);
        brixtest::sendPlain(pair);
        const bool connected = getBattery(byte) > 0;
        EXPECT_EQ(connected, published(kLeft).bDeviceIsConnected);
        EXPECT_EQ(connected, published(kRight).bDeviceIsConnected);
        EXPECT_EQ(connected, GetPoseByDeviceType(DEVICE_TYPE_BASE_STATION).bDeviceIsConnected);
        // Decoded and published all the same.
        EXPECT_EQ(1200 * 0.0001f, published(kLeft).pos.x);
        EXPECT_EQ(2200 * 0.0001f, published(kRight).pos.x);
    }
}

// ---- Measured-mode velocities ----

// Each controller reads its own fields: the left from A5 bytes 24-35, the right from A6 bytes
// 2-13 (not from the A5 bytes the left uses).
TEST_F(ControllerPose, MeasuredVelocitiesComeFromEachControllersOwnFields) {
    ReportPair pair = basePair();
    putPosition(pair, kLeft, 0, 0, 4000);
    putPosition(pair, kRight, 0, 0, 4000);
    const int32_t left[6] = {1000, -250, 500, 32, -17, 48};
    const int32_t right[6] = {-3000, 125, 2000, -48, 160, -1};
    for (int i = 0; i < 3; ++i) {
        brixtest::putPair(velocityReport(pair, kLeft), kLeft.vel[i], left[i]);
        brixtest::putPair(velocityReport(pair, kLeft), kLeft.ang[i], left[3 + i]);
        brixtest::putPair(velocityReport(pair, kRight), kRight.vel[i], right[i]);
        brixtest::putPair(velocityReport(pair, kRight), kRight.ang[i], right[3 + i]);
    }
    brixtest::sendPlain(pair);

    // z keeps the report's sign for the velocity, while the z position is inverted; the angular
    // rate about z is inverted; rates are whole degrees per second in radians.
    const TrackedDevicePose l = published(kLeft);
    expectVector({1000 * 0.001f, -250 * 0.001f, 500 * 0.001f}, l.vecVelocity);
    expectVector({2 / 57.29578f, -2 / 57.29578f, -3 / 57.29578f}, l.vecAngularVelocity);
    EXPECT_LT(l.pos.z, 0.0f);
    const TrackedDevicePose r = published(kRight);
    expectVector({-3000 * 0.001f, 125 * 0.001f, 2000 * 0.001f}, r.vecVelocity);
    expectVector({-3 / 57.29578f, 10 / 57.29578f, 1 / 57.29578f}, r.vecAngularVelocity);
}

// ---- Derived mode: the hold table, the period classes and the frame timer ----

// kTurnedBack is kTurned with every component negated: the same rotation, so the same rotated
// offset and position, but the relative rotation angle from it has the opposite sign.
enum Turn { kStraight, kTurned, kTurnedBack, kNoOrientation };
enum Expect {
    kZero,      // both velocities zero
    kStored,    // exactly the values of the sequence's last capture (zero before any)
    kCapture1,  // a capture from frame `from` to this one, at period class 1, 2 or 3
    kCapture2,
    kCapture3,
    kReport  // measured mode: the report's velocity
};

struct Step {
    int64_t clockMove;  // microseconds the wall clock moves before this frame
    Mode mode;
    int32_t x;
    Turn turn;
    bool hold;
    Expect expect;
    int from;  // kCapture: the earlier frame of the step
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};
void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

constexpr int64_t kFrame = 16667;
constexpr int32_t kReportVelocity = 1234;

Step frame(int32_t x, bool hold, Expect expect, int from = -1) {
    return Step{kFrame, kDerived, x, kStraight, hold, expect, from};
}

ReportPair scenarioPair(const KitSide& side, const Step& step) {
    ReportPair pair = basePair();
    putPosition(pair, side, step.x, 3000, 2000);
    switch (step.turn) {
        case kStraight:
            putOrientation(pair, side, -16384, 0, 0, 0);
            break;
        case kTurned:
            putOrientation(pair, side, -16300, 1000, 500, 300);
            break;
        case kTurnedBack:
            putOrientation(pair, side, 16300, -1000, -500, -300);
            break;
        case kNoOrientation:
            putOrientation(pair, side, 0, 0, 0, 0);
            break;
    }
    brixtest::putPair(velocityReport(pair, side), side.vel[0], kReportVelocity);
    if (step.mode == kDerived) brixtest::makeDerived(pair);
    return pair;
}

// The velocity estimate of a capture from pose p to pose q at the nominal period of a class:
// the dead band on the rate (difference / period x 1000) before the gain 1.25, z negated; the
// relative rotation angle brought to one 16.667 ms step, then the dead band.
void expectCapture(const TrackedDevicePose& p, const TrackedDevicePose& q, int periodClass) {
    const float periods[] = {0, 16.667f, 33.334f, 50.001f};
    const float period = periods[periodClass];
    const float dx = q.pos.x - p.pos.x;
    const float dy = q.pos.y - p.pos.y;
    const float dz = q.pos.z - p.pos.z;
    expectVector(
        {FilterSensor(dx / period * 1000.0f) * 1.25f, FilterSensor(dy / period * 1000.0f) * 1.25f,
         -FilterSensor(dz / period * 1000.0f) * 1.25f},
        q.vecVelocity);
    BrixVector3 a = GetEulervecAngularVelocityAngle(p.rot.x, p.rot.y, p.rot.z, p.rot.w, q.rot.x,
                                                    q.rot.y, q.rot.z, q.rot.w);
    if (periodClass == 2) a = {a.x * 0.5f, a.y * 0.5f, a.z * 0.5f};
    if (periodClass == 3) a = {a.x / 3.0f, a.y / 3.0f, a.z / 3.0f};
    expectVector(FilterSensor0(a.x, a.y, a.z), q.vecAngularVelocity);
    EXPECT_NE(0.0f, q.vecVelocity.x) << "a capture step should move in x";
}

class DerivedVelocity : public ControllerPose,
                        public testing::WithParamInterface<std::tuple<KitSide, Scenario>> {};

TEST_P(DerivedVelocity, FollowsTheHoldTable) {
    const KitSide& side = std::get<0>(GetParam());
    const std::vector<Step>& steps = std::get<1>(GetParam()).steps;
    std::vector<TrackedDevicePose> poses;
    TrackedDevicePose stored{};
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        brixtest::fakeClockAdvance(step.clockMove);
        holdSetActive(side.storeSide, step.hold);
        brixtest::sendPlain(scenarioPair(side, step));
        const TrackedDevicePose pose = published(side);
        poses.push_back(pose);
        switch (step.expect) {
            case kZero:
                expectVector({0, 0, 0}, pose.vecVelocity);
                expectVector({0, 0, 0}, pose.vecAngularVelocity);
                break;
            case kStored:
                expectVector(stored.vecVelocity, pose.vecVelocity);
                expectVector(stored.vecAngularVelocity, pose.vecAngularVelocity);
                break;
            case kCapture1:
            case kCapture2:
            case kCapture3:
                ASSERT_GE(step.from, 0);
                expectCapture(poses[step.from], pose, step.expect - kCapture1 + 1);
                stored = pose;
                break;
            case kReport:
                EXPECT_EQ(kReportVelocity * 0.001f, pose.vecVelocity.x);
                break;
        }
    }
}

std::string sideScenarioName(const testing::TestParamInfo<std::tuple<KitSide, Scenario>>& param) {
    return std::string(std::get<0>(param.param).name) + std::get<1>(param.param).name;
}

const Scenario kHoldTable[] = {
    // The first frame after load compares against the origin, counts as changed and becomes the
    // last position; an unchanged frame in a hold with no capture yet publishes zeros.
    {"FirstFrameAfterLoad",
     {frame(10000, false, kZero), frame(10000, true, kStored), frame(10100, true, kCapture1, 0)}},
    // Outside a hold only changed positions move the last position on.
    {"NoHoldTracksTheLastChangedPosition",
     {frame(10000, false, kZero), frame(10100, false, kZero), frame(10100, false, kZero),
      frame(10300, true, kCapture1, 1)}},
    // The first changed frame of a hold captures; every later frame of it repeats the capture.
    {"HoldRepeatsItsCapture",
     {frame(10000, false, kZero), frame(10100, true, kCapture1, 0), frame(10400, true, kStored),
      frame(10400, true, kStored), frame(10900, true, kStored), frame(11000, false, kZero)}},
    // Without a changed frame outside a hold in between, the capture flag stays set: the second
    // hold publishes the first one's values.
    {"SecondHoldKeepsTheFirstCapture",
     {frame(10000, false, kZero), frame(10100, true, kCapture1, 0), frame(10100, false, kZero),
      frame(10100, true, kStored), frame(10400, true, kStored)}},
    // A changed frame outside a hold clears the flag; a hold whose first frame is unchanged
    // publishes the previous capture until its first changed frame captures anew.
    {"ChangedFrameOutsideAHoldRearms",
     {frame(10000, false, kZero), frame(10100, true, kCapture1, 0), frame(10200, false, kZero),
      frame(10200, true, kStored), frame(10500, true, kCapture1, 2)}},
    // All-zero orientation: not-a-number position, which counts as unchanged.
    {"NotANumberPositionCountsAsUnchanged",
     {frame(10000, false, kZero),
      {kFrame, kDerived, 10700, kNoOrientation, false, kZero, -1},
      {kFrame, kDerived, 10700, kNoOrientation, true, kStored, -1},
      frame(10200, true, kCapture1, 0)}},
    // An unchanged position keeps the last orientation too, even when the orientation changed:
    // the capture measures the turn from the last changed frame.
    {"UnchangedFrameKeepsTheLastOrientation",
     {{kFrame, kDerived, 10000, kTurned, false, kZero, -1},
      {kFrame, kDerived, 10000, kTurnedBack, false, kZero, -1},
      {kFrame, kDerived, 10100, kStraight, true, kCapture1, 0}}},
    // Measured-mode frames neither read nor change the derived-mode state or the hold flag:
    // back at the last derived position the frame is unchanged.
    {"MeasuredFramesLeaveTheDerivedState",
     {frame(10000, false, kZero),
      {kFrame, kMeasured, 10500, kStraight, true, kReport, -1},
      {kFrame, kMeasured, 10700, kStraight, false, kReport, -1},
      frame(10000, true, kStored),
      frame(10100, true, kCapture1, 0)}},
};

INSTANTIATE_TEST_SUITE_P(HoldTable, DerivedVelocity,
                         testing::Combine(testing::Values(kLeft, kRight),
                                          testing::ValuesIn(kHoldTable)),
                         sideScenarioName);

// The class of a capture's frame interval, which the intake measures between derived-mode
// frames: the microseconds field of the wall-clock difference alone. The clock starts at
// 1000 s + 40,000 us, so the first derived frame measures 40,000 us from {0, 0}.
Scenario interval(const char* name, int64_t gap, Expect expect) {
    return {name, {frame(10000, false, kZero), {gap, kDerived, 10100, kTurned, true, expect, 0}}};
}

const Scenario kIntervals[] = {
    interval("Interval29499", 29499, kCapture1),
    // Left open by the class table; it joins class 2, the nearer nominal period.
    interval("Interval29500", 29500, kCapture2),
    interval("Interval29501", 29501, kCapture2),
    interval("Interval33999", 33999, kCapture2),
    interval("Interval34000", 34000, kCapture3),
    interval("Interval16667", 16667, kCapture1),
    // 1.25 s apart: 250,000 us.
    interval("OnePointTwoFiveSeconds", 1250000, kCapture3),
    // Whole seconds are dropped: 2.016667 s apart measures 16,667 us.
    interval("WholeSecondsDropped", 2016667, kCapture1),
    // A clock set back fails the difference: the frame reuses the previous interval (33,334).
    {"ClockSetBackReusesThePreviousInterval",
     {frame(10000, false, kZero),
      {33334, kDerived, 10100, kStraight, false, kZero, -1},
      {-5000000, kDerived, 10200, kTurned, true, kCapture2, 1}}},
    // ... and the next frame measures from the set-back frame's time, not from the one before
    // (which would fail again and reuse the first frame's 40,000 us).
    {"AfterSetBackMeasuresFromTheSetBackFrame",
     {frame(10000, false, kZero),
      {-5000000, kDerived, 10100, kStraight, false, kZero, -1},
      {16667, kDerived, 10200, kTurned, true, kCapture1, 1}}},
    // Measured-mode frames leave the frame timer alone.
    {"MeasuredFramesLeaveTheTimer",
     {frame(10000, false, kZero),
      {20000, kMeasured, 10000, kStraight, false, kReport, -1},
      {14000, kDerived, 10100, kTurned, true, kCapture3, 0}}},
};

INSTANTIATE_TEST_SUITE_P(FrameInterval, DerivedVelocity,
                         testing::Combine(testing::Values(kLeft), testing::ValuesIn(kIntervals)),
                         sideScenarioName);

// The first derived frame after load measures its interval from {0, 0} (here 40,000 us, class 3)
// and its step from the origin and the all-zero orientation.
TEST_F(ControllerPose, FirstDerivedFrameMeasuresFromTimeZeroAndTheOrigin) {
    holdSetActive(Side::Left, true);
    brixtest::sendPlain(scenarioPair(kLeft, {0, kDerived, 10100, kTurned, true, kCapture3, -1}));
    TrackedDevicePose origin{};
    origin.rot = BrixQuatXYZW{0, 0, 0, 0};
    expectCapture(origin, published(kLeft), 3);
}

// Exact single-precision result: the difference is divided by the period, then multiplied by
// 1000 (multiplying first, or by 1000 / 16.667, gives 0.112498544).
TEST_F(ControllerPose, RateDividesByThePeriodBeforeTheRateFactor) {
    brixtest::sendPlain(scenarioPair(kLeft, frame(10000, false, kZero)));
    holdSetActive(Side::Left, true);
    brixtest::fakeClockAdvance(kFrame);
    brixtest::sendPlain(scenarioPair(kLeft, frame(10015, true, kCapture1, 0)));
    EXPECT_EQ(0.112498537f, published(kLeft).vecVelocity.x);
}

// One report unit near the origin is a rate of 0.0059999 m/s, inside the dead band: cut,
// although with the gain applied first (0.0075) it would pass. Two units in y pass.
TEST_F(ControllerPose, DeadBandActsOnTheRateBeforeTheGain) {
    ReportPair pair = basePair();
    putOrientation(pair, kLeft, -16384, 0, 0, 0);
    putPosition(pair, kLeft, 0, kHeight - 45, 0);
    brixtest::makeDerived(pair);
    brixtest::sendPlain(pair);
    holdSetActive(Side::Left, true);
    brixtest::fakeClockAdvance(kFrame);
    putPosition(pair, kLeft, 1, kHeight - 43, 0);
    brixtest::sendPlain(pair);
    const TrackedDevicePose pose = published(kLeft);
    EXPECT_EQ(0.0001f, pose.pos.x);
    EXPECT_EQ(0.0f, pose.vecVelocity.x);
    EXPECT_NEAR(0.0002 / 16.667 * 1000 * 1.25, pose.vecVelocity.y, 1e-6);
}

// pos.z is the inverted report z; the derived z velocity follows the report's z, as in
// measured mode.
TEST_F(ControllerPose, DerivedZVelocityFollowsTheReportZ) {
    ReportPair pair = basePair();
    putOrientation(pair, kRight, -16384, 0, 0, 0);
    putPosition(pair, kRight, 0, 0, 1000);
    brixtest::makeDerived(pair);
    brixtest::sendPlain(pair);
    const float zBefore = published(kRight).pos.z;
    holdSetActive(Side::Right, true);
    brixtest::fakeClockAdvance(kFrame);
    putPosition(pair, kRight, 0, 0, 1200);
    brixtest::sendPlain(pair);
    const TrackedDevicePose pose = published(kRight);
    EXPECT_LT(pose.pos.z, zBefore);
    EXPECT_NEAR(0.02 / 16.667 * 1000 * 1.25, pose.vecVelocity.z, 1e-5);
}

// Each controller reads its own hold flag and keeps its own state.
TEST_F(ControllerPose, HoldsAreIndependent) {
    ReportPair pair = basePair();
    putOrientation(pair, kLeft, -16384, 0, 0, 0);
    putOrientation(pair, kRight, -16384, 0, 0, 0);
    brixtest::makeDerived(pair);
    for (int32_t x = 10000; x <= 10200; x += 100) {
        holdSetActive(Side::Left, x > 10000);
        putPosition(pair, kLeft, x, 0, 0);
        putPosition(pair, kRight, x, 0, 0);
        brixtest::fakeClockAdvance(kFrame);
        brixtest::sendPlain(pair);
    }
    EXPECT_NE(0.0f, published(kLeft).vecVelocity.x);
    expectVector({0, 0, 0}, published(kRight).vecVelocity);
}

TEST_F(ControllerPose, AllZeroOrientationIsPublishedAsNotANumber) {
    for (const Mode mode : {kMeasured, kDerived}) {
        SCOPED_TRACE(mode == kDerived ? "derived" : "measured");
        ReportPair pair = basePair();
        putPosition(pair, kLeft, 1000, 2000, 3000);
        putOrientation(pair, kLeft, 0, 0, 0, 0);
        brixtest::putByte(pair.a5, A5_LEFT_STATUS, 3);
        if (mode == kDerived) brixtest::makeDerived(pair);
        brixtest::sendPlain(pair);
        const TrackedDevicePose pose = published(kLeft);
        EXPECT_TRUE(std::isnan(pose.rot.w));
        EXPECT_TRUE(std::isnan(pose.pos.x));
        EXPECT_TRUE(std::isnan(pose.pos.y));
        EXPECT_TRUE(std::isnan(pose.pos.z));
        EXPECT_EQ(3, pose.status);
        EXPECT_TRUE(pose.bDeviceIsConnected);
    }
}

// ---- The core, on a state of the test's own ----

constexpr uint8_t kDerivedMode = 1;
constexpr int32_t kClass1Interval = 16667;

// The pose the core gives for the base pair with the side at x = 10000 in derived mode.
TrackedDevicePose corePose(const KitSide& side, const ReportPair& pair, bool holding,
                           ControllerPoseState* state) {
    return controllerPoseFromReports(side.storeSide, pair.a5.data(), pair.a6.data(), kDerivedMode,
                                     kClass1Interval, holding, state);
}

// One row of the derived-mode table: whether the position differs from the last one, the hold
// flag and the capture flag the state starts with.
struct CoreRow {
    const char* name;
    bool changed;
    bool holding;
    uint8_t captured;
    Expect expect;  // kZero, kStored (the state's stored values) or kCapture1
    uint8_t capturedAfter;
};

class ControllerPoseCore : public testing::TestWithParam<std::tuple<KitSide, CoreRow>> {};

TEST_P(ControllerPoseCore, FollowsTheHoldTableOnAFreshState) {
    const KitSide& side = std::get<0>(GetParam());
    const CoreRow& row = std::get<1>(GetParam());
    ReportPair pair = basePair();
    putPosition(pair, side, 10000, 3000, 2000);
    brixtest::makeDerived(pair);

    ControllerPoseState scratch{};
    const TrackedDevicePose here = corePose(side, pair, false, &scratch);

    ControllerPoseState state{};
    state.lastPosition =
        row.changed ? BrixVector3{here.pos.x - 0.01f, here.pos.y, here.pos.z} : here.pos;
    state.lastOrientation = {0.0f, 0.1f, 0.0f, 0.995f};
    state.storedVelocity = {1.0f, 2.0f, 3.0f};
    state.storedAngularVelocity = {-4.0f, 5.0f, -6.0f};
    state.holdCaptured = row.captured;
    const ControllerPoseState before = state;

    const TrackedDevicePose pose = corePose(side, pair, row.holding, &state);
    switch (row.expect) {
        case kZero:
            expectVector({0, 0, 0}, pose.vecVelocity);
            expectVector({0, 0, 0}, pose.vecAngularVelocity);
            expectVector(before.storedVelocity, state.storedVelocity);
            break;
        case kStored:
            expectVector(before.storedVelocity, pose.vecVelocity);
            expectVector(before.storedAngularVelocity, pose.vecAngularVelocity);
            expectVector(before.storedVelocity, state.storedVelocity);
            break;
        default: {
            TrackedDevicePose last{};
            last.pos = before.lastPosition;
            last.rot = before.lastOrientation;
            expectCapture(last, pose, 1);
            expectVector(pose.vecVelocity, state.storedVelocity);
            expectVector(pose.vecAngularVelocity, state.storedAngularVelocity);
            break;
        }
    }
    EXPECT_EQ(row.capturedAfter, state.holdCaptured);
    // Only a changed position moves the last position and orientation on.
    const TrackedDevicePose& expectedLast = row.changed ? pose : here;
    expectVector(expectedLast.pos, state.lastPosition);
    EXPECT_EQ(row.changed ? pose.rot.y : before.lastOrientation.y, state.lastOrientation.y);
}

const CoreRow kCoreRows[] = {
    {"ChangedNoHold", true, false, 1, kZero, 0},
    {"ChangedHoldFirstCapture", true, true, 0, kCapture1, 1},
    {"ChangedHoldAlreadyCaptured", true, true, 1, kStored, 1},
    {"UnchangedNoHold", false, false, 1, kZero, 1},
    {"UnchangedHoldBeforeAnyCapture", false, true, 0, kStored, 0},
};

INSTANTIATE_TEST_SUITE_P(Rows, ControllerPoseCore,
                         testing::Combine(testing::Values(kLeft, kRight),
                                          testing::ValuesIn(kCoreRows)),
                         [](const testing::TestParamInfo<std::tuple<KitSide, CoreRow>>& param) {
                             return std::string(std::get<0>(param.param).name) +
                                    std::get<1>(param.param).name;
                         });

// Measured mode neither reads nor changes the state, whatever the hold flag says.
TEST(ControllerPoseCoreMeasured, LeavesTheStateAsItWas) {
    for (const KitSide& side : {kLeft, kRight}) {
        SCOPED_TRACE(side.name);
        ReportPair pair = basePair();
        putPosition(pair, side, 10000, 3000, 2000);
        brixtest::putPair(velocityReport(pair, side), side.vel[0], kReportVelocity);
        ControllerPoseState state{};
        state.storedVelocity = {1.0f, 2.0f, 3.0f};
        state.holdCaptured = 1;
        const TrackedDevicePose pose = controllerPoseFromReports(
            side.storeSide, pair.a5.data(), pair.a6.data(), 0, kClass1Interval, true, &state);
        EXPECT_EQ(kReportVelocity * 0.001f, pose.vecVelocity.x);
        expectVector({0, 0, 0}, state.lastPosition);
        expectVector({1.0f, 2.0f, 3.0f}, state.storedVelocity);
        EXPECT_EQ(1, state.holdCaptured);
    }
}

// The connected flag comes from the frame's own battery byte: the core needs no battery
// decoder to have run before it (none has here, so the kept levels are still zero).
TEST(ControllerPoseCoreConnected, FollowsTheReportsOwnBatteryByte) {
    for (const KitSide& side : {kLeft, kRight}) {
        for (const uint8_t byte : {0, 1, 66, 253, 254}) {
            SCOPED_TRACE(std::string(side.name) + " byte " + std::to_string(byte));
            ReportPair pair = basePair();
            brixtest::putByte(pair.a5, side.battery, byte);
            ControllerPoseState state{};
            for (const uint8_t mode : {uint8_t{0}, kDerivedMode}) {
                const TrackedDevicePose pose =
                    controllerPoseFromReports(side.storeSide, pair.a5.data(), pair.a6.data(), mode,
                                              kClass1Interval, false, &state);
                EXPECT_EQ(getBattery(byte) > 0, pose.bDeviceIsConnected);
            }
        }
    }
    EXPECT_EQ(0, batteryKeptLevels().leftControllerBattery_qv7);
    EXPECT_EQ(0, batteryKeptLevels().rightControllerBattery_qv7);
}

}  // namespace
