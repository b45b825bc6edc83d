// The intake counters over whole recordings: a recording of another key, of a foreign channel or
// with the reports handed in swapped shows its cause in the counters at a glance, and every
// frame lands in exactly one outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "brix/BrixCore.h"
#include "intake/intake.h"
#include "support/log_capture.h"
#include "sim/scenario.h"

namespace {

constexpr uint64_t kFrames = 60;

struct RecordingCase {
    const char* name;
    bool foreignKey;
    int32_t reportChannel;
    int32_t channelKey;  // 0: filter off
    bool swapped;        // the host hands the A6 report first
};

void PrintTo(const RecordingCase& c, std::ostream* out) {
    *out << c.name;
}

uint64_t outcomes(const IntakeDiagnostics& d) {
    return d.decodedMeasured + d.decodedDerived + d.droppedArray + d.droppedChannel +
           d.droppedMarker + d.droppedVariant + d.droppedDeferred;
}

class IntakeRecording : public ::testing::TestWithParam<RecordingCase> {
  protected:
    IntakeDiagnostics play() {
        const RecordingCase& c = GetParam();
        KitSimScenario s = kitSimScenarioDefaults();
        s.seconds = kFrames / s.rateHz;
        s.foreignKey = c.foreignKey ? 1 : 0;
        s.channelKey = c.reportChannel;
        setChannelKeyValue(c.channelKey);
        brixtest::logCaptureInstall();
        for (int32_t i = 0; i < kitSimScenarioRecordCount(&s); ++i) {
            int64_t t = 0;
            uint8_t a5[REPORT_SIZE];
            uint8_t a6[REPORT_SIZE];
            kitSimScenarioRecord(&s, i, &t, a5, a6);
            if (c.swapped) {
                SendReportPair(a6, REPORT_SIZE, a5, REPORT_SIZE);
            } else {
                SendReportPair(a5, REPORT_SIZE, a6, REPORT_SIZE);
            }
        }
        const std::vector<std::string> lines = brixtest::logCaptureMessages();
        markerLines = std::count(lines.begin(), lines.end(), "jByteArrayToByteArrayA5A6");
        const IntakeDiagnostics d = GetIntakeDiagnostics();
        EXPECT_EQ(d.received, kFrames);
        EXPECT_EQ(outcomes(d), d.received) << "every frame in exactly one outcome";
        EXPECT_EQ(d.deferred, 0u);
        EXPECT_EQ(d.queued, 0u) << "one feeding thread queues nothing";
        EXPECT_EQ(static_cast<uint64_t>(markerLines), d.droppedMarker);
        return d;
    }

    long markerLines = 0;
};

TEST_P(IntakeRecording, CountersShowTheCause) {
    const RecordingCase& c = GetParam();
    const IntakeDiagnostics d = play();
    const uint64_t decoded = d.decodedMeasured + d.decodedDerived;
    if (c.swapped) {
        EXPECT_EQ(d.droppedMarker, kFrames);
    } else if (c.foreignKey && c.channelKey != 0) {
        // The channel field deciphers to noise: a chance match is 1 in 65,536.
        EXPECT_GE(d.droppedChannel, kFrames - 1);
        EXPECT_EQ(d.droppedMarker, 0u);
    } else if (c.foreignKey) {
        // The markers travel in plain and pass; A6 byte 21 deciphers to noise and only about
        // 3 in 256 frames pass the variant gate by chance.
        EXPECT_EQ(d.droppedMarker, 0u);
        EXPECT_GE(d.droppedVariant, kFrames - 6);
    } else if (c.channelKey != 0 && c.channelKey != c.reportChannel) {
        EXPECT_EQ(d.droppedChannel, kFrames);
    } else {
        EXPECT_EQ(decoded, kFrames);
        EXPECT_EQ(d.decodedDerived, kFrames);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, IntakeRecording,
    ::testing::Values(RecordingCase{"AnyChannelWhileTheFilterIsOff", false, 7, 0, false},
                      RecordingCase{"MatchingChannel", false, 7, 7, false},
                      RecordingCase{"ForeignChannel", false, 7, 9, false},
                      RecordingCase{"AnotherKey", true, 0, 0, false},
                      RecordingCase{"AnotherKeyBehindAChannelKey", true, 7, 7, false},
                      RecordingCase{"SwappedReports", false, 0, 0, true}),
    [](const ::testing::TestParamInfo<RecordingCase>& c) { return std::string(c.param.name); });

}  // namespace
