// The goals of the pose query on every motion scenario, in both frame modes, and on the mixed
// scenario played on every arrival model (stalls, skew both ways, a halved rate, pauses, lost
// frames, a long tail): each capture replayed fast through the intake with the driven clocks,
// GetPoseAtTime asked at every arrival plus 0, 10, 20 and 40 ms, at the newest stamp plus each,
// and by a 90 Hz render clock, measured against the scenario's truth (brix-replay --truth's own
// path, the oracle run included). Fixed seeds: the figures are the same on every run.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "replay/replay_truth.h"
#include "sim/arrival_model.h"
#include "sim/motion_scenario.h"
#include "sim/sim_truth.h"
#include "support/truth_support.h"

namespace {

// The 95th percentiles at 20 ms, against the truth at the time asked, before the stamps followed
// the kit's clock (each frame stamped at its arrival): the query may not do worse than that.
struct Before {
    double headDeg, headMm, leftMm, rightMm, leftDeg, rightDeg;
};

// The hands' orientation in throws with arrival stamps, which the rates' table holds the
// measured mode to as well.
constexpr double kThrowsLeftDegBefore = 1.9025;
constexpr double kThrowsRightDegBefore = 1.9577;

// How a case plays its scenario.
struct Play {
    int32_t kind;
    uint8_t frameMode;               // 1 derived, 0 measured
    double seconds;                  // 0: one cycle
    int32_t arrival;                 // KIT_SIM_ARRIVAL_STEADY: the scenario's own timing
    double skewPpm;                  // of the timeline
    int32_t latencyMicros;           // 0: the scenario's; else the jitter is as large
    int32_t horizonLimitMillis = 0;  // 0: the library's own (SetPoseHorizonLimit)
};

enum : uint32_t {
    // The p95 errors at 20 ms within their shares of holding's.
    kErrorShare = 1,
    // Render judder at most a tenth of holding's: a measure of the timing where the motion is
    // steady (spin). Where the motion changes, the predictor alone judders more than that even
    // with the true sample times (the oracle); there the judder is held to the oracle's.
    kJudderShare = 2,
    // Goals the kit clock's estimate does not meet yet, each a figure in docs/pose-at-time.md's
    // tables: not asserted but recorded as the test's properties, to be struck once met.
    kUnmetJudderOracle = 8,  // a judder above 1.5 times the oracle's plus the rounding
    kUnmetHandTurns = 16,    // the hands' orientation p95 at 20 ms above the arrival stamps'
    // The head's render judder at most a twentieth of holding's: a steady turn through stalls
    // and lost frames, where the predictor with the true sample times judders far less, so
    // that the judder left is the stamps' (the placement of a burst's members among its slots).
    kJudderTwentieth = 32
};

struct AccuracyCase {
    const char* name;
    Play play;
    Before before;
    uint32_t flags;
};

void PrintTo(const AccuracyCase& c, std::ostream* out) {
    *out << c.name;
}

// The records of a scenario as captureParse hands them out, with storage that stays put.
struct Records {
    std::deque<std::vector<uint8_t>> storage;
    std::vector<CaptureRecord> records;
};

void recordsOf(const KitSimGenerator& src, Records* out) {
    const int32_t count = kitSimGeneratorRecordCount(&src);
    for (int32_t i = 0; i < count; ++i) {
        int64_t timestamp = 0;
        std::vector<uint8_t> a5(REPORT_SIZE);
        std::vector<uint8_t> a6(REPORT_SIZE);
        kitSimGeneratorRecord(&src, i, &timestamp, a5.data(), a6.data());
        out->storage.push_back(std::move(a5));
        const uint8_t* first = out->storage.back().data();
        out->storage.push_back(std::move(a6));
        CaptureRecord r{};
        r.index = static_cast<uint64_t>(i);
        r.timestampMicros = static_cast<uint64_t>(timestamp);
        r.a5 = first;
        r.a5Length = REPORT_SIZE;
        r.a6 = out->storage.back().data();
        r.a6Length = REPORT_SIZE;
        out->records.push_back(r);
    }
}

class PoseAccuracy : public ::testing::TestWithParam<AccuracyCase> {};

TEST_P(PoseAccuracy, MeetsTheGoalsOfTheDisplayTime) {
    const AccuracyCase& c = GetParam();
    const Play& p = c.play;
    MotionScenario s = motionScenarioDefaults(p.kind);
    s.timing.frameMode = p.frameMode;
    if (p.seconds > 0) s.timing.seconds = p.seconds;
    if (p.latencyMicros > 0) {
        s.latencyMicros = p.latencyMicros;
        s.timing.jitterMicros = p.latencyMicros;
    }
    KitSimTimeline timeline;
    const bool timed = p.arrival != KIT_SIM_ARRIVAL_STEADY;
    ASSERT_TRUE(!timed || kitSimTimelineBuild(&s, p.arrival, p.skewPpm, &timeline));
    const KitSimGenerator src =
        timed ? kitSimTimedGenerator(&s, &timeline) : kitSimMotionGenerator(&s);
    brixtest::LoadedTruth truth;
    brixtest::writeAndLoadTruth(src, std::string("accuracy-") + c.name, &truth);
    Records records;
    recordsOf(src, &records);
    if (timed) kitSimTimelineFree(&timeline);
    ASSERT_FALSE(HasFatalFailure());
    std::string error;
    ASSERT_TRUE(replayTruthDescribes(truth.view, records.records, &error)) << error;

    ReplayOptions options;
    options.fast = true;
    ReplaySummary summary;
    ReplayTruth result;
    if (p.horizonLimitMillis > 0) SetPoseHorizonLimit(int64_t{p.horizonLimitMillis} * 1000000);
    ASSERT_TRUE(replayRunWithTruth(records.records, options, false, truth.view,
                                   {0, 10000, 20000, 40000}, &summary, &result, &error))
        << error;
    ASSERT_EQ(summary.decoded, records.records.size());
    ASSERT_TRUE(result.haveOracle);

    // The query's goals, the stamps' and the render judder's.
    const std::vector<ReplayGoal> goals = replayTruthGoals(result);
    ASSERT_EQ(goals.size(), 13u);
    for (const ReplayGoal& g : goals) {
        if (g.kind == REPLAY_GOAL_JUDDER_SHARE && (c.flags & kJudderShare) == 0) continue;
        if (g.kind == REPLAY_GOAL_ERROR_SHARE && (c.flags & kErrorShare) == 0) continue;
        if (g.kind == REPLAY_GOAL_JUDDER_ORACLE && (c.flags & kUnmetJudderOracle) != 0) {
            RecordProperty(g.met ? "met_though_listed_unmet" : "unmet", g.text);
            continue;
        }
        EXPECT_TRUE(g.met) << g.text;
    }

    const int32_t at20 = 2;
    if ((c.flags & kJudderTwentieth) != 0) {
        const JudderCell& head = result.judder.cells[DEVICE_TYPE_HMD][at20];
        EXPECT_LE(head.orientationDeg, 0.05 * head.heldOrientationDeg);
    }
    const TruthCell* cells[3] = {result.arrival.cells[0], result.arrival.cells[1],
                                 result.arrival.cells[2]};
    // Printed to four places: the last one may round either way.
    constexpr double kPrinted = 5e-5;
    EXPECT_LE(cells[0][at20].orientationDeg.p95, c.before.headDeg + kPrinted);
    EXPECT_LE(cells[0][at20].positionMm.p95, c.before.headMm + kPrinted);
    // A hand that holding follows within the rounding is still: its errors are the rounding's
    // noise, held to holding's plus the rounding by the goals instead.
    for (int32_t side = 1; side <= 2; ++side) {
        if (cells[side][at20].heldPositionMm.p95 <= kQuantisationPositionMm) continue;
        EXPECT_LE(cells[side][at20].positionMm.p95,
                  (side == 1 ? c.before.leftMm : c.before.rightMm) + kPrinted)
            << side;
    }
    if ((c.flags & kUnmetHandTurns) == 0) {
        EXPECT_LE(cells[1][at20].orientationDeg.p95, c.before.leftDeg + kPrinted);
        EXPECT_LE(cells[2][at20].orientationDeg.p95, c.before.rightDeg + kPrinted);
    } else {
        RecordProperty("unmet_hand_turns_deg",
                       std::to_string(cells[1][at20].orientationDeg.p95) + " " +
                           std::to_string(cells[2][at20].orientationDeg.p95));
    }

    for (int32_t d = 0; d < 3; ++d) {
        // Asked at the newest frame's own stamp, the answer is that frame, except where a loss
        // of tracking has the query hold the last tracked pose instead.
        const TruthCell& now = result.sample.cells[d][0];
        EXPECT_EQ(now.positionMm.median, now.heldPositionMm.median) << d;
        EXPECT_EQ(now.noAnswer, 0u) << d;
        // Every instant is compared or skipped for a reason: nothing is lost on the way.
        const TruthCell& far = result.arrival.cells[d][3];
        EXPECT_EQ(far.compared + far.skippedNoTruth + far.skippedUntracked, records.records.size())
            << d;
        // The render clock's frames reach every device (but in the warm-up and the losses).
        EXPECT_GT(result.judder.cells[d][at20].count, result.judder.renderFrames * 3 / 4) << d;
    }
}

// The judder's own measure, where it can be worked out by hand: the head turns at 180 degrees/s,
// frames come at 60 Hz without jitter, renders at 90 Hz. A render frame is 2 degrees of turn; the
// held pose steps 3 degrees when one frame arrived since the last render frame and 0 when none
// did, one render frame in three, so holding departs by 1, 1 and 2 degrees: RMS sqrt(2). The
// query, predicting the steady turn from frames placed on the kit's clock, hardly judders.
TEST(RenderJudder, OfHoldingASteadyTurnIsTheRootOfTwoDegrees) {
    MotionScenario s = motionScenarioDefaults(MOTION_SPIN);
    s.timing.jitterMicros = 0;
    s.burstOneIn = 0;
    const KitSimGenerator src = kitSimMotionGenerator(&s);
    brixtest::LoadedTruth truth;
    brixtest::writeAndLoadTruth(src, "judder-by-hand", &truth);
    Records records;
    recordsOf(src, &records);
    ASSERT_FALSE(HasFatalFailure());
    ReplayOptions options;
    options.fast = true;
    ReplaySummary summary;
    ReplayTruth result;
    std::string error;
    ASSERT_TRUE(replayRunWithTruth(records.records, options, false, truth.view, {0, 20000},
                                   &summary, &result, &error))
        << error;
    ASSERT_TRUE(result.haveOracle);
    for (int32_t h = 0; h < 2; ++h) {
        const JudderCell& head = result.judder.cells[DEVICE_TYPE_HMD][h];
        EXPECT_NEAR(head.heldOrientationDeg, std::sqrt(2.0), 0.005) << h;
        EXPECT_LT(head.orientationDeg, 0.01 * head.heldOrientationDeg) << h;
        EXPECT_LT(result.oracleJudder.cells[DEVICE_TYPE_HMD][h].orientationDeg,
                  0.01 * head.heldOrientationDeg)
            << h;
        // The render clock's frames over 6 s, less the warm-up: at 90 Hz.
        EXPECT_NEAR(head.count, 90 * 5.5, 2) << h;
    }
}

// A truth is measured against only when it is the capture's: the same records at the same
// times, and the same motion (a session with the same timing moves elsewhere).
TEST(TruthOfTheCapture, IsTheOnlyOneAccepted) {
    const struct {
        const char* what;
        int32_t kind;
        double seconds;
        uint32_t seed;
        const char* refusal;  // null: accepted
    } cases[] = {
        {"its own", MOTION_WALK, 2, 1, nullptr},
        {"another scenario's with the same timing", MOTION_NODS, 2, 1, "the truth is another"},
        {"another seed's", MOTION_WALK, 2, 7, "arrived at another time than the truth says"},
        {"a longer session's", MOTION_WALK, 3, 1, "the truth describes 180 records"},
    };
    MotionScenario own = motionScenarioDefaults(MOTION_WALK);
    own.timing.seconds = 2;
    Records records;
    recordsOf(kitSimMotionGenerator(&own), &records);
    for (const auto& c : cases) {
        MotionScenario s = motionScenarioDefaults(c.kind);
        s.timing.seconds = c.seconds;
        s.timing.seed = c.seed;
        brixtest::LoadedTruth truth;
        brixtest::writeAndLoadTruth(kitSimMotionGenerator(&s), "match", &truth);
        ASSERT_FALSE(HasFatalFailure());
        std::string error;
        EXPECT_EQ(replayTruthDescribes(truth.view, records.records, &error), c.refusal == nullptr)
            << c.what;
        if (c.refusal != nullptr) {
            EXPECT_NE(error.find(c.refusal), std::string::npos) << c.what << ": " << error;
        }
    }
    // Its own truth with a record's time that the format allows but its steps do not cover,
    // up to the clock's ends: refused, before any arithmetic on it could overflow.
    const struct {
        const char* what;
        size_t field;  // 0 arrival, 8 sample
        int64_t micros;
    } times[] = {
        {"a sample at the clock's end", 8, INT64_MAX},
        {"a sample at the clock's start", 8, INT64_MIN},
        {"a sample long before the first step", 8, own.timing.startMicros - 1000001},
        {"an arrival at the clock's end", 0, INT64_MAX},
    };
    brixtest::LoadedTruth truth;
    brixtest::writeAndLoadTruth(kitSimMotionGenerator(&own), "own", &truth);
    ASSERT_FALSE(HasFatalFailure());
    for (const auto& c : times) {
        std::vector<uint8_t> bytes = truth.bytes;
        uint8_t* at = bytes.data() + (truth.view.records - truth.bytes.data()) +
                      5 * TRUTH_RECORD_SIZE + c.field;
        for (int b = 0; b < 8; ++b)
            at[b] = static_cast<uint8_t>(static_cast<uint64_t>(c.micros) >> (8 * b));
        TruthView view{};
        ASSERT_EQ(truthParse(bytes.data(), bytes.size(), &view, nullptr), TRUTH_OK) << c.what;
        std::string error;
        EXPECT_FALSE(replayTruthDescribes(view, records.records, &error)) << c.what;
        EXPECT_NE(error.find("record 5: its "), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find("lies beyond a second of the truth's steps"), std::string::npos)
            << c.what;
    }
}

constexpr int32_t kSteady = KIT_SIM_ARRIVAL_STEADY;
constexpr double kSkew = KIT_SIM_DEFAULT_SKEW_PPM;

INSTANTIATE_TEST_SUITE_P(
    Scenarios, PoseAccuracy,
    ::testing::Values(
        // name, {kind, mode, seconds, arrival, skew, latency}, before {head deg, head mm, left
        // mm, right mm, left deg, right deg}, flags
        AccuracyCase{"HeadTurns",
                     {MOTION_HEAD_TURNS, 1, 0, kSteady, 0, 0},
                     {1.7375, 3.4609, 0.5336, 0.1238, 0.0000, 0.3030},
                     kErrorShare},
        AccuracyCase{"Nods",
                     {MOTION_NODS, 1, 0, kSteady, 0, 0},
                     {1.3730, 2.5700, 0.0000, 0.0000, 0.0000, 0.0000},
                     kErrorShare},
        AccuracyCase{"Walk",
                     {MOTION_WALK, 1, 0, kSteady, 0, 0},
                     {0.8594, 9.0663, 12.7278, 14.2439, 1.2390, 1.2390},
                     kErrorShare},
        AccuracyCase{"Swings",
                     {MOTION_SWINGS, 1, 0, kSteady, 0, 0},
                     {0.6498, 0.9951, 25.2320, 37.1310, 2.1600, 3.9089},
                     kErrorShare},
        AccuracyCase{"SwingsMeasured",
                     {MOTION_SWINGS, 0, 0, kSteady, 0, 0},
                     {0.6498, 0.9951, 25.1886, 37.1079, 2.1600, 3.9089},
                     kErrorShare},
        AccuracyCase{
            "Throws",
            {MOTION_THROWS, 1, 0, kSteady, 0, 0},
            {0.2921, 0.4880, 10.6723, 16.9158, kThrowsLeftDegBefore, kThrowsRightDegBefore},
            kErrorShare | kUnmetHandTurns},
        AccuracyCase{
            "ThrowsMeasured",
            {MOTION_THROWS, 0, 0, kSteady, 0, 0},
            {0.2921, 0.4880, 10.7380, 16.9171, kThrowsLeftDegBefore, kThrowsRightDegBefore},
            kErrorShare | kUnmetHandTurns},
        AccuracyCase{"Mixed",
                     {MOTION_MIXED, 1, 12, kSteady, 0, 0},
                     {1.5569, 6.7519, 9.5837, 8.6404, 1.0438, 1.0360},
                     kErrorShare},
        // The demo's: a whole cycle, with samples on the first moment of a loss.
        AccuracyCase{"MixedWholeCycle",
                     {MOTION_MIXED, 1, 0, kSteady, 0, 0},
                     {1.2730, 5.9010, 12.2262, 15.3426, 1.3101, 1.8350},
                     kErrorShare},
        AccuracyCase{"MixedMeasured",
                     {MOTION_MIXED, 0, 12, kSteady, 0, 0},
                     {1.5569, 6.7519, 9.6133, 8.5573, 1.0438, 1.0360},
                     kErrorShare},
        AccuracyCase{"MixedStall",
                     {MOTION_MIXED, 1, 12, KIT_SIM_ARRIVAL_STALL, 0, 0},
                     {3.2737, 18.5523, 17.1458, 15.5190, 1.8682, 2.1191},
                     kErrorShare},
        AccuracyCase{"MixedSkewFast",
                     {MOTION_MIXED, 1, 12, KIT_SIM_ARRIVAL_SKEW, kSkew, 0},
                     {1.4908, 6.4609, 9.4329, 9.3048, 0.9913, 0.9895},
                     kErrorShare},
        AccuracyCase{"MixedSkewSlow",
                     {MOTION_MIXED, 1, 12, KIT_SIM_ARRIVAL_SKEW, -kSkew, 0},
                     {1.4554, 6.4423, 9.4346, 9.1767, 0.9690, 0.9866},
                     kErrorShare | kUnmetJudderOracle},
        AccuracyCase{"MixedRates",
                     {MOTION_MIXED, 1, 12, KIT_SIM_ARRIVAL_RATES, 0, 0},
                     {1.7928, 6.6861, 10.3479, 10.3771, 1.1602, 1.1884},
                     kErrorShare},
        AccuracyCase{"MixedPause",
                     {MOTION_MIXED, 1, 12, KIT_SIM_ARRIVAL_PAUSE, 0, 0},
                     {1.6196, 6.8935, 11.3573, 9.4013, 1.2809, 1.2060},
                     kErrorShare},
        AccuracyCase{"MixedLoss",
                     {MOTION_MIXED, 1, 12, KIT_SIM_ARRIVAL_LOSS, 0, 0},
                     {1.4987, 6.6410, 9.6202, 9.8392, 1.1173, 1.1117},
                     kErrorShare},
        AccuracyCase{"MixedTail",
                     {MOTION_MIXED, 1, 12, KIT_SIM_ARRIVAL_TAIL, 0, 0},
                     {1.3043, 6.6948, 7.6607, 8.0882, 0.8957, 0.9226},
                     kErrorShare},
        // The steady turn: with the scenario's timing; as frames arrive 0 to 3 ms after the kit
        // measured them on a clock 100 ppm fast; and so with the reader's stalls.
        AccuracyCase{"Spin",
                     {MOTION_SPIN, 1, 0, kSteady, 0, 0},
                     {1.8564, 2.6311, 11.5610, 11.4588, 1.8564, 1.8564},
                     kErrorShare | kJudderShare},
        AccuracyCase{"SpinSkew",
                     {MOTION_SPIN, 1, 0, KIT_SIM_ARRIVAL_SKEW, 100, 1500},
                     {1.1267, 1.5881, 6.8247, 6.7529, 1.1267, 1.1267},
                     kErrorShare | kJudderShare},
        AccuracyCase{"SpinStall",
                     {MOTION_SPIN, 1, 0, KIT_SIM_ARRIVAL_STALL, 100, 1500},
                     {7.8224, 10.8866, 49.1986, 49.0399, 7.8224, 7.8224},
                     kErrorShare},
        // Stalls of 40 ms and 5 % of the frames lost, so that some bursts lack a frame inside
        // and the newest of many is still on its way; asked with the horizon limit at 200 ms,
        // where predicting over a stall costs the steady turn nothing.
        AccuracyCase{"SpinStallLoss",
                     {MOTION_SPIN, 1, 0, KIT_SIM_ARRIVAL_STALL_LOSS, 100, 1500, 200},
                     {24.9353, 34.5551, 155.6522, 155.6881, 24.9353, 24.9353},
                     kErrorShare | kJudderShare | kJudderTwentieth}),
    [](const ::testing::TestParamInfo<AccuracyCase>& c) { return std::string(c.param.name); });

// ---- the reported rates: every scenario in measured mode, its reports' velocities and angular
// rates as each rate model makes them, asked at 0 to 50 ms ----

// The figures at 20 ms: head orientation p95 (deg), hands' position p95 (mm), then the render
// judder of the same (RMS), as the predictor gives them from the poses alone (zeros for rates),
// per scenario in measured mode.
struct Figures {
    double headDeg, leftMm, rightMm, headJudderDeg, leftJudderMm, rightJudderMm;
};

struct PosesAlone {
    int32_t kind;
    Figures figures;
};

constexpr PosesAlone kPosesAlone[] = {
    {MOTION_HEAD_TURNS, {0.7462, 0.1930, 0.1332, 0.2569, 0.0652, 0.0919}},
    {MOTION_NODS, {0.9859, 0.0000, 0.0000, 0.5523, 0.0000, 0.0000}},
    {MOTION_WALK, {0.5156, 5.5338, 8.4682, 0.1431, 1.4466, 1.4720}},
    {MOTION_SWINGS, {0.3685, 21.9208, 30.6498, 0.1126, 8.3695, 10.9017}},
    {MOTION_THROWS, {0.1392, 10.2669, 16.4373, 0.0504, 5.3369, 6.5654}},
    {MOTION_MIXED, {0.6925, 5.6989, 7.7591, 0.2442, 4.4636, 5.9364}},
    {MOTION_SPIN, {0.9333, 5.8805, 5.9338, 0.0764, 0.8398, 0.8228}},
};

const Figures* posesAloneOf(int32_t kind) {
    for (const PosesAlone& p : kPosesAlone) {
        if (p.kind == kind) return &p.figures;
    }
    return nullptr;
}

enum : uint32_t {
    // The goals of exact rates at 20 ms, per device (head orientation, hand positions): with the
    // true sample times, error p95 and judder at most 3 times the constant-acceleration state
    // oracle's plus the rounding; and at most a quarter of holding's.
    kRatesOracleError = 1,
    kRatesOracleJudder = 2,
    kRatesHoldError = 4,
    kRatesHoldJudder = 8,
    // Other rate models: no worse than the poses alone.
    kRatesToday = 16,
    // Controller orientation in throws no worse than the arrival stamps gave.
    kRatesThrowTurns = 32
};

constexpr int32_t kAsserted = INT32_MAX;

struct RatesCase {
    const char* name;
    int32_t kind;
    int32_t rateModel;
    uint32_t goals;     // kRates*: what the case checks
    uint32_t unmet[3];  // per device: goals not met yet (docs/pose-at-time.md), recorded only
    // Per device: from this horizon (ms) on, never worse than holding is not met yet and only
    // recorded (docs/pose-at-time.md); kAsserted: asserted at every horizon.
    int32_t holdUnmetFromMs[3] = {kAsserted, kAsserted, kAsserted};
};

void PrintTo(const RatesCase& c, std::ostream* out) {
    *out << c.name;
}

class PoseAccuracyWithRates : public ::testing::TestWithParam<RatesCase> {};

TEST_P(PoseAccuracyWithRates, UsesTheRatesOnlyWhereTheyAgree) {
    const RatesCase& c = GetParam();
    MotionScenario s = motionScenarioDefaults(c.kind);
    s.timing.frameMode = 0;
    s.rateModel = c.rateModel;
    const KitSimGenerator src = kitSimMotionGenerator(&s);
    brixtest::LoadedTruth truth;
    brixtest::writeAndLoadTruth(src, std::string("rates-") + c.name, &truth);
    Records records;
    recordsOf(src, &records);
    ASSERT_FALSE(HasFatalFailure());
    ReplayOptions options;
    options.fast = true;
    ReplaySummary summary;
    ReplayTruth result;
    std::string error;
    const std::vector<int32_t> horizons = {0, 10000, 20000, 30000, 40000, 50000};
    ASSERT_TRUE(replayRunWithTruth(records.records, options, false, truth.view, horizons, &summary,
                                   &result, &error))
        << error;
    ASSERT_TRUE(result.haveOracle);
    constexpr int32_t at20 = 2;
    constexpr double kPrinted = 5e-5;

    // Never worse than holding: every device, error and judder, within the reports' rounding,
    // at every horizon to 50 ms. Asserted but where the case lists it unmet: mostly the fast
    // hands' judder at 40 and 50 ms, where the limit (50 ms) holds every answer still between
    // frames (docs/pose-at-time.md has the same table with the limit at 200 ms).
    for (int32_t d = 0; d < 3; ++d) {
        for (size_t h = 0; h < horizons.size(); ++h) {
            const TruthCell& e = result.arrival.cells[d][h];
            const JudderCell& j = result.judder.cells[d][h];
            const bool met =
                e.positionMm.p95 <= e.heldPositionMm.p95 + kQuantisationPositionMm &&
                e.orientationDeg.p95 <= e.heldOrientationDeg.p95 + kQuantisationOrientationDeg &&
                j.positionMm <= j.heldPositionMm + kQuantisationPositionMm &&
                j.orientationDeg <= j.heldOrientationDeg + kQuantisationOrientationDeg;
            const std::string text =
                "device " + std::to_string(d) + " at " + std::to_string(horizons[h] / 1000) +
                " ms: error " + std::to_string(e.positionMm.p95) + " mm, " +
                std::to_string(e.orientationDeg.p95) + " deg against holding's " +
                std::to_string(e.heldPositionMm.p95) + ", " +
                std::to_string(e.heldOrientationDeg.p95) + "; judder " +
                std::to_string(j.positionMm) + ", " + std::to_string(j.orientationDeg) +
                " against " + std::to_string(j.heldPositionMm) + ", " +
                std::to_string(j.heldOrientationDeg);
            if (horizons[h] / 1000 >= c.holdUnmetFromMs[d]) {
                RecordProperty(std::string(met ? "met_though_listed_unmet_hold_" : "unmet_hold_") +
                                   std::to_string(d) + "_" + std::to_string(horizons[h] / 1000),
                               text);
                continue;
            }
            EXPECT_TRUE(met) << text;
        }
    }

    // A goal met is asserted; one listed unmet is recorded, and flagged once it is met.
    auto check = [&](int32_t d, uint32_t goal, bool met, const std::string& text) {
        if ((c.goals & goal) == 0) return;
        if ((c.unmet[d] & goal) != 0) {
            RecordProperty(std::string(met ? "met_though_listed_unmet_" : "unmet_") +
                               std::to_string(d) + "_" + std::to_string(goal),
                           text);
            return;
        }
        EXPECT_TRUE(met) << "device " << d << ": " << text;
    };
    const Figures* alone = posesAloneOf(c.kind);
    ASSERT_NE(alone, nullptr);
    const double today[3] = {alone->headDeg, alone->leftMm, alone->rightMm};
    const double todayJudder[3] = {alone->headJudderDeg, alone->leftJudderMm, alone->rightJudderMm};
    for (int32_t d = 0; d < 3; ++d) {
        const bool head = d == 0;
        const TruthCell& e = result.arrival.cells[d][at20];
        const TruthCell& stamps = result.oracleArrival.cells[d][at20];
        const TruthCell& ca = result.stateAcceleration.cells[d][at20];
        const JudderCell& j = result.judder.cells[d][at20];
        const double rounding = head ? kQuantisationOrientationDeg : kQuantisationPositionMm;
        const double query = head ? e.orientationDeg.p95 : e.positionMm.p95;
        const double held = head ? e.heldOrientationDeg.p95 : e.heldPositionMm.p95;
        const double trueStamps = head ? stamps.orientationDeg.p95 : stamps.positionMm.p95;
        const double oracle = head ? ca.orientationDeg.p95 : ca.positionMm.p95;
        const double judder = head ? j.orientationDeg : j.positionMm;
        const double heldJudder = head ? j.heldOrientationDeg : j.heldPositionMm;
        const double oracleJudder = head ? j.accelerationOrientationDeg : j.accelerationPositionMm;
        const std::string figures =
            "error " + std::to_string(query) + " (true stamps " + std::to_string(trueStamps) +
            ", state oracle " + std::to_string(oracle) + ", hold " + std::to_string(held) +
            "), judder " + std::to_string(judder) + " (state oracle " +
            std::to_string(oracleJudder) + ", hold " + std::to_string(heldJudder) + ")";
        check(d, kRatesOracleError, trueStamps <= 3 * oracle + rounding, figures);
        check(d, kRatesOracleJudder, judder <= 3 * oracleJudder + rounding, figures);
        // A device holding follows within the rounding is still: no share of it to beat.
        check(d, kRatesHoldError, held <= rounding || query <= 0.25 * held, figures);
        check(d, kRatesHoldJudder, heldJudder <= rounding || judder <= 0.25 * heldJudder, figures);
        check(d, kRatesToday, query <= today[d] + kPrinted && judder <= todayJudder[d] + kPrinted,
              figures + " against the poses alone: " + std::to_string(today[d]) + ", " +
                  std::to_string(todayJudder[d]));
    }
    // The arrival stamps' hand orientation p95 at 20 ms in throws (the table above).
    check(1, kRatesThrowTurns,
          result.arrival.cells[1][at20].orientationDeg.p95 <= kThrowsLeftDegBefore + kPrinted,
          std::to_string(result.arrival.cells[1][at20].orientationDeg.p95));
    check(2, kRatesThrowTurns,
          result.arrival.cells[2][at20].orientationDeg.p95 <= kThrowsRightDegBefore + kPrinted,
          std::to_string(result.arrival.cells[2][at20].orientationDeg.p95));
}

constexpr uint32_t kExactGoals =
    kRatesOracleError | kRatesOracleJudder | kRatesHoldError | kRatesHoldJudder;

INSTANTIATE_TEST_SUITE_P(
    Rates, PoseAccuracyWithRates,
    ::testing::Values(
        // name, kind, rate model, goals, unmet {head, left, right}, never
        // worse than holding unmet from {head, left, right}
        RatesCase{"HeadTurnsExact", MOTION_HEAD_TURNS, MOTION_RATES_EXACT, kExactGoals, {0, 0, 0}},
        RatesCase{"NodsExact", MOTION_NODS, MOTION_RATES_EXACT, kExactGoals, {0, 0, 0}},
        RatesCase{
            "WalkExact", MOTION_WALK, MOTION_RATES_EXACT, kExactGoals, {0, 0, kRatesOracleJudder}},
        RatesCase{"SwingsExact", MOTION_SWINGS, MOTION_RATES_EXACT, kExactGoals, {0, 0, 0}},
        RatesCase{"ThrowsExact",
                  MOTION_THROWS,
                  MOTION_RATES_EXACT,
                  kExactGoals | kRatesThrowTurns,
                  {0, 0, kRatesHoldJudder},
                  {kAsserted, kAsserted, 50}},
        RatesCase{"MixedExact", MOTION_MIXED, MOTION_RATES_EXACT, kExactGoals, {0, 0, 0}},
        RatesCase{"SwingsZeros",
                  MOTION_SWINGS,
                  MOTION_RATES_ZEROS,
                  kRatesToday,
                  {0, 0, 0},
                  {kAsserted, 50, 50}},
        RatesCase{"MixedZeros",
                  MOTION_MIXED,
                  MOTION_RATES_ZEROS,
                  kRatesToday,
                  {0, 0, 0},
                  {kAsserted, kAsserted, 50}},
        RatesCase{"SwingsLate",
                  MOTION_SWINGS,
                  MOTION_RATES_LATE,
                  kRatesToday,
                  {0, 0, 0},
                  {kAsserted, 50, 50}},
        RatesCase{"HeadTurnsLate",
                  MOTION_HEAD_TURNS,
                  MOTION_RATES_LATE,
                  kRatesToday,
                  {0, kRatesToday, 0}},
        RatesCase{"SwingsNoisy",
                  MOTION_SWINGS,
                  MOTION_RATES_NOISY,
                  kRatesToday,
                  {kRatesToday, 0, 0},
                  {kAsserted, kAsserted, 50}},
        RatesCase{"WalkNoisy", MOTION_WALK, MOTION_RATES_NOISY, kRatesToday, {kRatesToday, 0, 0}},
        RatesCase{"SpinNoisy",
                  MOTION_SPIN,
                  MOTION_RATES_NOISY,
                  kRatesToday,
                  {kRatesToday, kRatesToday, kRatesToday}},
        RatesCase{"SwingsKitSignZ", MOTION_SWINGS, MOTION_RATES_KIT_SIGN_Z, kRatesToday, {0, 0, 0}},
        RatesCase{"MixedBodyFrame", MOTION_MIXED, MOTION_RATES_BODY_FRAME, kRatesToday, {0, 0, 0}},
        // The angular rates about the device's own axes where a throw turns about more than one:
        // when that reading was tried only while the world's missed an axis, it flipped between
        // the two from one sample to the next, and the left hand juddered more than holding's.
        RatesCase{"ThrowsBodyFrame",
                  MOTION_THROWS,
                  MOTION_RATES_BODY_FRAME,
                  kRatesToday,
                  {0, 0, 0},
                  {kAsserted, kAsserted, 50}}),
    [](const ::testing::TestParamInfo<RatesCase>& c) { return std::string(c.param.name); });

}  // namespace
