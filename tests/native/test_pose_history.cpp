// The pose history and GetPoseAtTime over it: the rings keep and lose samples as they should,
// their times never go back (a revision may move a stamp later), a long loss of tracking still
// holds the last tracked pose (and a time in an earlier loss whose pose has left the history
// answers nothing), frames through the real intake are stamped with the monotonic clock, frames
// that pass the variant test by chance while the wrong-key warning stands are losses, the
// query's gate and limits, the warning of a caller's wrong clock, and readers racing the writer
// never see a torn sample, never an answer of nothing and never one behind the newest sample.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "brix/BrixCore.h"
#include "predict/pose_query.h"
#include "store/pose_history.h"
#include "intake/intake.h"
#include "platform/clock.h"
#include "support/fake_clock.h"
#include "support/jni_entries.h"
#include "support/log_capture.h"
#include "support/pose_support.h"
#include "support/report_builder.h"

namespace {

constexpr int64_t kMs = 1000000;

using brixtest::samePose;
using brixtest::trackedPose;

TEST(PoseHistory, KeepsTheNewestSamplesOfEachDevice) {
    const int total = 3 * POSE_HISTORY_CAPACITY + 5;
    for (int i = 0; i < total; ++i) {
        const TrackedDevicePose p = trackedPose(static_cast<float>(i));
        poseHistoryAppend(DEVICE_TYPE_LEFT_CONTROLLER, &p, 1000 + i * kMs);
    }
    EXPECT_EQ(poseHistoryCount(DEVICE_TYPE_LEFT_CONTROLLER), static_cast<uint32_t>(total));
    EXPECT_EQ(poseHistoryCount(DEVICE_TYPE_HMD), 0u);
    EXPECT_EQ(poseHistoryCount(4), 0u);
    EXPECT_EQ(poseHistoryCount(-1), 0u);
    PoseSample s;
    for (uint32_t back : {1u, 2u, static_cast<uint32_t>(POSE_HISTORY_CAPACITY)}) {
        const uint32_t ordinal = static_cast<uint32_t>(total) - back;
        ASSERT_EQ(poseHistoryRead(DEVICE_TYPE_LEFT_CONTROLLER, ordinal, &s), 1) << back;
        EXPECT_EQ(s.ordinal, ordinal);
        EXPECT_EQ(s.pose.pos.x, static_cast<float>(ordinal));
        EXPECT_EQ(s.timeNanos, 1000 + static_cast<int64_t>(ordinal) * kMs);
        EXPECT_EQ(poseHistoryTimeOf(DEVICE_TYPE_LEFT_CONTROLLER, ordinal), s.timeNanos);
    }
    // One more back, and the slot holds a newer sample.
    EXPECT_EQ(poseHistoryRead(DEVICE_TYPE_LEFT_CONTROLLER,
                              static_cast<uint32_t>(total - POSE_HISTORY_CAPACITY - 1), &s),
              0);
}

TEST(PoseHistory, TimesNeverGoBack) {
    const TrackedDevicePose p = trackedPose(0.0f);
    poseHistoryAppend(DEVICE_TYPE_HMD, &p, 100 * kMs);
    poseHistoryAppend(DEVICE_TYPE_HMD, &p, 40 * kMs);  // the clock stepped back
    poseHistoryAppend(DEVICE_TYPE_HMD, &p, 120 * kMs);
    const int64_t expected[] = {100 * kMs, 100 * kMs, 120 * kMs};
    for (uint32_t i = 0; i < 3; ++i) {
        PoseSample s;
        ASSERT_EQ(poseHistoryRead(DEVICE_TYPE_HMD, i, &s), 1);
        EXPECT_EQ(s.timeNanos, expected[i]) << i;
    }
}

// A burst's earlier samples get new times, every device's, each whole; the next sample goes
// on after them, and a loss that began inside the burst holds its pose with the new time.
TEST(PoseHistory, RestampingABurstMovesItsSamplesBack) {
    brixtest::connectWithoutPrediction();
    const TrackedDevicePose tracked = trackedPose(0.5f);
    const TrackedDevicePose lost = trackedPose(9.0f, 1);
    for (DeviceType d = 0; d < POSE_HISTORY_DEVICES; ++d) {
        poseHistoryAppend(d, &tracked, 100 * kMs);
        poseHistoryAppend(d, &tracked, 150 * kMs);  // handed in with the next, measured earlier
        poseHistoryAppend(d, &lost, 151 * kMs);     // the loss begins with this one
    }
    const int64_t revised[] = {117 * kMs, 134 * kMs};
    poseHistoryRestampNewest(revised, 2);
    const int64_t expected[] = {100 * kMs, 117 * kMs, 134 * kMs};
    for (DeviceType d = 0; d < POSE_HISTORY_DEVICES; ++d) {
        for (uint32_t i = 0; i < 3; ++i) {
            PoseSample s;
            ASSERT_EQ(poseHistoryRead(d, i, &s), 1);
            EXPECT_EQ(s.timeNanos, expected[i]) << d << " " << i;
            EXPECT_EQ(poseHistoryTimeOf(d, i), expected[i]) << d << " " << i;
            EXPECT_EQ(s.pose.pos.x, i < 2 ? 0.5f : 9.0f) << d << " " << i;
        }
        PoseSample held;
        ASSERT_EQ(poseHistoryLastTracked(d, &held), 1);
        EXPECT_EQ(held.timeNanos, 117 * kMs) << d;
    }
    // The next sample comes after the revised ones, not at the time the burst had.
    poseHistoryAppend(DEVICE_TYPE_HMD, &tracked, 140 * kMs);
    EXPECT_EQ(poseHistoryTimeOf(DEVICE_TYPE_HMD, 3), 140 * kMs);
    BrixTimedPose out;
    EXPECT_EQ(GetPoseAtTime(DEVICE_TYPE_LEFT_CONTROLLER, 134 * kMs, &out),
              BRIX_POSE_VALID | BRIX_POSE_HELD);
    EXPECT_EQ(out.sampleTimeNanos, 134 * kMs);
    EXPECT_EQ(out.pose.pos.x, 0.5f);
}

// A revision may move stamps later as well as earlier; one before the sample before it is taken
// as that sample's time. Readers of the state before the revision keep its stamps.
TEST(PoseHistory, RevisionsMayMoveStampsLaterButTimesNeverGoBack) {
    brixtest::connectWithoutPrediction();
    const TrackedDevicePose p = trackedPose(0.5f);
    for (int64_t t : {100 * kMs, 117 * kMs, 118 * kMs, 119 * kMs}) {
        poseHistoryAppend(DEVICE_TYPE_HMD, &p, t);
    }
    PoseHistoryView before;
    ASSERT_EQ(poseHistoryView(DEVICE_TYPE_HMD, &before), 1);
    const int64_t revised[] = {99 * kMs, 125 * kMs, 126 * kMs};  // the first goes back: kept
    poseHistoryRestampNewest(revised, 3);
    const int64_t expected[] = {100 * kMs, 100 * kMs, 125 * kMs, 126 * kMs};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(poseHistoryTimeOf(DEVICE_TYPE_HMD, i), expected[i]) << i;
        int64_t old;
        ASSERT_EQ(poseHistoryViewTime(&before, i, &old), 1) << i;
        EXPECT_EQ(old, i == 0 ? 100 * kMs : 116 * kMs + static_cast<int64_t>(i) * kMs) << i;
    }
    // The next frame comes after the revised ones.
    poseHistoryAppend(DEVICE_TYPE_HMD, &p, 120 * kMs);
    EXPECT_EQ(poseHistoryTimeOf(DEVICE_TYPE_HMD, 4), 126 * kMs);
    // A question at an old stamp is answered from the newest state.
    BrixTimedPose out;
    EXPECT_EQ(GetPoseAtTime(DEVICE_TYPE_HMD, 118 * kMs, &out),
              BRIX_POSE_VALID | BRIX_POSE_INTERPOLATED);
}

// A loss longer than the ring: the last tracked pose is still held.
TEST(PoseHistory, ALongLossStillHoldsTheLastTrackedPose) {
    brixtest::connectWithoutPrediction();
    int64_t t = 1000 * kMs;
    for (int i = 0; i < 5; ++i, t += 16 * kMs) {
        const TrackedDevicePose p = trackedPose(0.25f + static_cast<float>(i));
        poseHistoryAppend(DEVICE_TYPE_RIGHT_CONTROLLER, &p, t);
    }
    for (int i = 0; i < 2 * POSE_HISTORY_CAPACITY; ++i, t += 16 * kMs) {
        const TrackedDevicePose p = trackedPose(-7.0f, 1);
        poseHistoryAppend(DEVICE_TYPE_RIGHT_CONTROLLER, &p, t);
    }
    PoseSample last;
    ASSERT_EQ(poseHistoryLastTracked(DEVICE_TYPE_RIGHT_CONTROLLER, &last), 1);
    EXPECT_EQ(last.pose.pos.x, 4.25f);
    BrixTimedPose out;
    EXPECT_EQ(GetPoseAtTime(DEVICE_TYPE_RIGHT_CONTROLLER, t, &out),
              BRIX_POSE_VALID | BRIX_POSE_HELD);
    EXPECT_EQ(out.pose.pos.x, 4.25f);
    EXPECT_EQ(out.pose.status, 1);
    EXPECT_EQ(out.sampleTimeNanos, t - 16 * kMs);
}

// Losses whose pose before them the history no longer has, and reports that decode to NaN:
// the lost report is never answered as the device's pose, and nothing answers NaN. Each case
// is a history of runs of samples, 16 ms apart, and times asked in them.
struct LossRun {
    int count;
    float x;
    int32_t status;    // 3 tracked, 1 or 0 lost
    bool nanRotation;  // an all-zero orientation decodes to NaN
};

struct LossAsk {
    int run;    // asked at the first sample of this run ...
    int after;  // ... this many samples on, plus 8 ms when `between`
    bool between;
    int32_t flags;
    float x;  // expected position x (with zeros: 0)
};

struct LossCase {
    const char* name;
    std::vector<LossRun> runs;
    std::vector<LossAsk> asks;
};

std::vector<LossCase> lossCases() {
    const int32_t V = BRIX_POSE_VALID;
    const int32_t H = BRIX_POSE_VALID | BRIX_POSE_HELD;
    const int longLoss = POSE_HISTORY_CAPACITY + 10;  // the pose before it leaves the history
    return std::vector<LossCase>{
        {"never tracked, NaN orientation with status 3",
         {{5, 0.3f, 3, true}},
         {{0, 0, false, 0, 0.0f},
          {0, 2, true, 0, 0.0f},
          {0, 4, false, 0, 0.0f},
          {0, 6, false, 0, 0.0f}}},
        {"never tracked, finite: the report as it is, as before",
         {{5, 0.3f, 1, false}},
         {{0, 2, false, V, 0.3f}}},
        {"a NaN loss after tracking holds the pose before it",
         {{4, 0.1f, 3, false}, {4, 0.0f, 3, true}},
         {{1, 1, false, H, 0.1f}, {1, 3, true, H, 0.1f}}},
        {"an earlier loss whose pose before it left the history, a later loss after it",
         {{3, 0.1f, 3, false},
          {longLoss, 2.0f, 1, false},
          {5, 0.5f, 3, false},
          {5, 9.0f, 0, false}},
         {{1, longLoss - 20, false, 0, 0.0f},
          {1, longLoss - 20, true, 0, 0.0f},
          {2, 1, false, V, 0.5f},
          {3, 2, false, H, 0.5f}}},
        {"the same with NaN lost reports",
         {{3, 0.1f, 3, false}, {longLoss, 2.0f, 3, true}, {5, 0.5f, 3, false}, {5, 9.0f, 3, true}},
         {{1, longLoss - 20, false, 0, 0.0f}, {3, 2, false, H, 0.5f}}},
        {"an earlier loss whose pose before it is still kept",
         {{3, 0.1f, 3, false}, {20, 2.0f, 1, false}, {5, 0.5f, 3, false}, {5, 9.0f, 0, false}},
         {{1, 10, false, H, 0.1f}, {3, 2, false, H, 0.5f}}},
    };
}

// Each case in a process of its own: the history is the library's and is never reset.
class PoseHistoryLosses : public ::testing::TestWithParam<LossCase> {};

TEST_P(PoseHistoryLosses, TheLostReportIsNeverAnsweredAsAPose) {
    const LossCase& lc = GetParam();
    const DeviceType device = DEVICE_TYPE_LEFT_CONTROLLER;
    brixtest::connectWithoutPrediction();
    int64_t t = 1000 * kMs;
    std::vector<int64_t> runStart;
    for (const LossRun& run : lc.runs) {
        runStart.push_back(t);
        for (int i = 0; i < run.count; ++i, t += 16 * kMs) {
            TrackedDevicePose p = trackedPose(run.x, run.status);
            if (run.nanRotation) p.rot = {NAN, NAN, NAN, NAN};
            poseHistoryAppend(device, &p, t);
        }
    }
    for (const LossAsk& ask : lc.asks) {
        const int64_t at = runStart[static_cast<size_t>(ask.run)] + ask.after * 16 * kMs +
                           (ask.between ? 8 * kMs : 0);
        BrixTimedPose out;
        const int32_t flags = GetPoseAtTime(device, at, &out);
        const std::string name =
            "run " + std::to_string(ask.run) + " + " + std::to_string(ask.after);
        EXPECT_EQ(flags, ask.flags) << name;
        EXPECT_EQ(out.flags, ask.flags) << name;
        EXPECT_EQ(out.pose.pos.x, ask.x) << name;
        EXPECT_TRUE(std::isfinite(out.pose.rot.w)) << name;
        if (ask.flags == 0) {
            const BrixTimedPose zero{};
            EXPECT_EQ(std::memcmp(&out, &zero, sizeof out), 0) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Histories, PoseHistoryLosses, ::testing::ValuesIn(lossCases()),
                         [](const ::testing::TestParamInfo<LossCase>& param) {
                             std::string name = param.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

// A pair with the head at a given x and tracked, the left controller tracked and charged.
brixtest::ReportPair headPair(int32_t headX) {
    brixtest::ReportPair pair = brixtest::acceptedPlainPair();
    const int headQ[4] = {A6_HMD_Q0, A6_HMD_Q1, A6_HMD_Q2, A6_HMD_Q3};
    brixtest::putOrientation(pair.a6, headQ, 9000, 1000, -2000, 3000);
    brixtest::putPair(pair.a6, A6_HMD_POS_X, headX);
    brixtest::putByte(pair.a6, A6_HMD_STATUS, 3);
    const int leftQ[4] = {A5_LEFT_Q0, A5_LEFT_Q1, A5_LEFT_Q2, A5_LEFT_Q3};
    brixtest::putOrientation(pair.a5, leftQ, 9000, 1000, -2000, 3000);
    brixtest::putByte(pair.a5, A5_LEFT_STATUS, 3);
    brixtest::putByte(pair.a5, A5_LEFT_BATTERY, 90);
    brixtest::putPair(pair.a5, A5_LEFT_POS_X, headX * 2);
    return pair;
}

class PoseAtTimeQuery : public ::testing::Test {
  protected:
    void SetUp() override { brixtest::fakeMonotonicInstall(7000 * kMs); }
    void TearDown() override { brixtest::fakeMonotonicUninstall(); }
};

TEST_F(PoseAtTimeQuery, FramesThroughTheIntakeAreStampedOnce) {
    brixtest::connectWithoutPrediction();
    brixtest::sendPlain(headPair(1000));
    brixtest::fakeMonotonicAdvance(16 * kMs);
    brixtest::sendPlain(headPair(1100));
    for (DeviceType d = 0; d < 4; ++d) {
        EXPECT_EQ(poseHistoryCount(d), 2u) << d;
        EXPECT_EQ(poseNewestSampleTimeNanos(d), 7016 * kMs) << d;
    }
    // A dropped frame is not a sample.
    brixtest::ReportPair bad = headPair(1200);
    brixtest::putByte(bad.a6, A6_MARKER, 0);
    brixtest::sendPlain(bad);
    EXPECT_EQ(poseHistoryCount(DEVICE_TYPE_HMD), 2u);

    // The newest sample's time answers the head exactly as the pose query does.
    BrixTimedPose out;
    EXPECT_EQ(GetPoseAtTime(DEVICE_TYPE_HMD, 7016 * kMs, &out), BRIX_POSE_VALID);
    const TrackedDevicePose head = GetPoseByDeviceType(DEVICE_TYPE_HMD);
    EXPECT_TRUE(samePose(out.pose, head));
    // The controllers' samples are the published poses, not the predicted ones (which stay
    // zero here, with no prediction thread).
    EXPECT_EQ(GetPoseAtTime(DEVICE_TYPE_LEFT_CONTROLLER, 7016 * kMs, &out), BRIX_POSE_VALID);
    const TrackedDevicePose left = brixtest::publishedControllerPose(Side::Left);
    EXPECT_TRUE(samePose(out.pose, left));
    EXPECT_EQ(GetPoseByDeviceType(DEVICE_TYPE_LEFT_CONTROLLER).status, 0);
    // Half way between the frames.
    EXPECT_EQ(GetPoseAtTime(DEVICE_TYPE_HMD, 7008 * kMs, &out),
              BRIX_POSE_VALID | BRIX_POSE_INTERPOLATED);
    EXPECT_EQ(out.sampleTimeNanos, 7016 * kMs);
}

TEST_F(PoseAtTimeQuery, NothingToAnswer) {
    const BrixTimedPose zero{};
    BrixTimedPose out;
    // Connected, before any sample.
    brixtest::connectWithoutPrediction();
    std::memset(&out, 0x5a, sizeof out);
    EXPECT_EQ(GetPoseAtTime(DEVICE_TYPE_HMD, 7000 * kMs, &out), 0);
    EXPECT_EQ(0, std::memcmp(&out, &zero, sizeof out));
    EXPECT_EQ(GetPoseAtTime(DEVICE_TYPE_HMD, 7000 * kMs, nullptr), 0);

    brixtest::sendPlain(headPair(1000));
    for (DeviceType d : {-1, 4, 100}) {
        std::memset(&out, 0x5a, sizeof out);
        EXPECT_EQ(GetPoseAtTime(d, 7000 * kMs, &out), 0) << d;
        EXPECT_EQ(0, std::memcmp(&out, &zero, sizeof out)) << d;
        EXPECT_EQ(poseNewestSampleTimeNanos(d), 0) << d;
    }
    EXPECT_EQ(GetPoseAtTime(DEVICE_TYPE_HMD, 7000 * kMs, nullptr), 0);
    // Disconnected: zeros, whatever the history holds.
    brixtest::setConnectedStatus(0);
    for (DeviceType d = 0; d < 4; ++d) {
        std::memset(&out, 0x5a, sizeof out);
        EXPECT_EQ(GetPoseAtTime(d, 7000 * kMs, &out), 0) << d;
        EXPECT_EQ(0, std::memcmp(&out, &zero, sizeof out)) << d;
        EXPECT_EQ(poseNewestSampleTimeNanos(d), 0) << d;
    }
    brixtest::connectWithoutPrediction();
    EXPECT_EQ(GetPoseAtTime(DEVICE_TYPE_HMD, 7000 * kMs, &out), BRIX_POSE_VALID);
}

TEST(PoseHorizonLimit, DefaultAndBounds) {
    EXPECT_EQ(GetPoseHorizonLimit(), 50 * kMs);
    const struct {
        int64_t set;
        int64_t kept;
    } cases[] = {{20 * kMs, 20 * kMs},
                 {0, 0},
                 {-1, 0},
                 {INT64_MIN, 0},
                 {200 * kMs, 200 * kMs},
                 {200 * kMs + 1, 200 * kMs},
                 {INT64_MAX, 200 * kMs}};
    for (const auto& c : cases) {
        SetPoseHorizonLimit(c.set);
        EXPECT_EQ(GetPoseHorizonLimit(), c.kept) << c.set;
    }
}

// The query uses the limit set: a request past it is answered at newest + limit.
TEST(PoseHorizonLimit, BoundsThePrediction) {
    brixtest::connectWithoutPrediction();
    for (int i = 0; i < 4; ++i) {
        const TrackedDevicePose p = trackedPose(0.01f * static_cast<float>(i));
        poseHistoryAppend(DEVICE_TYPE_HMD, &p, 1000 * kMs + i * 10 * kMs);
    }
    const int64_t newest = 1030 * kMs;
    for (int64_t limit : {0 * kMs, 10 * kMs, 50 * kMs, 200 * kMs}) {
        SetPoseHorizonLimit(limit);
        BrixTimedPose out;
        const int32_t flags = GetPoseAtTime(DEVICE_TYPE_HMD, newest + 300 * kMs, &out);
        EXPECT_NE(flags & BRIX_POSE_CLAMPED, 0) << limit;
        EXPECT_NE(flags & BRIX_POSE_STALE, 0) << limit;
        EXPECT_EQ(out.poseTimeNanos, newest + limit) << limit;
        // 1 m/s along x.
        EXPECT_NEAR(out.pose.pos.x, 0.03 + static_cast<double>(limit) / 1e9, 1e-4) << limit;
    }
}

// Every field of a sample is made from its ordinal, so a sample mixed from two writes shows.
TrackedDevicePose codedPose(uint32_t ordinal) {
    const float v = static_cast<float>(ordinal);
    TrackedDevicePose p{};
    p.pos = {v, v, v};
    p.rot = {0.0f, 0.0f, 0.0f, 1.0f};
    p.vecVelocity = {v, v, v};
    p.vecAngularVelocity = {v, v, v};
    p.status = 3;
    p.bDeviceIsConnected = true;
    return p;
}

// A whole sample equals the coded pose of the ordinal its position names, with that time.
bool wholeSample(const TrackedDevicePose& p, int64_t timeNanos) {
    const uint32_t ordinal = static_cast<uint32_t>(p.pos.x);
    const TrackedDevicePose expected = codedPose(ordinal);
    return samePose(p, expected) && timeNanos == static_cast<int64_t>(ordinal) * kMs;
}

// One writer appends as fast as it can while readers copy samples and ask for poses at sample
// times; nothing they see may be torn. Meant to run under ThreadSanitizer as well.
TEST(PoseHistory, ReadersNeverSeeATornSample) {
    brixtest::connectWithoutPrediction();
    constexpr uint32_t kAppends = 100000;
    constexpr int kReaders = 3;
    std::atomic<bool> done{false};
    std::atomic<long> readsOf[kReaders] = {{0}, {0}, {0}};
    // The writer waits until every reader has read at the start and again half way, so that each
    // reader overlaps the appends however the machine schedules the threads (a reader that woke
    // only after the last append would check nothing).
    auto waitForEveryReader = [&] {
        long want[kReaders];
        for (int r = 0; r < kReaders; ++r) want[r] = readsOf[r].load() + 1;
        for (int r = 0; r < kReaders; ++r) {
            while (readsOf[r].load() < want[r]) std::this_thread::yield();
        }
    };
    std::thread writer([&] {
        for (uint32_t i = 0; i < kAppends; ++i) {
            const TrackedDevicePose p = codedPose(i);
            poseHistoryAppend(DEVICE_TYPE_HMD, &p, static_cast<int64_t>(i) * kMs);
            if (i == 0 || i == kAppends / 2) waitForEveryReader();
        }
        done.store(true);
    });
    std::atomic<long> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&, r] {
            uint32_t spread = static_cast<uint32_t>(r) * 7u;
            while (!done.load()) {
                const uint32_t count = poseHistoryCount(DEVICE_TYPE_HMD);
                if (count == 0) continue;
                spread = (spread * 1103515245u + 12345u) % POSE_HISTORY_KEPT;
                const uint32_t ordinal = count - 1 - (spread < count ? spread : 0);
                PoseSample s;
                if (poseHistoryRead(DEVICE_TYPE_HMD, ordinal, &s) == 1) {
                    if (!wholeSample(s.pose, s.timeNanos) || s.ordinal != ordinal) ++torn;
                    BrixTimedPose out;
                    const int32_t flags = GetPoseAtTime(DEVICE_TYPE_HMD, s.timeNanos, &out);
                    // The sample may have left the kept samples meanwhile (then the answer is
                    // clamped): only exact answers are checked.
                    if (flags == BRIX_POSE_VALID && !wholeSample(out.pose, out.poseTimeNanos)) {
                        ++torn;
                    }
                }
                readsOf[r].fetch_add(1);
            }
        });
    }
    writer.join();
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
    for (int r = 0; r < kReaders; ++r) EXPECT_GE(readsOf[r].load(), 2) << "reader " << r;
}

// While the wrong-key warning stands, a pair that passes the variant test by chance is a loss
// in the history: GetPoseAtTime holds the pose before it (or answers nothing), while the store
// still publishes what it decoded. A window that deciphers again ends it.
TEST_F(PoseAtTimeQuery, AFrameThatPassesByChanceWhileTheKeyIsWrongIsALoss) {
    brixtest::connectWithoutPrediction();
    SetFrameLogEnabled(0);
    auto send = [](brixtest::ReportPair pair) {
        brixtest::fakeMonotonicAdvance(16 * kMs);
        brixtest::sendPlain(pair);
    };
    send(headPair(1000));  // tracked, the key right
    for (int i = 0; i < INTAKE_DECIPHER_WINDOW; ++i) {
        brixtest::ReportPair bad = headPair(1000);
        bad.a6[A6_VARIANT] = 0;  // what a wrong key makes of the byte, nearly always
        send(bad);
    }
    send(headPair(4000));  // passes by chance, while the warning stands
    BrixTimedPose out;
    const int64_t now = brixMonotonicNanos();
    EXPECT_EQ(GetPoseAtTime(DEVICE_TYPE_HMD, now, &out), BRIX_POSE_VALID | BRIX_POSE_HELD);
    EXPECT_LT(out.pose.pos.x, GetPoseByDeviceType(DEVICE_TYPE_HMD).pos.x);  // the held pose
    EXPECT_EQ(out.pose.status, 0);
    // The right controller was never tracked: nothing to hold, and nothing is answered.
    EXPECT_EQ(GetPoseAtTime(DEVICE_TYPE_RIGHT_CONTROLLER, now, &out), 0);
    // A window that deciphers: the warning no longer stands, and frames are samples again.
    for (int i = 0; i < INTAKE_DECIPHER_WINDOW; ++i) send(headPair(2000 + i));
    send(headPair(3000));
    EXPECT_EQ(GetPoseAtTime(DEVICE_TYPE_HMD, brixMonotonicNanos(), &out), BRIX_POSE_VALID);
    EXPECT_TRUE(samePose(out.pose, GetPoseByDeviceType(DEVICE_TYPE_HMD)));
}

// A time far from the monotonic clock is a caller's mistake: one warning that names the likely
// clock, at most one in 10 s, and the answer as the rules give it.
TEST_F(PoseAtTimeQuery, ATimeFromAnotherClockIsWarnedOf) {
    brixtest::logCaptureInstall();
    brixtest::fakeClockInstall(1767000000, 0);       // the wall clock: 2025-12-29
    brixtest::fakeMonotonicInstall(18000000 * kMs);  // five hours since the phone started
    brixtest::connectWithoutPrediction();
    SetFrameLogEnabled(0);
    brixtest::sendPlain(headPair(1000));
    const int64_t wallMillis = int64_t{1767000000} * 1000;
    const std::string wall =
        "GetPoseAtTime: the time looks like the wall clock (currentTimeMillis); pass "
        "System.nanoTime()";
    const std::string millis =
        "GetPoseAtTime: the time looks like milliseconds, not nanoseconds; pass "
        "System.nanoTime()";
    const std::string far =
        "GetPoseAtTime: the time is more than 10 s from System.nanoTime(); pass "
        "System.nanoTime()";
    // The time asked, from the monotonic now (as a function of it) or a fixed one.
    const struct {
        const char* name;
        int64_t (*asked)(int64_t now, int64_t wallMillis);
        std::string warning;  // empty: none
    } cases[] = {
        {"display time", [](int64_t now, int64_t) { return now + 20 * kMs; }, ""},
        {"9 s back", [](int64_t now, int64_t) { return now - 9000 * kMs; }, ""},
        {"milliseconds", [](int64_t now, int64_t) { return now / kMs; }, millis},
        {"currentTimeMillis", [](int64_t, int64_t w) { return w; }, wall},
        {"wall clock in nanoseconds", [](int64_t, int64_t w) { return w * kMs; }, wall},
        {"11 s ahead", [](int64_t now, int64_t) { return now + 11000 * kMs; }, far},
        {"11 s back", [](int64_t now, int64_t) { return now - 11000 * kMs; }, far},
    };
    for (const auto& c : cases) {
        brixtest::logCaptureClear();
        BrixTimedPose out;
        const int64_t asked = c.asked(brixMonotonicNanos(), wallMillis);
        const int32_t flags = GetPoseAtTime(DEVICE_TYPE_HMD, asked, &out);
        EXPECT_NE(flags & BRIX_POSE_VALID, 0) << c.name;
        std::vector<std::string> expected;
        if (!c.warning.empty()) expected.push_back(c.warning);
        EXPECT_EQ(brixtest::logCaptureMessages(), expected) << c.name;
        // Asked again at once: no second warning.
        brixtest::logCaptureClear();
        GetPoseAtTime(DEVICE_TYPE_HMD, asked, &out);
        EXPECT_TRUE(brixtest::logCaptureMessages().empty()) << c.name;
        // 10 s later the next mistake is warned of again (the kit still sends).
        brixtest::fakeMonotonicAdvance(10000 * kMs);
        brixtest::sendPlain(headPair(1000));
    }
    // The answer is the rules' own: clamped to the newest sample plus the horizon, stale.
    BrixTimedPose out;
    const int64_t newest = poseNewestSampleTimeNanos(DEVICE_TYPE_HMD);
    EXPECT_EQ(GetPoseAtTime(DEVICE_TYPE_HMD, newest + 11000 * kMs, &out),
              BRIX_POSE_VALID | BRIX_POSE_PREDICTED | BRIX_POSE_CLAMPED | BRIX_POSE_STALE);
    brixtest::fakeClockUninstall();
}

// One writer appends as fast as it can, in bursts whose stamps it then revises, while readers
// ask at display time (a time after every stamp) and at samples' own stamps. A display-time
// answer never lies behind the newest sample handed in before the question began (with no
// horizon the answer is that sample itself, whose position carries its ordinal), and no
// question is answered with nothing. Meant to run under ThreadSanitizer as well.
TEST(PoseHistory, DisplayTimeAnswersNeverLagTheNewestSample) {
    brixtest::connectWithoutPrediction();
    SetPoseHorizonLimit(0);
    // The writer goes on until the readers have asked enough (a wait for completion, which
    // the readers' start on a loaded machine may delay).
    constexpr uint32_t kAppends = 60000;
    constexpr uint64_t kQuestions = 30000;
    std::atomic<uint32_t> handedIn{0};
    std::atomic<bool> done{false};
    std::atomic<uint64_t> questions{0};
    std::thread writer([&] {
        int64_t t = 1000 * kMs;
        for (uint32_t i = 0; i < kAppends || questions.load() < kQuestions; ++i) {
            const TrackedDevicePose p = codedPose(i);
            // Every eighth frame ends a burst of three that came microseconds apart.
            if (i % 8 == 7) {
                const int64_t revised[] = {t - 40 * kMs, t - 20 * kMs};
                poseHistoryRestampNewest(revised, 2);
            }
            t += i % 8 >= 5 ? 3000 : 20 * kMs;
            poseHistoryAppend(DEVICE_TYPE_HMD, &p, t);
            handedIn.store(i + 1, std::memory_order_release);
        }
        done.store(true);
    });
    std::atomic<uint64_t> behind{0};
    std::atomic<uint64_t> nothing{0};
    std::vector<std::thread> readers;
    for (uint32_t r = 0; r < 3; ++r) {
        readers.emplace_back([&, r] {
            std::mt19937 random(r + 1);
            while (!done.load()) {
                const uint32_t handed = handedIn.load(std::memory_order_acquire);
                if (handed < 3) continue;
                BrixTimedPose out;
                if (random() % 2 == 0) {
                    const int32_t flags = GetPoseAtTime(DEVICE_TYPE_HMD, INT64_MAX / 2, &out);
                    if (flags == 0) ++nothing;
                    if (flags != 0 && static_cast<uint32_t>(out.pose.pos.x) + 1 < handed) {
                        ++behind;
                    }
                } else {
                    PoseSample s;
                    const uint32_t ordinal = handed - 1 - random() % 3;
                    if (poseHistoryRead(DEVICE_TYPE_HMD, ordinal, &s) == 0) continue;
                    if (GetPoseAtTime(DEVICE_TYPE_HMD, s.timeNanos, &out) == 0) ++nothing;
                }
                ++questions;
            }
        });
    }
    writer.join();
    for (std::thread& t : readers) t.join();
    SetPoseHorizonLimit(50 * kMs);
    EXPECT_EQ(behind.load(), 0u);
    EXPECT_EQ(nothing.load(), 0u);
    EXPECT_GT(questions.load(), 0u);
}

}  // namespace
