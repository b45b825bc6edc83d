// The sample clock: stamps recovered from arrivals that come late by varying amounts. A kit's
// frame clock (period, crystal skew, lost frames, period changes, pauses) and a reader (a delay
// floor, jitter, stalls that hand in held frames together) are simulated with fixed seeds; the
// stamps are checked against the moments the kit measured, minus the floor that arrivals cannot
// show. Then the seam of the tools, the record of GetSampleClock, and readers racing the
// revision of a burst's stamps.
#include <gtest/gtest.h>

#include <cstdint>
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
