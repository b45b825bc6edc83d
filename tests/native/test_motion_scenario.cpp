// The motion scenarios against their own truth: every record replayed through the real intake
// publishes, at its sample time, the pose the truth file holds (within the reports' rounding),
// in both frame modes and with a head tracking centre; the timing carries the latency, jitter
// and bursts it promises; the motion is as fast as the scenarios say.
#include <gtest/gtest.h>

#include <jni.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "brix/BrixCore.h"
#include "decode/controls.h"
#include "capture/capture_file.h"
#include "sim/arrival_model.h"
#include "sim/motion_scenario.h"
#include "sim/sim_truth.h"
#include "store/store.h"
#include "support/pose_support.h"
#include "support/truth_support.h"
#include "truth/compare.h"
#include "truth/truth.h"

extern "C" JNIEXPORT void JNICALL Java_com_ostrel_bean_JNICore_setHmdType(JNIEnv*, jobject,
                                                                          jint type);

namespace {

// Half a report unit per axis (0.087 mm in three axes), float rounding and the 1 ms steps.
constexpr double kPositionToleranceMm = 0.12;
constexpr double kOrientationToleranceDeg = 0.025;  // components to 1/16384

TruthPose published(int32_t device) {
    TrackedDevicePose p;
    if (device == DEVICE_TYPE_LEFT_CONTROLLER || device == DEVICE_TYPE_RIGHT_CONTROLLER) {
        p = brixtest::publishedControllerPose(device == DEVICE_TYPE_LEFT_CONTROLLER ? Side::Left
                                                                                    : Side::Right);
    } else {
        p = getRawPoseByDeviceType(device);
    }
    return TruthPose{p.pos, p.rot, static_cast<uint8_t>(statusIsTracked(p.status))};
}

struct ReplayCase {
    const char* name;
    int32_t kind;  // -1: the choreography
    uint8_t frameMode;
    int32_t hmdType;
    int32_t cycles;
};

void PrintTo(const ReplayCase& c, std::ostream* out) {
    *out << c.name;
}

class MotionReplay : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(MotionReplay, PublishesTheTruthAtEachSampleTime) {
    const ReplayCase& c = GetParam();
    MotionScenario s = motionScenarioDefaults(c.kind < 0 ? 0 : c.kind);
    KitSimScenario& timing = s.timing;
    if (c.kind < 0) timing = kitSimScenarioDefaults();
    timing.seconds *= c.cycles;
    timing.frameMode = c.frameMode;
    s.hmdType = c.hmdType;
    ASSERT_TRUE(c.kind < 0 || motionScenarioValid(&s));
    const KitSimGenerator src =
        c.kind < 0 ? kitSimChoreography(&timing) : kitSimMotionGenerator(&s);
    brixtest::LoadedTruth truth;
    brixtest::writeAndLoadTruth(src, c.name, &truth);
    ASSERT_FALSE(HasFatalFailure());
    const TruthHeader& h = truth.view.header;
    EXPECT_STREQ(h.scenario, c.kind < 0 ? "choreography" : motionScenarioName(c.kind));
    ASSERT_EQ(h.recordCount, static_cast<uint32_t>(kitSimScenarioRecordCount(&timing)));
    // The head's truth is the point the library publishes once the host chose the headset.
    if (h.hmdType >= 0) Java_com_ostrel_bean_JNICore_setHmdType(nullptr, nullptr, h.hmdType);

    int compared[TRUTH_DEVICES] = {0, 0, 0, 0};
    int lost[TRUTH_DEVICES] = {0, 0, 0, 0};
    double worstMm = 0;
    double worstDeg = 0;
    for (uint32_t i = 0; i < h.recordCount; ++i) {
        const TruthRecord r = truthRecord(&truth.view, i);
        int64_t timestamp = 0;
        uint8_t a5[REPORT_SIZE];
        uint8_t a6[REPORT_SIZE];
        ASSERT_EQ(kitSimGeneratorRecord(&src, static_cast<int32_t>(i), &timestamp, a5, a6), 0) << i;
        ASSERT_EQ(timestamp, r.arrivalMicros) << i;
        SendReportPair(a5, REPORT_SIZE, a6, REPORT_SIZE);
        for (int32_t d = 0; d < TRUTH_DEVICES; ++d) {
            TruthPose want;
            ASSERT_TRUE(truthPoseAt(&truth.view, d, r.sampleMicros, &want)) << i;
            const TruthPose got = published(d);
            // A sample on the very edge of a loss may fall either side of it.
            TruthPose before;
            TruthPose after;
            if (truthPoseAt(&truth.view, d, r.sampleMicros - 1000, &before) &&
                truthPoseAt(&truth.view, d, r.sampleMicros + 1000, &after) &&
                before.tracked != after.tracked) {
                continue;
            }
            if (!want.tracked) {
                // A loss: the kit says so, and carries the pose it had when the loss began.
                EXPECT_FALSE(got.tracked) << "record " << i << " device " << d;
                ++lost[d];
                continue;
            }
            EXPECT_TRUE(got.tracked) << "record " << i << " device " << d;
            const double mm = truthPositionErrorMm(&got, &want);
            EXPECT_LE(mm, kPositionToleranceMm) << "record " << i << " device " << d;
            worstMm = std::fmax(worstMm, mm);
            if (d != DEVICE_TYPE_BASE_STATION) {
                const double deg = truthOrientationErrorDeg(&got, &want);
                EXPECT_LE(deg, kOrientationToleranceDeg) << "record " << i << " device " << d;
                worstDeg = std::fmax(worstDeg, deg);
            }
            ++compared[d];
        }
    }
    const IntakeDiagnostics diag = GetIntakeDiagnostics();
    EXPECT_EQ(c.frameMode ? diag.decodedDerived : diag.decodedMeasured, h.recordCount);
    for (int32_t d = 0; d < TRUTH_DEVICES; ++d) EXPECT_GT(compared[d], 0) << d;
    EXPECT_GT(lost[1] + lost[2], 0) << "every scenario loses a controller for a while";
    RecordProperty("worst_mm", std::to_string(worstMm));
    RecordProperty("worst_deg", std::to_string(worstDeg));
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, MotionReplay,
    ::testing::Values(ReplayCase{"HeadTurnsDerived", MOTION_HEAD_TURNS, 1, -1, 1},
                      ReplayCase{"HeadTurnsMeasuredHeadsetType1", MOTION_HEAD_TURNS, 0, 1, 1},
                      ReplayCase{"NodsDerivedHeadsetType2", MOTION_NODS, 1, 2, 1},
                      // Two rounds: the turn of 360 degrees wraps into the next cycle.
                      ReplayCase{"WalkMeasuredTwoCycles", MOTION_WALK, 0, -1, 2},
                      ReplayCase{"SwingsDerived", MOTION_SWINGS, 1, -1, 1},
                      ReplayCase{"SwingsMeasured", MOTION_SWINGS, 0, -1, 1},
                      ReplayCase{"ThrowsDerived", MOTION_THROWS, 1, 3, 1},
                      ReplayCase{"ThrowsMeasured", MOTION_THROWS, 0, -1, 1},
                      ReplayCase{"MixedDerived", MOTION_MIXED, 1, -1, 1},
                      ReplayCase{"MixedMeasured", MOTION_MIXED, 0, 1, 1},
                      ReplayCase{"ChoreographyDerived", -1, 1, -1, 2},
                      ReplayCase{"ChoreographyMeasured", -1, 0, -1, 1}),
    [](const ::testing::TestParamInfo<ReplayCase>& c) { return std::string(c.param.name); });

// ---- The comparator over a replay through the intake, as brix-replay will run it ----

struct Replay {
    const KitSimGenerator* source;
};

void feedRecord(void* context, uint32_t index) {
    const Replay& r = *static_cast<Replay*>(context);
    int64_t timestamp = 0;
    uint8_t a5[REPORT_SIZE];
    uint8_t a6[REPORT_SIZE];
    kitSimGeneratorRecord(r.source, static_cast<int32_t>(index), &timestamp, a5, a6);
    SendReportPair(a5, REPORT_SIZE, a6, REPORT_SIZE);
}

int32_t lastSample(void*, int32_t device, TruthPose* pose) {
    *pose = published(device);
    return 1;
}

int32_t lastSampleAsQuery(void* context, int32_t device, int64_t, int64_t, TruthPose* pose) {
    return lastSample(context, device, pose);
}

// Holding the last sample lags behind the truth by the frame's age plus the horizon: at 283
// degrees/s the 4 ms of latency cost a degree, a frame held back for a burst (over 20 ms old)
// some six, 40 ms more over ten.
TEST(MotionBaseline, HoldingTheLastSampleFallsBehindWithTheHorizon) {
    MotionScenario s = motionScenarioDefaults(MOTION_HEAD_TURNS);
    const KitSimGenerator src = kitSimMotionGenerator(&s);
    brixtest::LoadedTruth truth;
    brixtest::writeAndLoadTruth(src, "baseline", &truth);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<int64_t> instants;
    for (uint32_t i = 0; i < truth.view.header.recordCount; ++i) {
        instants.push_back(truthRecord(&truth.view, i).arrivalMicros);
    }
    Replay replay{&src};
    const TruthCompareHooks hooks{&replay, feedRecord, lastSampleAsQuery, lastSample};
    const int32_t horizons[4] = {0, 10000, 20000, 40000};
    TruthComparison r;
    ASSERT_EQ(truthCompare(&truth.view, instants.data(), static_cast<uint32_t>(instants.size()),
                           horizons, 4, &hooks, &r),
              1);
    const TruthCell* head = r.cells[DEVICE_TYPE_HMD];
    EXPECT_GT(head[0].heldOrientationDeg.p95, 0.5);
    EXPECT_LT(head[0].heldOrientationDeg.p95, 1.5);
    EXPECT_GT(head[0].heldOrientationDeg.max, 4.0);
    EXPECT_LT(head[0].heldOrientationDeg.max, 7.0);
    EXPECT_GT(head[3].heldOrientationDeg.max, 10.0);
    for (int h = 1; h < 4; ++h) {
        EXPECT_GT(head[h].heldOrientationDeg.p95, head[h - 1].heldOrientationDeg.p95) << h;
        EXPECT_EQ(head[h].compared, truth.view.header.recordCount) << h;
    }
    // Holding is all a query without prediction does: the same figures.
    EXPECT_EQ(head[2].orientationDeg.max, head[2].heldOrientationDeg.max);
    // The base station does not move: only the reports' rounding.
    EXPECT_LT(r.cells[DEVICE_TYPE_BASE_STATION][3].heldPositionMm.max, 0.06);
    // The right controller's loss is left out, not counted as an error.
    EXPECT_GT(r.cells[DEVICE_TYPE_RIGHT_CONTROLLER][0].skippedUntracked, 10u);
}

// ---- Timing: sample grid, latency, jitter, bursts ----

TEST(MotionTiming, ArrivalsFollowTheLatencyJitterAndBursts) {
    MotionScenario s = motionScenarioDefaults(MOTION_MIXED);
    const int32_t count = kitSimScenarioRecordCount(&s.timing);
    const double period = 1e6 / s.timing.rateHz;
    int bursts = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t sample = motionScenarioSampleMicros(&s, i);
        const int64_t arrival = motionScenarioArrivalMicros(&s, i);
        EXPECT_NEAR(static_cast<double>(sample - s.timing.startMicros), i * period, 0.5) << i;
        if (i > 0) {
            EXPECT_GT(arrival, motionScenarioArrivalMicros(&s, i - 1)) << i;
        }
        const int64_t delay = arrival - sample;
        if (i + 1 < count &&
            motionScenarioArrivalMicros(&s, i + 1) - arrival == MOTION_BURST_GAP_MICROS) {
            ++bursts;  // held back: arrives with the next one, later than any jitter
            EXPECT_GT(delay, s.latencyMicros + s.timing.jitterMicros) << i;
        } else {
            EXPECT_GE(delay, s.latencyMicros - s.timing.jitterMicros) << i;
            EXPECT_LE(delay, s.latencyMicros + s.timing.jitterMicros) << i;
        }
    }
    // About one in 40 of 1800 frames, never two held in a row.
    EXPECT_GT(bursts, 20);
    EXPECT_LT(bursts, 80);

    s.burstOneIn = 0;
    s.timing.jitterMicros = 0;
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_EQ(motionScenarioArrivalMicros(&s, i),
                  motionScenarioSampleMicros(&s, i) + s.latencyMicros);
    }
}

struct ValidityCase {
    const char* name;
    int32_t kind;
    int32_t jitter;
    int32_t latency;
    int32_t burstOneIn;
    bool valid;
};

void PrintTo(const ValidityCase& c, std::ostream* out) {
    *out << c.name;
}

class MotionSettings : public ::testing::TestWithParam<ValidityCase> {};

TEST_P(MotionSettings, AreCheckedBeforePlaying) {
    const ValidityCase& c = GetParam();
    MotionScenario s = motionScenarioDefaults(c.kind < 0 ? 0 : c.kind);
    s.kind = c.kind;
    s.timing.jitterMicros = c.jitter;
    s.latencyMicros = c.latency;
    s.burstOneIn = c.burstOneIn;
    EXPECT_EQ(motionScenarioValid(&s) != 0, c.valid);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, MotionSettings,
    ::testing::Values(ValidityCase{"Defaults", MOTION_WALK, 2000, 4000, 40, true},
                      ValidityCase{"NoJitterNoLatency", MOTION_WALK, 0, 0, 0, true},
                      ValidityCase{"JitterBeyondLatency", MOTION_WALK, 3000, 2000, 40, false},
                      ValidityCase{"LatencyOfAFrame", MOTION_WALK, 0, 16667, 40, false},
                      ValidityCase{"JitterAndGapFillAPeriod", MOTION_WALK, 8284, 9000, 40, false},
                      ValidityCase{"NegativeBursts", MOTION_WALK, 2000, 4000, -1, false},
                      ValidityCase{"UnknownKind", -1, 2000, 4000, 40, false},
                      ValidityCase{"KindPastTheTable", MOTION_SCENARIO_COUNT, 2000, 4000, 40,
                                   false}),
    [](const ::testing::TestParamInfo<ValidityCase>& c) { return std::string(c.param.name); });

TEST(MotionScenarioNames, FindEveryNameAndNoOther) {
    for (int32_t k = 0; k < MOTION_SCENARIO_COUNT; ++k) {
        ASSERT_NE(motionScenarioName(k), nullptr);
        EXPECT_EQ(motionScenarioFind(motionScenarioName(k)), k);
    }
    EXPECT_EQ(motionScenarioFind("choreography"), -1);
    EXPECT_EQ(motionScenarioName(MOTION_SCENARIO_COUNT), nullptr);
}

// ---- How fast things move: the peaks the scenarios promise, from their truth ----

struct Peaks {
    double headDegPerS;
    double handMPerS;
    double handDegPerS;
};

Peaks peaksOf(int32_t kind) {
    const MotionScenario s = motionScenarioDefaults(kind);
    Peaks p{0, 0, 0};
    const double dt = 0.001;
    TruthPose before[TRUTH_DEVICES];
    KitSimFrame f = motionScenarioTrueFrame(&s, 0);
    kitSimTruthPoses(&f, before);
    for (double t = dt; t < s.timing.seconds; t += dt) {
        f = motionScenarioTrueFrame(&s, t);
        TruthPose now[TRUTH_DEVICES];
        kitSimTruthPoses(&f, now);
        p.headDegPerS =
            std::fmax(p.headDegPerS, truthOrientationErrorDeg(&now[0], &before[0]) / dt);
        for (int d = 1; d <= 2; ++d) {
            p.handMPerS =
                std::fmax(p.handMPerS, truthPositionErrorMm(&now[d], &before[d]) / dt / 1000);
            p.handDegPerS =
                std::fmax(p.handDegPerS, truthOrientationErrorDeg(&now[d], &before[d]) / dt);
        }
        for (int d = 0; d < TRUTH_DEVICES; ++d) before[d] = now[d];
    }
    return p;
}

TEST(MotionPeaks, HeadTurnsReachButDoNotPass300DegreesPerSecond) {
    const Peaks p = peaksOf(MOTION_HEAD_TURNS);
    EXPECT_GT(p.headDegPerS, 270.0);
    EXPECT_LE(p.headDegPerS, 300.0);
}

TEST(MotionPeaks, NoScenarioTurnsTheHeadFasterThan300DegreesPerSecond) {
    for (int32_t kind = 0; kind < MOTION_SCENARIO_COUNT; ++kind) {
        const Peaks p = peaksOf(kind);
        EXPECT_LE(p.headDegPerS, 300.0) << motionScenarioName(kind);
        EXPECT_LT(p.handMPerS, 12.0) << motionScenarioName(kind);
        RecordProperty(std::string(motionScenarioName(kind)) + "_head_deg_s",
                       std::to_string(p.headDegPerS));
        RecordProperty(std::string(motionScenarioName(kind)) + "_hand_m_s",
                       std::to_string(p.handMPerS));
        RecordProperty(std::string(motionScenarioName(kind)) + "_hand_deg_s",
                       std::to_string(p.handDegPerS));
    }
}

TEST(MotionPeaks, SwingsAndThrowsMoveTheHandsFast) {
    const Peaks swings = peaksOf(MOTION_SWINGS);
    EXPECT_GT(swings.handMPerS, 6.0);
    EXPECT_LT(swings.handMPerS, 12.0);
    EXPECT_GT(swings.handDegPerS, 600.0);
    const Peaks throws = peaksOf(MOTION_THROWS);
    EXPECT_GT(throws.handMPerS, 5.0);
    EXPECT_GT(throws.handDegPerS, 500.0);
}

// The measured-mode reports carry the motion's own rates: the head's angular velocity is the
// rate at which its truth turns (world frame, published signs), within the reports' whole
// degrees per second.
TEST(MotionRates, MeasuredAngularVelocityIsTheTruthsRate) {
    MotionScenario s = motionScenarioDefaults(MOTION_HEAD_TURNS);
    s.timing.frameMode = 0;
    for (double t : {0.5, 1.65, 2.8, 3.7, 5.3}) {
        const KitSimFrame f = motionScenarioTrueFrame(&s, t);
        const KitSimFrame later = motionScenarioTrueFrame(&s, t + 0.0005);
        const KitSimFrame earlier = motionScenarioTrueFrame(&s, t - 0.0005);
        // rot(t + dt) = exp(w dt / 2) rot(t - dt): the small rotation between them, world frame.
        const BrixQuatXYZW a = later.hmd.rot;
        const BrixQuatXYZW b = earlier.hmd.rot;
        // a * conj(b), vector part
        const double x = -a.w * b.x + a.x * b.w - a.y * b.z + a.z * b.y;
        const double y = -a.w * b.y + a.x * b.z + a.y * b.w - a.z * b.x;
        const double z = -a.w * b.z - a.x * b.y + a.y * b.x + a.z * b.w;
        const double scale = 2 / 0.001;
        EXPECT_NEAR(f.hmd.angularVelocity.x, x * scale, 0.01) << t;
        EXPECT_NEAR(f.hmd.angularVelocity.y, y * scale, 0.01) << t;
        EXPECT_NEAR(f.hmd.angularVelocity.z, z * scale, 0.01) << t;
    }
}

// ---- The arrival models: what each timeline does to the kit's frames ----

// What a timeline shows, from its sample and arrival times alone.
struct TimelineFigures {
    double periodMicros = 0;   // the kit's period: the median gap of the samples
    double lostShare = 0;      // kit frames missing from the samples
    int32_t halfRateGaps = 0;  // sample gaps of two periods, none lost
    int32_t pauses = 0;        // sample gaps over a second
    int32_t together = 0;      // arrivals at most two queue gaps after the one before
    int64_t minDelay = INT64_MAX;
    int64_t maxDelay = 0;
    int32_t lateOver10Ms = 0;  // delays of more than 10 ms above the floor
    bool inOrder = true;       // samples rise, arrivals rise by at least the queue gap
};

TimelineFigures figuresOf(const MotionScenario& s, const KitSimTimeline& t, double nominal) {
    TimelineFigures f;
    std::vector<int64_t> gaps;
    for (int32_t i = 1; i < t.count; ++i) gaps.push_back(t.sampleMicros[i] - t.sampleMicros[i - 1]);
    std::vector<int64_t> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    f.periodMicros = static_cast<double>(sorted[sorted.size() / 2]);
    int64_t kitFrames = 1;
    for (int64_t g : gaps) {
        const double periods = static_cast<double>(g) / nominal;
        if (g > 1000000) {
            ++f.pauses;
            ++kitFrames;
            continue;
        }
        const int64_t whole = std::llround(periods);
        if (whole == 2) ++f.halfRateGaps;
        // At half the rate a frame of two periods is the kit's next one, none lost.
        kitFrames += t.kind == KIT_SIM_ARRIVAL_RATES && whole == 2 ? 1 : whole;
    }
    f.lostShare = 1.0 - static_cast<double>(t.count) / static_cast<double>(kitFrames);
    const int64_t floor = s.latencyMicros - s.timing.jitterMicros;
    for (int32_t i = 0; i < t.count; ++i) {
        const int64_t delay = t.arrivalMicros[i] - t.sampleMicros[i];
        f.minDelay = std::min(f.minDelay, delay);
        f.maxDelay = std::max(f.maxDelay, delay);
        if (delay > floor + 10000) ++f.lateOver10Ms;
        if (i == 0) continue;
        if (t.sampleMicros[i] <= t.sampleMicros[i - 1] ||
            t.arrivalMicros[i] - t.arrivalMicros[i - 1] < KIT_SIM_QUEUE_GAP_MICROS) {
            f.inOrder = false;
        }
        if (t.arrivalMicros[i] - t.arrivalMicros[i - 1] <= 2 * KIT_SIM_QUEUE_GAP_MICROS) {
            ++f.together;
        }
    }
    return f;
}

struct TimelineCase {
    const char* name;
    int32_t kind;
    double skewPpm;
    double lostShareLow, lostShareHigh;
    int32_t halfRateGapsLow;  // and none when 0
    int32_t pauses;
    int32_t togetherLow;  // and at most the bursts' share when 0
    int64_t maxDelayLow, maxDelayHigh;
    int32_t lateLow;  // and none when 0
};

void PrintTo(const TimelineCase& c, std::ostream* out) {
    *out << c.name;
}

class ArrivalTimeline : public ::testing::TestWithParam<TimelineCase> {};

// The mixed scenario over 12 s without its own bursts, so that each model's mark stands alone.
TEST_P(ArrivalTimeline, ShapesTheFramesAsItPromises) {
    const TimelineCase& c = GetParam();
    MotionScenario s = motionScenarioDefaults(MOTION_MIXED);
    s.timing.seconds = 12;
    s.burstOneIn = 0;
    KitSimTimeline t;
    ASSERT_EQ(kitSimTimelineBuild(&s, c.kind, c.skewPpm, &t), 1);
    const double nominal = 1e6 / s.timing.rateHz / (1 + c.skewPpm * 1e-6);
    const TimelineFigures f = figuresOf(s, t, nominal);
    EXPECT_TRUE(f.inOrder);
    EXPECT_GE(f.minDelay, s.latencyMicros - s.timing.jitterMicros);
    // The kit's clock: its period over the whole recording, to a part per million.
    const double span = static_cast<double>(t.sampleMicros[t.count - 1] - t.sampleMicros[0]);
    if (c.kind == KIT_SIM_ARRIVAL_STEADY || c.kind == KIT_SIM_ARRIVAL_SKEW) {
        EXPECT_NEAR(span / (t.count - 1) / nominal - 1, 0, 1e-6);
        EXPECT_NEAR(1e6 / s.timing.rateHz / (span / (t.count - 1)) - 1, c.skewPpm * 1e-6, 1e-6);
    }
    EXPECT_NEAR(f.periodMicros, nominal, 1.0);
    EXPECT_GE(f.lostShare, c.lostShareLow);
    EXPECT_LE(f.lostShare, c.lostShareHigh);
    if (c.halfRateGapsLow > 0) {
        EXPECT_GE(f.halfRateGaps, c.halfRateGapsLow);
    } else if (c.lostShareHigh == 0) {
        EXPECT_EQ(f.halfRateGaps, 0);
    }
    EXPECT_EQ(f.pauses, c.pauses);
    if (c.togetherLow > 0) {
        EXPECT_GE(f.together, c.togetherLow);
    } else {
        EXPECT_EQ(f.together, 0);
    }
    EXPECT_GE(f.maxDelay, c.maxDelayLow);
    EXPECT_LE(f.maxDelay, c.maxDelayHigh);
    if (c.lateLow > 0) {
        EXPECT_GE(f.lateOver10Ms, c.lateLow);
    } else {
        EXPECT_EQ(f.lateOver10Ms, 0);
    }
    if (c.kind == KIT_SIM_ARRIVAL_PAUSE) {
        // Each pause resumes off the old grid: at 0.37 of a period (to the microsecond).
        for (int32_t i = 1; i < t.count; ++i) {
            const double g = static_cast<double>(t.sampleMicros[i] - t.sampleMicros[i - 1]);
            if (g < 1e6) continue;
            const double phase = (g - 2e6) / nominal - std::floor((g - 2e6) / nominal);
            EXPECT_NEAR(phase, 0.37, 1e-3) << i;
        }
    }
    kitSimTimelineFree(&t);
}

constexpr double kSkew = KIT_SIM_DEFAULT_SKEW_PPM;

INSTANTIATE_TEST_SUITE_P(
    Models, ArrivalTimeline,
    ::testing::Values(
        // name, kind, skew, lost share, half-rate gaps, pauses, together, max delay, late
        TimelineCase{"Steady", KIT_SIM_ARRIVAL_STEADY, 0, 0, 0, 0, 0, 0, 5000, 6000, 0},
        TimelineCase{"SkewFast", KIT_SIM_ARRIVAL_SKEW, kSkew, 0, 0, 0, 0, 0, 5000, 6000, 0},
        TimelineCase{"SkewSlow", KIT_SIM_ARRIVAL_SKEW, -kSkew, 0, 0, 0, 0, 0, 5000, 6000, 0},
        // Stalls of 30 to 80 ms about every 0.67 s: some 18 of them, each holding 1 to 5
        // frames that arrive together when the reader wakes.
        TimelineCase{"Stall", KIT_SIM_ARRIVAL_STALL, 0, 0, 0, 0, 0, 15, 60000, 86000, 20},
        // Half the rate for 3 s of every 6: 90 gaps of two periods in each slow span.
        TimelineCase{"Rates", KIT_SIM_ARRIVAL_RATES, 0, 0, 0, 170, 0, 0, 5000, 6000, 0},
        TimelineCase{"Pause", KIT_SIM_ARRIVAL_PAUSE, 0, 0, 0, 0, 2, 0, 5000, 6000, 0},
        TimelineCase{"Loss", KIT_SIM_ARRIVAL_LOSS, 0, 0.035, 0.065, 0, 0, 0, 5000, 6000, 0},
        // The floor, an exponential of mean 1 ms, and 10 ms more for about one frame in 50.
        TimelineCase{"Tail", KIT_SIM_ARRIVAL_TAIL, 0, 0, 0, 0, 0, 0, 12000, 30000, 7}),
    [](const ::testing::TestParamInfo<TimelineCase>& c) { return std::string(c.param.name); });

TEST(ArrivalTimeline, NamesAndRefusals) {
    for (int32_t k = 0; k < KIT_SIM_ARRIVAL_COUNT; ++k) {
        ASSERT_NE(kitSimArrivalName(k), nullptr);
        EXPECT_EQ(kitSimArrivalFind(kitSimArrivalName(k)), k);
    }
    EXPECT_EQ(kitSimArrivalFind("mixed"), -1);
    const MotionScenario s = motionScenarioDefaults(MOTION_WALK);
    KitSimTimeline t;
    EXPECT_EQ(kitSimTimelineBuild(&s, KIT_SIM_ARRIVAL_COUNT, 0, &t), 0);
    EXPECT_EQ(kitSimTimelineBuild(&s, KIT_SIM_ARRIVAL_SKEW, 1001, &t), 0);
    EXPECT_EQ(kitSimTimelineBuild(&s, KIT_SIM_ARRIVAL_SKEW, NAN, &t), 0);
    // The truth names the motion and the timeline; the generator plays the timeline.
    ASSERT_EQ(kitSimTimelineBuild(&s, KIT_SIM_ARRIVAL_LOSS, 0, &t), 1);
    const KitSimGenerator g = kitSimTimedGenerator(&s, &t);
    EXPECT_STREQ(g.name, "walk/loss");
    EXPECT_EQ(kitSimGeneratorRecordCount(&g), t.count);
    EXPECT_LT(t.count, kitSimScenarioRecordCount(&s.timing));
    const TruthRecord r = kitSimGeneratorTruthRecord(&g, t.count - 1);
    EXPECT_EQ(r.sampleMicros, t.sampleMicros[t.count - 1]);
    EXPECT_EQ(r.arrivalMicros, t.arrivalMicros[t.count - 1]);
    kitSimTimelineFree(&t);
}

// ---- The rate models: what the reports' velocities and angular rates are made of ----

bool same(const BrixVector3& a, const BrixVector3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

BrixVector3 intoDevice(const BrixQuatXYZW& q, const BrixVector3& v) {
    // conj(q) * v * q
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    const double tx = 2 * (y * v.z - z * v.y), ty = 2 * (z * v.x - x * v.z),
                 tz = 2 * (x * v.y - y * v.x);
    return BrixVector3{static_cast<float>(v.x - w * tx + (y * tz - z * ty)),
                       static_cast<float>(v.y - w * ty + (z * tx - x * tz)),
                       static_cast<float>(v.z - w * tz + (x * ty - y * tx))};
}

TEST(MotionRateModels, FillTheRatesAsTheirKitWouldAndLeaveThePoses) {
    const double t = 1.3;  // the walk: every device tracked and moving
    MotionScenario exactScenario = motionScenarioDefaults(MOTION_WALK);
    const KitSimFrame truth = motionScenarioTrueFrame(&exactScenario, t);
    const KitSimFrame before =
        motionScenarioTrueFrame(&exactScenario, t - MOTION_RATES_LATE_MICROS / 1e6);
    for (int32_t model = 0; model < MOTION_RATE_MODEL_COUNT; ++model) {
        MotionScenario s = exactScenario;
        s.rateModel = model;
        ASSERT_EQ(motionScenarioValid(&s), 1) << model;
        const KitSimFrame f = motionScenarioFrame(&s, t);
        const KitSimPose* got[3] = {&f.hmd, &f.left.pose, &f.right.pose};
        const KitSimPose* want[3] = {&truth.hmd, &truth.left.pose, &truth.right.pose};
        const KitSimPose* late[3] = {&before.hmd, &before.left.pose, &before.right.pose};
        for (int d = 0; d < 3; ++d) {
            const KitSimPose& g = *got[d];
            const KitSimPose& w = *want[d];
            ASSERT_TRUE(same(g.pos, w.pos)) << model << " " << d;
            ASSERT_EQ(g.status, w.status);
            switch (model) {
                case MOTION_RATES_EXACT:
                    EXPECT_TRUE(same(g.velocity, w.velocity) &&
                                same(g.angularVelocity, w.angularVelocity))
                        << d;
                    break;
                case MOTION_RATES_ZEROS:
                    EXPECT_TRUE(same(g.velocity, BrixVector3{0, 0, 0}) &&
                                same(g.angularVelocity, BrixVector3{0, 0, 0}))
                        << d;
                    break;
                case MOTION_RATES_KIT_SIGN_Z:
                    EXPECT_TRUE(
                        same(g.velocity, BrixVector3{w.velocity.x, w.velocity.y, -w.velocity.z}))
                        << d;
                    EXPECT_TRUE(same(g.angularVelocity, w.angularVelocity)) << d;
                    break;
                case MOTION_RATES_LATE:
                    EXPECT_TRUE(same(g.velocity, late[d]->velocity) &&
                                same(g.angularVelocity, late[d]->angularVelocity))
                        << d;
                    EXPECT_FALSE(same(g.velocity, w.velocity)) << d;
                    break;
                case MOTION_RATES_BODY_FRAME: {
                    const BrixVector3 body = intoDevice(w.rot, w.angularVelocity);
                    EXPECT_NEAR(g.angularVelocity.x, body.x, 1e-5) << d;
                    EXPECT_NEAR(g.angularVelocity.y, body.y, 1e-5) << d;
                    EXPECT_NEAR(g.angularVelocity.z, body.z, 1e-5) << d;
                    EXPECT_TRUE(same(g.velocity, w.velocity)) << d;
                    break;
                }
                case MOTION_RATES_NOISY: {
                    // 2 % and white noise of 0.01 m/s and 1 degree/s: within six deviations,
                    // not the truth, and the same on every call.
                    const float* gv = &g.velocity.x;
                    const float* wv = &w.velocity.x;
                    const float* ga = &g.angularVelocity.x;
                    const float* wa = &w.angularVelocity.x;
                    for (int a = 0; a < 3; ++a) {
                        EXPECT_NEAR(gv[a], wv[a], 6 * (0.02 * std::fabs(wv[a]) + 0.01)) << d;
                        EXPECT_NEAR(ga[a], wa[a],
                                    6 * (0.02 * std::fabs(wa[a]) + 3.14159265358979 / 180))
                            << d;
                    }
                    EXPECT_FALSE(same(g.velocity, w.velocity)) << d;
                    const KitSimFrame again = motionScenarioFrame(&s, t);
                    EXPECT_TRUE(same(again.hmd.velocity, f.hmd.velocity));
                    break;
                }
                default:
                    FAIL() << model;
            }
        }
        EXPECT_EQ(motionRateModelFind(motionRateModelName(model)), model);
    }
    EXPECT_EQ(motionRateModelName(MOTION_RATE_MODEL_COUNT), nullptr);
    EXPECT_EQ(motionRateModelFind("exactly"), -1);
    MotionScenario bad = exactScenario;
    bad.rateModel = MOTION_RATE_MODEL_COUNT;
    EXPECT_EQ(motionScenarioValid(&bad), 0);
}

}  // namespace
