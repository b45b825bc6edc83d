// The goals of the pose query on every motion scenario, in both frame modes: each scenario's
// capture replayed fast through the intake with the driven clocks, GetPoseAtTime asked at every
// arrival plus 0, 10, 20 and 40 ms and measured against the scenario's truth (brix-replay
// --truth's own path). Fixed seeds: the figures are the same on every run.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "replay/replay_truth.h"
#include "sim/motion_scenario.h"
#include "sim/sim_truth.h"
#include "support/truth_support.h"

namespace {

struct AccuracyCase {
    int32_t kind;
    uint8_t frameMode;  // 1 derived, 0 measured
    double seconds;     // 0: one cycle
};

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
    MotionScenario s = motionScenarioDefaults(c.kind);
    s.timing.frameMode = c.frameMode;
    if (c.seconds > 0) s.timing.seconds = c.seconds;
    const KitSimGenerator src = kitSimMotionGenerator(&s);
    brixtest::LoadedTruth truth;
    brixtest::writeAndLoadTruth(src, std::string("accuracy-") + motionScenarioName(c.kind), &truth);
    ASSERT_FALSE(HasFatalFailure());
    Records records;
    recordsOf(src, &records);
    std::string error;
    ASSERT_TRUE(replayTruthDescribes(truth.view, records.records, &error)) << error;

    ReplayOptions options;
    options.fast = true;
    ReplaySummary summary;
    ReplayTruth result;
    ASSERT_TRUE(replayRunWithTruth(records.records, options, false, truth.view,
                                   {0, 10000, 20000, 40000}, &summary, &result, &error))
        << error;
    ASSERT_EQ(summary.decoded, records.records.size());

    const std::vector<ReplayGoal> goals = replayTruthGoals(result);
    ASSERT_EQ(goals.size(), 6u);
    for (const ReplayGoal& g : goals) EXPECT_TRUE(g.met) << g.text;

    for (int32_t d = 0; d < 3; ++d) {
        // Asked at a frame's own arrival, the answer is that frame (the driven monotonic clock
        // and the map to the capture's time agree to the nanosecond), except where a loss of
        // tracking has the query hold the last tracked pose instead.
        const TruthCell& now = result.arrival.cells[d][0];
        EXPECT_EQ(now.positionMm.median, now.heldPositionMm.median) << d;
        EXPECT_EQ(now.noAnswer, 0u) << d;
        // Every instant is compared or skipped for a reason: nothing is lost on the way.
        const TruthCell& far = result.arrival.cells[d][3];
        EXPECT_EQ(far.compared + far.skippedNoTruth + far.skippedUntracked, records.records.size())
            << d;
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
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, PoseAccuracy,
    ::testing::Values(AccuracyCase{MOTION_HEAD_TURNS, 1, 0}, AccuracyCase{MOTION_NODS, 1, 0},
                      AccuracyCase{MOTION_WALK, 1, 0}, AccuracyCase{MOTION_SWINGS, 1, 0},
                      AccuracyCase{MOTION_SWINGS, 0, 0}, AccuracyCase{MOTION_THROWS, 1, 0},
                      AccuracyCase{MOTION_THROWS, 0, 0}, AccuracyCase{MOTION_MIXED, 1, 12},
                      // The demo's: a whole cycle, with samples on the first moment of a loss.
                      AccuracyCase{MOTION_MIXED, 1, 0}, AccuracyCase{MOTION_MIXED, 0, 12}));

}  // namespace
