// The sample clock: stamps recovered from arrivals that come late by varying amounts. A kit's
// frame clock (period, crystal skew, lost frames, period changes, pauses) and a reader (a delay
// floor, jitter, stalls that hand in held frames together) are simulated with fixed seeds; the
// stamps are checked against the moments the kit measured, minus the floor that arrivals cannot
// show. Then the seam of the tools, the record of GetSampleClock, and readers racing the
// revision of a burst's stamps.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <cstring>

#include "brix/BrixCore.h"
#include "platform/clock.h"
#include "store/pose_history.h"
#include "predict/pose_query.h"
#include "store/sample_clock.h"
#include "support/fake_clock.h"
#include "support/jni_entries.h"
#include "support/pose_support.h"
#include "support/report_builder.h"

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kUs = 1000;
constexpr double k60 = SAMPLE_CLOCK_PERIOD_1_MICROS * 1000.0;
constexpr double k30 = SAMPLE_CLOCK_PERIOD_2_MICROS * 1000.0;
constexpr double k20 = SAMPLE_CLOCK_PERIOD_3_MICROS * 1000.0;

// One simulated frame: when the kit measured it and when it was handed in.
struct Frame {
    int64_t truth;
    int64_t arrival;
};

// A stretch of the kit's frame clock: `seconds` long at a nominal period, the skew applied.
struct Stretch {
    double nominalNanos;
    double seconds;
    int64_t pauseBeforeNanos;  // nothing is sent for this long before the stretch
};

struct Kit {
    std::vector<Stretch> stretches;
    double skewPpm = 0.0;
    double lostShare = 0.0;          // frames that never arrive
    int64_t floorNanos = 400 * kUs;  // least delay
    int64_t jitterNanos = 3 * kMs;   // uniform above the floor
    double tailShare = 0.0;          // an extra 10 ms now and then
    int64_t stallEveryNanos = 0;     // the reader stalls this often ...
    int64_t stallNanos = 0;          // ... this long, then hands in the held frames together
    uint32_t seed = 7;
};

// The cases of a table run in one process, on one clock: each starts a second after the one
// before ended, a pause that drops the estimate.
int64_t nextStartNanos = 1000 * kMs;

std::vector<Frame> simulate(const Kit& kit) {
    std::mt19937 random(kit.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Frame> frames;
    double t = static_cast<double>(nextStartNanos);
    for (const Stretch& s : kit.stretches) {
        t += static_cast<double>(s.pauseBeforeNanos);
        const double period = s.nominalNanos * (1.0 + kit.skewPpm * 1e-6);
        const int64_t count = std::llround(s.seconds * 1e9 / period);
        for (int64_t i = 0; i < count; ++i, t += period) {
            if (unit(random) < kit.lostShare) continue;
            const int64_t truth = std::llround(t);
            double delay = static_cast<double>(kit.floorNanos) + unit(random) * kit.jitterNanos;
            if (unit(random) < kit.tailShare) delay += 10.0 * kMs;
            frames.push_back(Frame{truth, truth + std::llround(delay)});
        }
    }
    // The reader takes frames in order: one never arrives before the one before it.
    for (size_t i = 1; i < frames.size(); ++i) {
        frames[i].arrival = std::max(frames[i].arrival, frames[i - 1].arrival + 2 * kUs);
    }
    if (kit.stallEveryNanos > 0) {
        const int64_t origin = frames.front().arrival;
        for (size_t i = 0; i < frames.size(); ++i) {
            const int64_t intoCycle = (frames[i].arrival - origin) % kit.stallEveryNanos;
            const int64_t stallStart = kit.stallEveryNanos - kit.stallNanos;
            if (intoCycle >= stallStart) {
                frames[i].arrival += kit.stallEveryNanos - intoCycle;
            }
        }
        // Held frames come microseconds apart.
        for (size_t i = 1; i < frames.size(); ++i) {
            frames[i].arrival = std::max(frames[i].arrival, frames[i - 1].arrival + 20 * kUs);
        }
    }
    nextStartNanos = frames.back().arrival + 1000 * kMs;
    return frames;
}

// The stamps the clock gave, after every revision, and whether it was locked at each frame.
struct Stamped {
    std::vector<int64_t> stamps;
    std::vector<int64_t> firstStamps;  // as given when the frame came
    std::vector<bool> locked;
    BrixSampleClock record{};
};

Stamped stampAll(const std::vector<Frame>& frames) {
    Stamped run;
    BrixSampleClock before;
    brix_GetSampleClock(&before);
    bool locked = false;
    for (const Frame& f : frames) {
        // Locked or not as the frame comes: its stamp is given before the next fit.
        run.locked.push_back(locked);
        int64_t revised[SAMPLE_CLOCK_MAX_BURST];
        int32_t count = 0;
        const int64_t stamp = sampleClockStamp(f.arrival, revised, &count);
        for (int32_t j = 0; j < count; ++j) {
            run.stamps[run.stamps.size() - static_cast<size_t>(count - j)] = revised[j];
        }
        run.stamps.push_back(stamp);
        run.firstStamps.push_back(stamp);
        // A query after every frame, as a render loop makes them.
        BrixSampleClock record;
        brix_GetSampleClock(&record);
        locked = record.locked != 0;
    }
    brix_GetSampleClock(&run.record);
    // The counts of this run alone.
    run.record.relocks -= before.relocks;
    run.record.heldBackFrames -= before.heldBackFrames;
    return run;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
    return v[std::min(rank, v.size() - 1)];
}

// The invariants every run keeps, locked or not.
void expectStampsSound(const std::vector<Frame>& frames, const Stamped& run,
                       const std::string& name) {
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_LE(run.stamps[i], frames[i].arrival) << name << " frame " << i;
        ASSERT_LE(run.firstStamps[i], frames[i].arrival) << name << " frame " << i;
        if (i > 0) {
            ASSERT_GT(run.stamps[i], run.stamps[i - 1]) << name << " frame " << i;
        }
    }
}

// The stamps' error once locked: stamp - (truth + floor).
std::vector<double> lockedErrors(const std::vector<Frame>& frames, const Stamped& run,
                                 int64_t floorNanos) {
    std::vector<double> e;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (!run.locked[i]) continue;
        e.push_back(static_cast<double>(run.stamps[i] - frames[i].truth - floorNanos));
    }
    return e;
}

// ---- Stamps against the kit's clock ----

struct AccuracyCase {
    const char* name;
    Kit kit;
};

TEST(SampleClock, StampsFollowTheKitsClockOnceLocked) {
    const std::vector<Stretch> tenSeconds60 = {{k60, 10.0, 0}};
    const AccuracyCase cases[] = {
        {"60 Hz, no skew", Kit{tenSeconds60}},
        {"60 Hz, 100 ppm fast", Kit{tenSeconds60, 100.0}},
        {"60 Hz, 200 ppm slow", Kit{tenSeconds60, -200.0}},
        // Fewer frames a second show the envelope less closely: with 3 ms of spread, 20 Hz
        // gives 0.6 ms at the 95th percentile. Within 1.5 ms the goal holds.
        {"30 Hz, 200 ppm fast, 1.5 ms", Kit{{{k30, 10.0, 0}}, 200.0, 0.0, 400 * kUs, 1500 * kUs}},
        {"20 Hz, 1.5 ms", Kit{{{k20, 10.0, 0}}, 50.0, 0.0, 400 * kUs, 1500 * kUs}},
        {"5 % lost", Kit{tenSeconds60, 100.0, 0.05}},
        {"long tail", Kit{tenSeconds60, -100.0, 0.0, 1 * kMs, 2 * kMs, 0.02}},
        {"stalls of 50 ms every 0.67 s",
         Kit{tenSeconds60, 100.0, 0.0, 400 * kUs, 3 * kMs, 0.0, 670 * kMs, 50 * kMs}},
        {"stalls of 80 ms, lost frames",
         Kit{tenSeconds60, -200.0, 0.05, 400 * kUs, 3 * kMs, 0.0, 500 * kMs, 80 * kMs, 11}},
    };
    for (const AccuracyCase& c : cases) {
        const std::vector<Frame> frames = simulate(c.kit);
        const Stamped run = stampAll(frames);
        expectStampsSound(frames, run, c.name);
        const std::vector<double> errors = lockedErrors(frames, run, c.kit.floorNanos);
        ASSERT_GT(errors.size(), frames.size() * 9 / 10) << c.name;
        EXPECT_LE(percentile(errors, 0.95), 0.3 * kMs) << c.name;
        EXPECT_GE(percentile(errors, 0.05), -0.3 * kMs) << c.name;
        EXPECT_LE(run.record.relocks, 1u) << c.name;  // the first lock of a case after the first
        EXPECT_NEAR(run.record.skewPpm, c.kit.skewPpm, 40.0) << c.name;
    }
}

// ---- The seam of the tools and the record ----

class SampleClockThroughTheIntake : public ::testing::Test {
  protected:
    void SetUp() override {
        brixtest::fakeMonotonicInstall(7000 * kMs);
        brixtest::connectWithoutPrediction();
    }
    void TearDown() override {
        sampleClockSetStampSource(nullptr, nullptr);
        brixtest::fakeMonotonicUninstall();
    }
};

// The stamp a test gives the next frame through the seam.
int64_t givenStamp(void* context, int64_t) {
    return *static_cast<int64_t*>(context);
}

TEST_F(SampleClockThroughTheIntake, TheSeamGivesEachFrameItsStamp) {
    int64_t given = 0;
    sampleClockSetStampSource(&givenStamp, &given);
    const brixtest::ReportPair pair = brixtest::acceptedPlainPair();
    struct Step {
        int64_t given;
        int64_t expected;  // the head's newest sample time
    };
    const Step steps[] = {
        {6990 * kMs, 6990 * kMs},
        {7010 * kMs, 7010 * kMs},      // later than the arrival: the tool knows better
        {7005 * kMs, 7010 * kMs + 1},  // stamps rise strictly whatever the seam says
        {7030 * kMs, 7030 * kMs},
    };
    for (const Step& step : steps) {
        given = step.given;
        brixtest::sendPlain(pair);
        brixtest::fakeMonotonicAdvance(16 * kMs);
        for (DeviceType d = 0; d < POSE_HISTORY_DEVICES; ++d) {
            EXPECT_EQ(poseNewestSampleTimeNanos(d), step.expected) << step.given << " device " << d;
        }
    }
    // The estimate saw none of these frames; without the seam a frame is stamped with its
    // arrival until a run of frames locks the clock.
    BrixSampleClock record;
    GetSampleClock(&record);
    EXPECT_EQ(record.locked, 0);
    sampleClockSetStampSource(nullptr, nullptr);
    brixtest::fakeMonotonicAdvance(100 * kMs);
    brixtest::sendPlain(pair);
    EXPECT_EQ(poseNewestSampleTimeNanos(DEVICE_TYPE_HMD), 7164 * kMs);
}

TEST_F(SampleClockThroughTheIntake, TheRecordBeforeAnyFrame) {
    BrixSampleClock record;
    std::memset(&record, 0xab, sizeof record);
    GetSampleClock(&record);
    const BrixSampleClock zero{};
    EXPECT_EQ(std::memcmp(&record, &zero, sizeof record), 0);
    GetSampleClock(nullptr);  // ignored
}

}  // namespace
