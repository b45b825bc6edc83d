// Prediction maths and single side steps, run on the test thread without the prediction thread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "brix/BrixCore.h"
#include "support/pose_support.h"
#include "predict/predict.h"
#include "support/report_builder.h"
#include "store/store.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Position after the first take-over at x = 0.1 from the zero last position: raw velocity 0.6,
// filtered 0.24 with the first gain 0.4, advanced by 0.24 * 10 * 0.003.
constexpr float kFirstStepX = 0.1072f;
// The second take-over at x = 0.2 right after: raw (0.2 - 0.1) * 6 = 0.6, gain 0.516129,
// estimate 0.24 + 0.36 * 0.516129 = 0.425806, advanced by 0.03 of it.
constexpr float kSecondStepX = 0.2127742f;
constexpr float kTolerance = 2e-6f;

TrackedDevicePose trackedPose(float x, float y, float z) {
    TrackedDevicePose pose{};
    pose.pos = {x, y, z};
    pose.rot = {0.1f, 0.2f, 0.3f, 0.9f};
    pose.vecVelocity = {1.5f, -2.5f, 3.5f};
    pose.vecAngularVelocity = {-0.25f, 0.5f, 0.75f};
    pose.status = 3;
    pose.bDeviceIsConnected = true;
    return pose;
}

void publish(Side side, const TrackedDevicePose& pose) {
    if (side == Side::Left) {
        setLeftControllerTrackedDevicePose(pose);
    } else {
        setRightControllerTrackedDevicePose(pose);
    }
}

TrackedDevicePose predicted(Side side) {
    return getRawPoseByDeviceType(side == Side::Left ? DEVICE_TYPE_LEFT_CONTROLLER
                                                     : DEVICE_TYPE_RIGHT_CONTROLLER);
}

bool sameBytes(const TrackedDevicePose& a, const TrackedDevicePose& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// ---- Filter_Kalman ----

TEST(KalmanFilter, GainRisesFromPointFourAndSettles) {
    // With the estimate held at 0 and measurement 1, each update returns its gain.
    KalmanState state{0.0, 0.0};
    const double expected[] = {0.4, 0.516129, 0.541872, 0.547212};
    for (double gain : expected) {
        state.estimate = 0.0;
        EXPECT_NEAR(Filter_Kalman(1.0, 2.0, 3.0, &state), gain, 1e-6);
    }
    for (int i = 0; i < 50; ++i) {
        state.estimate = 0.0;
        Filter_Kalman(1.0, 2.0, 3.0, &state);
    }
    state.estimate = 0.0;
    EXPECT_NEAR(Filter_Kalman(1.0, 2.0, 3.0, &state), 0.5486, 1e-4);
    EXPECT_NEAR(state.variance, 1.6458, 1e-4);
}

TEST(KalmanFilter, MovesTheEstimateTowardsTheMeasurementByTheGain) {
    // Variance 1: p = 3, gain 0.5; estimate 2 towards measurement -4 lands at -1.
    KalmanState state{2.0, 1.0};
    EXPECT_DOUBLE_EQ(Filter_Kalman(-4.0, 2.0, 3.0, &state), -1.0);
    EXPECT_DOUBLE_EQ(state.estimate, -1.0);
    EXPECT_DOUBLE_EQ(state.variance, 1.5);
}

// ---- Step functions, called directly ----

struct NavigationStep {
    const char* name;
    void (*step)(TrackedDevicePose*, float, int32_t);
    void operator()(TrackedDevicePose* pose, float dt, int32_t newPosition) const {
        step(pose, dt, newPosition);
    }
};

void PrintTo(const NavigationStep& c, std::ostream* os) {
    *os << c.name;
}

class StepFunction : public ::testing::TestWithParam<NavigationStep> {};

TEST_P(StepFunction, FirstNewPositionMovesOnByTheFilteredDisplacement) {
    TrackedDevicePose pose = trackedPose(0.1f, 0.0f, 0.0f);
    GetParam()(&pose, 0.003f, 1);
    EXPECT_NEAR(pose.pos.x, kFirstStepX, kTolerance);
    EXPECT_EQ(pose.pos.y, 0.0f);
    EXPECT_EQ(pose.pos.z, 0.0f);
    // Only pos is advanced: the filtered velocity never reaches vecVelocity.
    EXPECT_EQ(pose.vecVelocity.x, 1.5f);
    EXPECT_EQ(pose.status, 3);
}

TEST_P(StepFunction, WithoutNewPositionTheHeldVelocityAdvancesAgain) {
    TrackedDevicePose pose = trackedPose(0.1f, 0.0f, 0.0f);
    GetParam()(&pose, 0.003f, 1);
    // The held 0.24 fed back in as the measurement keeps the estimate at 0.24.
    GetParam()(&pose, 0.003f, 0);
    EXPECT_NEAR(pose.pos.x, 0.1144f, kTolerance);
    // Any value other than exactly 1 counts as "no new position".
    GetParam()(&pose, 0.003f, 2);
    EXPECT_NEAR(pose.pos.x, 0.1216f, kTolerance);
}

INSTANTIATE_TEST_SUITE_P(BothSides, StepFunction,
                         ::testing::Values(NavigationStep{"Left", &Inertial_navigationL},
                                           NavigationStep{"Right", &Inertial_navigationR}),
                         [](const ::testing::TestParamInfo<NavigationStep>& paramInfo) {
                             return paramInfo.param.name;
                         });

TEST(SharedFilters, StepFunctionsOfTheTwoSidesFeedTheSameFilters) {
    TrackedDevicePose left = trackedPose(0.1f, 0.0f, 0.0f);
    TrackedDevicePose right = trackedPose(0.1f, 0.0f, 0.0f);
    Inertial_navigationL(&left, 0.003f, 1);
    // The right raw velocity 0.6 meets the filter the left step left at 0.24 (variance 1.2).
    Inertial_navigationR(&right, 0.003f, 1);
    EXPECT_NEAR(left.pos.x, kFirstStepX, kTolerance);
    EXPECT_NEAR(right.pos.x, 0.1127742f, kTolerance);
}

// ---- The step's core, on sides and filters of the test's own ----

// Steps on a fresh side and fresh filters: each row starts from the state at load.
struct CoreSteps {
    const char* name;
    std::vector<std::pair<float, int32_t>> steps;  // x of the pose handed in, newPosition
    float x;                                       // the last step's result
};

void PrintTo(const CoreSteps& c, std::ostream* os) {
    *os << c.name;
}

class NavigationCore : public ::testing::TestWithParam<CoreSteps> {};

TEST_P(NavigationCore, StartsFromTheStateAtLoad) {
    PredictionSide side{};
    PredictionFilters filters{};
    TrackedDevicePose pose = trackedPose(0.0f, 0.0f, 0.0f);
    for (const auto& [x, newPosition] : GetParam().steps) {
        if (newPosition == 1) pose.pos.x = x;
        predictionNavigate(&side, &filters, &pose, 0.003f, newPosition);
    }
    EXPECT_NEAR(pose.pos.x, GetParam().x, kTolerance);
    EXPECT_EQ(pose.pos.y, 0.0f);
    EXPECT_EQ(side.vel_y, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NavigationCore,
    ::testing::Values(CoreSteps{"FirstNewPosition", {{0.1f, 1}}, kFirstStepX},
                      CoreSteps{"HeldVelocity", {{0.1f, 1}, {0.0f, 0}}, 0.1144f},
                      CoreSteps{"SecondNewPosition", {{0.1f, 1}, {0.2f, 1}}, kSecondStepX}),
    [](const ::testing::TestParamInfo<CoreSteps>& p) { return std::string(p.param.name); });

TEST(NavigationCoreState, KeepsTheLastPositionAndTheFilteredVelocityOfItsSide) {
    PredictionSide side{};
    PredictionFilters filters{};
    TrackedDevicePose pose = trackedPose(0.1f, 0.0f, 0.0f);
    predictionNavigate(&side, &filters, &pose, 0.003f, 1);
    EXPECT_EQ(side.last_x, 0.1f);
    EXPECT_NEAR(side.vel_x, 0.24f, kTolerance);
    EXPECT_NEAR(filters.Kalman_x_v.estimate, 0.24, 1e-6);
    EXPECT_NEAR(filters.Kalman_x_v.variance, 1.2, 1e-6);
    EXPECT_EQ(side.last_y, 0.0f);
}

// The two sides mix through the filters they share and only through them: a side stepped on
// filters of its own moves as if it were alone.
TEST(NavigationCoreState, SidesMixOnlyThroughSharedFilters) {
    PredictionSide left{};
    PredictionSide right{};
    PredictionFilters shared{};
    PredictionFilters own{};
    TrackedDevicePose leftPose = trackedPose(0.1f, 0.0f, 0.0f);
    TrackedDevicePose rightPose = trackedPose(0.1f, 0.0f, 0.0f);
    predictionNavigate(&left, &shared, &leftPose, 0.003f, 1);
    predictionNavigate(&right, &own, &rightPose, 0.003f, 1);
    EXPECT_NEAR(rightPose.pos.x, kFirstStepX, kTolerance);

    PredictionSide mixed{};
    TrackedDevicePose mixedPose = trackedPose(0.1f, 0.0f, 0.0f);
    predictionNavigate(&mixed, &shared, &mixedPose, 0.003f, 1);
    EXPECT_NEAR(mixedPose.pos.x, 0.1127742f, kTolerance);
}

// ---- Side steps through the store ----

class SideStep : public ::testing::TestWithParam<Side> {
  protected:
    Side side() const { return GetParam(); }
    Side otherSide() const { return GetParam() == Side::Left ? Side::Right : Side::Left; }
};

TEST_P(SideStep, FirstTrackedPoseIsTakenOverWholeAndAdvanced) {
    const TrackedDevicePose published = trackedPose(0.1f, 0.0f, 0.0f);
    publish(side(), published);
    predictionSideStep(side());
    const TrackedDevicePose result = predicted(side());
    EXPECT_NEAR(result.pos.x, kFirstStepX, kTolerance);
    EXPECT_EQ(result.pos.y, 0.0f);
    EXPECT_EQ(result.pos.z, 0.0f);
    TrackedDevicePose rest = result;
    rest.pos = published.pos;
    EXPECT_TRUE(sameBytes(rest, published));
    // The other side saw nothing.
    EXPECT_TRUE(sameBytes(predicted(otherSide()), TrackedDevicePose{}));
}

TEST_P(SideStep, PositionAtTheOriginIsNeverNew) {
    publish(side(), trackedPose(0.0f, -0.0f, 0.0f));
    for (int i = 0; i < 5; ++i) predictionSideStep(side());
    EXPECT_TRUE(sameBytes(predicted(side()), TrackedDevicePose{}));
}

TEST_P(SideStep, UnchangedPositionKeepsMovingAndANewOneSnapsBack) {
    publish(side(), trackedPose(0.1f, 0.0f, 0.0f));
    for (int i = 0; i < 6; ++i) predictionSideStep(side());
    EXPECT_NEAR(predicted(side()).pos.x, 0.1f + 6 * 0.0072f, 1e-5f);
    // Raw (0.15 - 0.1) * 6 = 0.3 against the held 0.24, gain 0.54857 after six updates.
    publish(side(), trackedPose(0.15f, 0.0f, 0.0f));
    predictionSideStep(side());
    EXPECT_NEAR(predicted(side()).pos.x, 0.1581874f, 1e-5f);
}

TEST_P(SideStep, LostTrackingFreezesThePredictionAndTheLastPosition) {
    publish(side(), trackedPose(0.1f, 0.0f, 0.0f));
    predictionSideStep(side());
    const TrackedDevicePose frozen = predicted(side());

    TrackedDevicePose lost = trackedPose(0.5f, 0.5f, 0.5f);
    lost.status = 1;
    lost.rot = {0.0f, 0.0f, 0.0f, 1.0f};
    publish(side(), lost);
    for (int i = 0; i < 10; ++i) predictionSideStep(side());
    EXPECT_TRUE(sameBytes(predicted(side()), frozen));

    // Back in tracking: differenced against the last position taken over (0.1), and the
    // filters carry on from where they stopped.
    publish(side(), trackedPose(0.2f, 0.0f, 0.0f));
    predictionSideStep(side());
    EXPECT_NEAR(predicted(side()).pos.x, kSecondStepX, kTolerance);
}

INSTANTIATE_TEST_SUITE_P(BothSides, SideStep, ::testing::Values(Side::Left, Side::Right),
                         [](const ::testing::TestParamInfo<Side>& paramInfo) {
                             return paramInfo.param == Side::Left ? "Left" : "Right";
                         });

struct TrackingCase {
    const char* name;
    int32_t status;
    bool connected;
    bool takenOver;
};

void PrintTo(const TrackingCase& c, std::ostream* os) {
    *os << c.name;
}

class TrackedTest : public ::testing::TestWithParam<TrackingCase> {};

TEST_P(TrackedTest, OnlyConnectedPosesWithBothStatusBitsAreTakenOver) {
    TrackedDevicePose pose = trackedPose(0.1f, 0.0f, 0.0f);
    pose.status = GetParam().status;
    pose.bDeviceIsConnected = GetParam().connected;
    publish(Side::Left, pose);
    predictionSideStep(Side::Left);
    const TrackedDevicePose result = predicted(Side::Left);
    if (GetParam().takenOver) {
        EXPECT_NEAR(result.pos.x, kFirstStepX, kTolerance);
        EXPECT_EQ(result.status, GetParam().status);
    } else {
        EXPECT_TRUE(sameBytes(result, TrackedDevicePose{}));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TrackedTest,
                         ::testing::Values(TrackingCase{"Status3", 3, true, true},
                                           TrackingCase{"Status7HigherBitsIgnored", 7, true, true},
                                           TrackingCase{"StatusMinus1", -1, true, true},
                                           TrackingCase{"Status1", 1, true, false},
                                           TrackingCase{"Status2", 2, true, false},
                                           TrackingCase{"Status4", 4, true, false},
                                           TrackingCase{"NotConnected", 3, false, false}),
                         [](const ::testing::TestParamInfo<TrackingCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

TEST(SharedFilters, BothTrackedSidesMixTheirVelocities) {
    publish(Side::Left, trackedPose(0.1f, 0.0f, 0.0f));
    publish(Side::Right, trackedPose(0.1f, 0.0f, 0.0f));
    predictionSideStep(Side::Left);
    predictionSideStep(Side::Right);
    EXPECT_NEAR(predicted(Side::Left).pos.x, kFirstStepX, kTolerance);
    EXPECT_NEAR(predicted(Side::Right).pos.x, 0.1127742f, kTolerance);
}

// ---- Positions that are not finite ----

struct BadPosition {
    const char* name;
    BrixVector3 pos;
};

void PrintTo(const BadPosition& c, std::ostream* os) {
    *os << c.name;
}

class NonFinitePosition : public ::testing::TestWithParam<BadPosition> {};

TEST_P(NonFinitePosition, IsSkippedAndLeavesTheSharedFiltersClean) {
    publish(Side::Left, trackedPose(0.1f, 0.0f, 0.0f));
    predictionSideStep(Side::Left);
    const TrackedDevicePose before = predicted(Side::Left);

    TrackedDevicePose bad = trackedPose(0.0f, 0.0f, 0.0f);
    bad.pos = GetParam().pos;
    bad.rot = {kNaN, kNaN, kNaN, kNaN};
    publish(Side::Left, bad);
    publish(Side::Right, bad);
    for (int i = 0; i < 3; ++i) {
        predictionSideStep(Side::Left);
        predictionSideStep(Side::Right);
    }
    // Not taken over, not advanced: as if the side were not tracked.
    EXPECT_TRUE(sameBytes(predicted(Side::Left), before));
    EXPECT_TRUE(sameBytes(predicted(Side::Right), TrackedDevicePose{}));

    // Neither the filters nor the left last position saw the bad pose.
    publish(Side::Left, trackedPose(0.2f, 0.0f, 0.0f));
    predictionSideStep(Side::Left);
    EXPECT_NEAR(predicted(Side::Left).pos.x, kSecondStepX, kTolerance);
    publish(Side::Right, trackedPose(0.1f, 0.1f, 0.1f));
    predictionSideStep(Side::Right);
    const TrackedDevicePose right = predicted(Side::Right);
    EXPECT_TRUE(std::isfinite(right.pos.x) && std::isfinite(right.pos.y) &&
                std::isfinite(right.pos.z));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NonFinitePosition,
    ::testing::Values(
        BadPosition{"NaNx", {kNaN, 0.0f, 0.0f}}, BadPosition{"NaNz", {0.1f, 0.0f, kNaN}},
        BadPosition{"AllNaN", {kNaN, kNaN, kNaN}}, BadPosition{"PlusInfY", {0.0f, kInf, 0.0f}},
        BadPosition{"MinusInfZ", {0.0f, 0.0f, -kInf}},
        // Finite, but 6 x the displacement overflows to infinity.
        BadPosition{"DisplacementOverflows", {std::numeric_limits<float>::max(), 0.0f, 0.0f}}),
    [](const ::testing::TestParamInfo<BadPosition>& paramInfo) { return paramInfo.param.name; });

// A left controller tracked (status byte 3, full battery) at (x, 0, 0) in report units, decoded
// from a measured-mode frame; q0..q3 all zero make the published position not a number.
void sendLeftFrame(int32_t x, bool orientation) {
    brixtest::ReportPair pair = brixtest::acceptedPlainPair();
    brixtest::putByte(pair.a5, A5_LEFT_BATTERY, 66);
    brixtest::putByte(pair.a5, A5_LEFT_STATUS, 3);
    const int q[4] = {A5_LEFT_Q0, A5_LEFT_Q1, A5_LEFT_Q2, A5_LEFT_Q3};
    brixtest::putOrientation(pair.a5, q, orientation ? -16384 : 0, 0, 0, 0);
    brixtest::putPair(pair.a5, A5_LEFT_POS_X, x);
    brixtest::putPair(pair.a5, A5_LEFT_POS_Z, 755);
    brixtest::putPair(pair.a5, A5_LEFT_POS_Y, -45);
    brixtest::sendPlain(pair);
}

TEST(NonFinitePosition, FromAnAllZeroOrientationIsSkipped) {
    sendLeftFrame(1000, true);
    predictionSideStep(Side::Left);
    ASSERT_NEAR(predicted(Side::Left).pos.x, 0.1072f, kTolerance);
    const TrackedDevicePose before = predicted(Side::Left);

    sendLeftFrame(1500, false);
    ASSERT_TRUE(std::isnan(brixtest::publishedControllerPose(Side::Left).pos.x));
    ASSERT_EQ(brixtest::publishedControllerPose(Side::Left).status, 3);
    predictionSideStep(Side::Left);
    EXPECT_TRUE(sameBytes(predicted(Side::Left), before));

    sendLeftFrame(2000, true);
    predictionSideStep(Side::Left);
    EXPECT_NEAR(predicted(Side::Left).pos.x, kSecondStepX, kTolerance);
}

}  // namespace
