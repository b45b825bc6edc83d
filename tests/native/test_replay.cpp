// The replay engine: outcomes and log lines per record, the hints that explain drops, the
// interval classes taken from the timestamps, the CSV, the paced run with prediction, its
// schedule under a driven pacer, and a summary that stays sound for any timestamps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <ostream>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "replay/csv.h"
#include "sim/kit_sim.h"
#include "replay/replay.h"
#include "sim/scenario.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Records as captureParse would hand them out, with storage that stays put.
class Capture {
  public:
    void add(uint64_t timestamp, const uint8_t* a5, size_t a5Length, const uint8_t* a6,
             size_t a6Length) {
        storage_.emplace_back(a5, a5 + a5Length);
        const Bytes& first = storage_.back();
        storage_.emplace_back(a6, a6 + a6Length);
        const Bytes& second = storage_.back();
        CaptureRecord r{};
        r.index = records.size();
        r.timestampMicros = timestamp;
        r.a5 = first.data();
        r.a5Length = static_cast<uint16_t>(first.size());
        r.a6 = second.data();
        r.a6Length = static_cast<uint16_t>(second.size());
        records.push_back(r);
    }

    void addScenario(const KitSimScenario& s) {
        for (int32_t i = 0; i < kitSimScenarioRecordCount(&s); ++i) {
            int64_t t = 0;
            uint8_t a5[REPORT_SIZE];
            uint8_t a6[REPORT_SIZE];
            kitSimScenarioRecord(&s, i, &t, a5, a6);
            add(static_cast<uint64_t>(t), a5, REPORT_SIZE, a6, REPORT_SIZE);
        }
    }

    void addFrame(uint64_t timestamp, const KitSimFrame& frame) {
        uint8_t a5[REPORT_SIZE];
        uint8_t a6[REPORT_SIZE];
        kitSimWriteFrame(&frame, a5, a6);
        add(timestamp, a5, REPORT_SIZE, a6, REPORT_SIZE);
    }

    std::vector<CaptureRecord> records;

  private:
    std::deque<Bytes> storage_;
};

KitSimScenario shortScenario(double seconds) {
    KitSimScenario s = kitSimScenarioDefaults();
    s.seconds = seconds;
    return s;
}

ReplaySummary replayFast(const Capture& capture, ReplayOptions options = ReplayOptions()) {
    options.fast = true;
    ReplaySummary summary;
    replayRun(capture.records, options, false, &summary);
    return summary;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

TEST(ReplayOutcomes, EveryRecordIsCountedOnceWithItsLogLines) {
    Capture capture;
    KitSimScenario s = shortScenario(1.0);
    s.badMarkerEvery = 6;
    capture.addScenario(s);
    const KitSimFrame frame = kitSimDefaultFrame();
    uint8_t a5[REPORT_SIZE];
    uint8_t a6[REPORT_SIZE];
    kitSimWriteFrame(&frame, a5, a6);
    capture.add(s.startMicros + 1000000, a5, REPORT_SIZE - 1, a6, REPORT_SIZE);  // short
    capture.add(s.startMicros + 1016667, a6, REPORT_SIZE, a5, REPORT_SIZE);      // swapped

    const ReplaySummary summary = replayFast(capture);
    EXPECT_EQ(summary.records, 62u);
    EXPECT_EQ(summary.intake.received, 62u);
    EXPECT_EQ(summary.intake.decodedDerived, 50u);
    EXPECT_EQ(summary.intake.droppedMarker, 11u);
    EXPECT_EQ(summary.intake.droppedArray, 1u);
    EXPECT_EQ(summary.outcomes[REPLAY_DECODED_DERIVED], 50u);
    EXPECT_EQ(summary.outcomes[REPLAY_DROPPED_MARKER], 11u);
    EXPECT_EQ(summary.outcomes[REPLAY_DROPPED_ARRAY], 1u);
    EXPECT_EQ(summary.decoded, 50u);
    EXPECT_EQ(summary.logEntryLines, 62u);
    EXPECT_EQ(summary.logMarkerLines, 11u);
    EXPECT_EQ(summary.logOtherLines, 0u);

    const std::string hints = joined(replayHints(summary));
    EXPECT_NE(hints.find("11 frames carry wrong marker bytes"), std::string::npos) << hints;
    EXPECT_NE(hints.find("1 records have the two reports swapped"), std::string::npos) << hints;
    EXPECT_NE(hints.find("1 records hold a report shorter than 64 bytes"), std::string::npos);
    EXPECT_EQ(hints.find("decipher"), std::string::npos) << hints;
}

// ---- The hints turn the counters into a cause ----

struct HintCase {
    const char* name;
    bool foreignKey;
    int32_t reportChannel;
    bool setChannelKey;
    int32_t channelKey;
    uint8_t variant;
    const char* expected;  // in the hints; nullptr: no hint at all
    const char* absent;    // never in the hints
};

void PrintTo(const HintCase& c, std::ostream* out) {
    *out << c.name;
}

class ReplayHints : public ::testing::TestWithParam<HintCase> {};

TEST_P(ReplayHints, NameTheCauseOfTheDrops) {
    const HintCase& c = GetParam();
    KitSimScenario s = shortScenario(0.5);
    s.foreignKey = c.foreignKey ? 1 : 0;
    s.channelKey = c.reportChannel;
    s.variant = c.variant;
    Capture capture;
    capture.addScenario(s);
    ReplayOptions options;
    options.setChannelKey = c.setChannelKey;
    options.channelKey = c.channelKey;
    const ReplaySummary summary = replayFast(capture, options);
    const std::string hints = joined(replayHints(summary));
    if (c.expected == nullptr) {
        EXPECT_EQ(hints, "");
    } else {
        EXPECT_NE(hints.find(c.expected), std::string::npos) << hints;
    }
    if (c.absent != nullptr) {
        EXPECT_EQ(hints.find(c.absent), std::string::npos) << hints;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Causes, ReplayHints,
    ::testing::Values(
        HintCase{"Clean", false, 0, false, 0, 3, nullptr, nullptr},
        HintCase{"MatchingChannel", false, 7, true, 7, 3, nullptr, nullptr},
        HintCase{"WrongKey", true, 0, false, 0, 3, "do not decipher with this build's key",
                 "channels in the capture"},
        HintCase{"WrongKeyBehindAChannelKey", true, 7, true, 7, 3,
                 "do not decipher with this build's key", "channels in the capture"},
        HintCase{"ForeignChannel", false, 7, true, 9, 3,
                 "30 frames carried another channel than the key set (9); channels in the "
                 "capture: 7 (30 records)",
                 "decipher"},
        // As the kit writes the field and as setChannelKey must be given it, where they differ.
        HintCase{"ForeignChannelOfHighBytes", false, -31233, true, 9, 3,
                 "channels in the capture: 0x86FF = key -31233 (30 records)", "decipher"},
        HintCase{"ForeignChannelOfAHighLowByte", false, 128, true, 9, 3,
                 "channels in the capture: 0x0180 = key 128 (30 records)", "decipher"},
        HintCase{"UnsupportedVariant", false, 0, false, 0, 5,
                 "30 frames carry a variant byte (A6 byte 21) other than 2, 3 or 4: 5 (30 records)",
                 "decipher"}),
    [](const ::testing::TestParamInfo<HintCase>& c) { return std::string(c.param.name); });

TEST(ReplayHints, WrongKeyDropsNearlyEveryFrame) {
    KitSimScenario s = shortScenario(2.0);
    s.foreignKey = 1;
    Capture capture;
    capture.addScenario(s);
    const ReplaySummary summary = replayFast(capture);
    // A6 byte 21 is noise: about 3 in 256 frames pass the variant gate by chance.
    EXPECT_EQ(summary.intake.droppedVariant + summary.decoded, 120u);
    EXPECT_GE(summary.intake.droppedVariant, 108u);
}

TEST(ReplayHints, AFewForeignPairsInAGoodRecordingAreNamedAsSuch) {
    Capture capture;
    KitSimScenario good = shortScenario(1.0);
    capture.addScenario(good);
    KitSimScenario foreign = shortScenario(0.1);
    foreign.foreignKey = 1;
    capture.addScenario(foreign);
    const ReplaySummary summary = replayFast(capture);
    const std::string hints = joined(replayHints(summary));
    EXPECT_NE(hints.find("are mixed into the capture"), std::string::npos) << hints;
    EXPECT_EQ(hints.find("decoded noise"), std::string::npos) << hints;
}

TEST(ReplayOptions, HeadsetTypeMovesTheHeadByItsTrackingCentre) {
    KitSimFrame frame = kitSimDefaultFrame();
    frame.hmd.pos = BrixVector3{0.0f, 1.6f, 0.0f};
    Capture capture;
    capture.addFrame(1700000000000000u, frame);
    ReplayOptions options;
    options.setHmdType = true;
    options.hmdType = 0;  // the default preset: centre (0, 0.065, 0.06)
    replayFast(capture, options);
    const TrackedDevicePose head = getRawPoseByDeviceType(DEVICE_TYPE_HMD);
    EXPECT_NEAR(head.pos.y, 1.6f - 0.065f, 0.0001f);
    EXPECT_NEAR(head.pos.z, -0.06f, 0.0001f);
}

// ---- Interval classes from the timestamps, microseconds field only ----

TEST(ReplayIntervals, FollowTheTimestampsAsTheFrameTimerWould) {
    KitSimFrame derived = kitSimDefaultFrame();
    derived.frameMode = 1;
    KitSimFrame measured = kitSimDefaultFrame();
    Capture capture;
    uint64_t t = 1700000000000000u;
    capture.addFrame(t, derived);             // first derived frame
    capture.addFrame(t += 16667, derived);    // class 1
    capture.addFrame(t += 5000, measured);    // not a derived frame: the timer skips it
    capture.addFrame(t += 24500, derived);    // 29,500 after the last derived one: class 2
    capture.addFrame(t += 29501, derived);    // class 2
    capture.addFrame(t += 33999, derived);    // class 2
    capture.addFrame(t += 34000, derived);    // class 3
    capture.addFrame(t += 1016667, derived);  // whole second dropped: class 1
    capture.addFrame(t -= 5000, derived);     // clock back
    capture.addFrame(t += 16667, derived);    // measured from the stepped-back time

    const ReplaySummary summary = replayFast(capture);
    const ReplayIntervals& in = summary.intervals;
    EXPECT_EQ(in.first, 1u);
    EXPECT_EQ(in.class1, 3u);
    EXPECT_EQ(in.class2, 3u);  // 29,500 joins class 2, as in the controller decoders
    EXPECT_EQ(in.class3, 1u);
    EXPECT_EQ(in.wholeSeconds, 1u);
    EXPECT_EQ(in.clockBack, 1u);
    EXPECT_EQ(summary.intake.decodedMeasured, 1u);
    EXPECT_EQ(summary.gapCount, 8u);  // the step back is no gap
    EXPECT_EQ(summary.gapMinMicros, 5000u);
    EXPECT_EQ(summary.gapMaxMicros, 1016667u);
}

TEST(ReplayClock, FastReplayHandsTheClockBack) {
    Capture capture;
    capture.addScenario(shortScenario(0.1));
    replayFast(capture);
    struct timeval library;
    struct timeval real;
    brixClockNow(&library);
    gettimeofday(&real, nullptr);
    // The capture's clock lies in 2023; the real one is read again after the replay.
    EXPECT_LE(std::labs(static_cast<long>(library.tv_sec - real.tv_sec)), 1L);
}

// ---- Gestures and tracking, fast: the library's timers follow the capture's clock ----

struct HoldCase {
    const char* name;
    double rateHz;
    uint64_t holdFrames;  // frames decoded while the hold is on, per controller
};

void PrintTo(const HoldCase& c, std::ostream* out) {
    *out << c.name;
}

class ReplayHolds : public ::testing::TestWithParam<HoldCase> {};

// A hold lasts from the release frame until the first frame more than 32,000 us after it, plus
// the end-of-hold thread's wait of more than 17,000 us, both on the capture's clock: at 60 Hz
// the release frame and the three after it, at 30 Hz two frames, at 120 Hz seven.
TEST_P(ReplayHolds, LastAsLongAsInTheRecording) {
    const HoldCase& c = GetParam();
    KitSimScenario s = shortScenario(6.0);
    s.rateHz = c.rateHz;
    s.jitterMicros = 0;
    Capture capture;
    capture.addScenario(s);
    const ReplaySummary summary = replayFast(capture);
    EXPECT_EQ(summary.holdClockTimeouts, 0u);
    EXPECT_EQ(summary.holdsStarted[0], 1u);
    EXPECT_EQ(summary.holdsStarted[1], 1u);
    EXPECT_EQ(summary.holdFrames[0], c.holdFrames);
    EXPECT_EQ(summary.holdFrames[1], c.holdFrames);
}

INSTANTIATE_TEST_SUITE_P(Rates, ReplayHolds,
                         ::testing::Values(HoldCase{"At60Hz", 60, 4}, HoldCase{"At30Hz", 30, 2},
                                           HoldCase{"At120Hz", 120, 7}),
                         [](const ::testing::TestParamInfo<HoldCase>& c) {
                             return std::string(c.param.name);
                         });

TEST(ReplayGestures, ScenarioShowsItsPressesTrackingAndBatteries) {
    Capture capture;
    KitSimScenario s = shortScenario(6.0);
    capture.addScenario(s);
    const ReplaySummary summary = replayFast(capture);
    EXPECT_EQ(summary.decoded, 360u);
    EXPECT_EQ(summary.homePresses[0], 1u);
    EXPECT_EQ(summary.homePresses[1], 0u);
    EXPECT_EQ(summary.tracked[0], 360u);
    EXPECT_EQ(summary.tracked[1], 360u);
    EXPECT_EQ(summary.tracked[2], 360u - 24u);  // lost 5.0-5.4 s
    EXPECT_EQ(summary.connected[3], 360u);
    EXPECT_EQ(summary.lastBattery[0], 3);
    EXPECT_EQ(summary.lastBattery[1], 3);
    EXPECT_EQ(summary.lastBattery[2], 2);
    EXPECT_EQ(summary.lastBattery[3], 3);
    // Holding the last report: one error sample per new tracked position after the first.
    EXPECT_EQ(summary.errors[0].held.size(), 359u);
    EXPECT_TRUE(summary.errors[0].predicted.empty());  // no prediction thread in fast mode
}

TEST(ReplayGestures, MeasuredModeStartsNoHold) {
    Capture capture;
    KitSimScenario s = shortScenario(3.0);
    s.frameMode = 0;
    capture.addScenario(s);
    const ReplaySummary summary = replayFast(capture);
    EXPECT_EQ(summary.intake.decodedMeasured, 180u);
    EXPECT_EQ(summary.holdsStarted[0] + summary.holdsStarted[1], 0u);
    EXPECT_EQ(summary.homePresses[0], 1u);
}

// ---- CSV ----

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) fields.push_back(field);
    if (!line.empty() && line.back() == ',') fields.push_back("");
    return fields;
}

TEST(ReplayCsv, OneRowPerRecordUnderTheHeader) {
    Capture capture;
    KitSimScenario s = shortScenario(0.25);
    s.badMarkerEvery = 5;
    capture.addScenario(s);
    char* text = nullptr;
    size_t length = 0;
    FILE* csv = open_memstream(&text, &length);
    ASSERT_NE(csv, nullptr);
    ReplayOptions options;
    options.csv = csv;
    replayFast(capture, options);
    std::fclose(csv);
    std::stringstream lines{std::string(text, length)};
    std::free(text);

    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    const std::vector<std::string> header = split(line);
    ASSERT_GE(header.size(), 3u);
    EXPECT_EQ(header[0], "record");
    EXPECT_EQ(header[2], "outcome");
    size_t rows = 0;
    while (std::getline(lines, line)) {
        const std::vector<std::string> row = split(line);
        EXPECT_EQ(row.size(), header.size()) << line;
        EXPECT_EQ(row[0], std::to_string(rows));
        EXPECT_EQ(row[2], rows % 5 == 4 ? "dropped-marker" : "derived") << line;
        ++rows;
    }
    EXPECT_EQ(rows, capture.records.size());
}

// ---- Paced replay: real time, kit connected, prediction thread running ----

TEST(ReplayPaced, ConnectsAndSamplesThePredictedPoses) {
    KitSimScenario s = shortScenario(0.05);
    s.rateHz = 100;
    s.jitterMicros = 0;
    Capture capture;
    capture.addScenario(s);
    char* text = nullptr;
    size_t length = 0;
    FILE* csv = open_memstream(&text, &length);
    ASSERT_NE(csv, nullptr);
    ReplayOptions options;
    options.csv = csv;
    ReplaySummary summary;
    replayRun(capture.records, options, false, &summary);
    std::fclose(csv);
    const std::string all(text, length);
    std::free(text);

    EXPECT_FALSE(summary.fast);
    EXPECT_TRUE(summary.predictionRunning);
    EXPECT_EQ(summary.intake.decodedDerived, 5u);
    // The predicted columns are filled (not empty) in every row.
    EXPECT_EQ(all.find(",,,"), std::string::npos);
}

TEST(ReplayPaced, ComparesPredictionWithHoldingTheLastReport) {
    KitSimScenario s = shortScenario(0.5);
    Capture capture;
    capture.addScenario(s);
    ReplaySummary summary;
    replayRun(capture.records, ReplayOptions(), false, &summary);
    // Every new position after the first gives a hold sample; a prediction sample needs the
    // thread to have taken a tracked pose over, which it does within its first steps.
    EXPECT_EQ(summary.errors[0].held.size(), 29u);
    EXPECT_FALSE(summary.errors[0].predicted.empty());
    EXPECT_LE(summary.errors[0].predicted.size(), summary.errors[0].held.size());
}

std::string printedSummary(const ReplaySummary& summary) {
    char* text = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&text, &length);
    if (out == nullptr) return "";
    replayPrintSummary(out, "test.cap", CaptureHeader{1, 0}, summary);
    std::fclose(out);
    const std::string all(text, length);
    std::free(text);
    return all;
}

// ---- Paced schedule, driven: each record its recorded gap after the one before, no gap longer
// than a few nominal frame periods ----

struct FakePacer {
    int64_t now = 1000;
    std::vector<int64_t> deadlines;
};

int64_t fakeNow(void* context) {
    return static_cast<FakePacer*>(context)->now;
}

void fakeSleepUntil(int64_t deadline, void* context) {
    FakePacer& pacer = *static_cast<FakePacer*>(context);
    pacer.deadlines.push_back(deadline);
    pacer.now = std::max(pacer.now, deadline);
}

constexpr uint64_t kStart = 1700000000000000u;
constexpr uint64_t kLatest = UINT64_MAX;
constexpr uint64_t kDay = uint64_t{86400} * 1000000;

struct PaceCase {
    const char* name;
    std::vector<uint64_t> timestamps;
    std::vector<int64_t> waits;  // between successive records' deadlines, the first from the start
    uint64_t shortened;
};

void PrintTo(const PaceCase& c, std::ostream* out) {
    *out << c.name;
}

class ReplayPacing : public ::testing::TestWithParam<PaceCase> {};

TEST_P(ReplayPacing, WaitsTheRecordedGapsBoundedByAFewFramePeriods) {
    const PaceCase& c = GetParam();
    Capture capture;
    for (uint64_t t : c.timestamps) capture.addFrame(t, kitSimDefaultFrame());
    FakePacer fake;
    const ReplayPacer pacer{&fakeNow, &fakeSleepUntil, &fake};
    ReplayOptions options;
    options.pacer = &pacer;
    ReplaySummary summary;
    replayRun(capture.records, options, false, &summary);

    std::vector<int64_t> waits;
    int64_t previous = 1000;
    for (int64_t deadline : fake.deadlines) {
        waits.push_back(deadline - previous);
        previous = deadline;
    }
    EXPECT_EQ(waits, c.waits);
    EXPECT_EQ(summary.gapsShortened, c.shortened);
    EXPECT_EQ(summary.intake.received, c.timestamps.size());

    const std::string all = printedSummary(summary);
    EXPECT_EQ(all.find("were shortened") != std::string::npos, c.shortened > 0) << all;
}

// 60 Hz frames: a nominal period of 16,667 us and a bound of four of them.
INSTANTIATE_TEST_SUITE_P(
    Gaps, ReplayPacing,
    ::testing::Values(
        PaceCase{"Steady",
                 {kStart, kStart + 16667, kStart + 33334, kStart + 50001},
                 {16667, 16667, 16667},
                 0},
        PaceCase{"OneDayGap",
                 {kStart, kStart + 16667, kStart + 33334, kStart + kDay, kStart + kDay + 16667},
                 {16667, 16667, 66668, 16667},
                 1},
        PaceCase{"LatestTimestamp",
                 {kStart, kStart + 16667, kStart + 33334, kLatest, kStart + 50001, kStart + 66668},
                 {16667, 16667, 66668, 0, 16667},
                 1},
        PaceCase{"ClockBackGoesAtOnce",
                 {kStart, kStart + 16667, kStart + 11667, kStart + 28334},
                 {16667, 0, 16667},
                 0},
        // A median gap beyond the slowest frame period: bounded as if frames came at 50.001 ms.
        PaceCase{"TwoRecordsADayApart", {kStart, kStart + kDay}, {200004}, 1},
        PaceCase{"OneRecord", {kLatest}, {}, 0}),
    [](const ::testing::TestParamInfo<PaceCase>& c) { return std::string(c.param.name); });

// ---- The summary stays sound for any timestamps the reader accepts ----

struct SummaryCase {
    const char* name;
    std::vector<uint64_t> timestamps;
    bool wholeReports;               // else every record is dropped for short arrays
    std::vector<const char*> lines;  // in the printed summary
};

void PrintTo(const SummaryCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<uint64_t> microsecondsApart(uint64_t count) {
    std::vector<uint64_t> timestamps;
    for (uint64_t k = 0; k < count; ++k) timestamps.push_back(kStart + k);
    return timestamps;
}

class ReplaySummaryFigures : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(ReplaySummaryFigures, AgreeWithEachOther) {
    const SummaryCase& c = GetParam();
    Capture capture;
    for (uint64_t t : c.timestamps) {
        if (c.wholeReports) {
            capture.addFrame(t, kitSimDefaultFrame());
        } else {
            const uint8_t report[8] = {};
            capture.add(t, report, sizeof report, report, sizeof report);
        }
    }
    const ReplaySummary summary = replayFast(capture);
    const std::string all = printedSummary(summary);
    for (const char* line : c.lines)
        EXPECT_NE(all.find(line), std::string::npos) << line << "\n" << all;
    EXPECT_EQ(all.find("nan"), std::string::npos) << all;
    EXPECT_EQ(all.find("inf"), std::string::npos) << all;
}

INSTANTIATE_TEST_SUITE_P(
    Timestamps, ReplaySummaryFigures,
    ::testing::Values(
        // 120 frames within 119 us: the span shows in microseconds beside the rate it gives.
        SummaryCase{"MicrosecondsApart",
                    microsecondsApart(120),
                    true,
                    {"120 records over 119 us", "rate        1000000.00 decoded frames/s",
                     "mean 1 us, min 1 us, max 1 us"}},
        // Two gaps of 2^64 - 1 us: their sum passes 64 bits, the mean is still the maximum.
        SummaryCase{"LargestGaps",
                    {0, kLatest, 0, kLatest},
                    true,
                    {"4 records over 18446744073709.552 s",
                     "mean 18446744073709.552 s, min 18446744073709.552 s, max "
                     "18446744073709.552 s"}},
        SummaryCase{
            "OneDayApart",
            {kStart, kStart + kDay},
            true,
            {"over 86400.000 s", "rate        1.16e-05 decoded frames/s", "mean 86400.000 s"}},
        SummaryCase{"OneTimestamp",
                    {kStart, kStart, kStart},
                    true,
                    {"3 records over 0 us", "no frame rate (no record is stamped after the first)",
                     "mean 0 us"}},
        SummaryCase{"NothingDecoded",
                    {kStart, kStart + 16667},
                    false,
                    {"mode mix    no decoded frames", "tracked     no decoded frames",
                     "rate        0.00 decoded frames/s",
                     "  left        -       -       -       -       - |        -       -       - "
                     "      -  0"}},
        SummaryCase{
            "NoRecords", {}, true, {"0 records over 0 us", "mode mix    no decoded frames"}}),
    [](const ::testing::TestParamInfo<SummaryCase>& c) { return std::string(c.param.name); });

// A timestamp beyond the library's clock reads as the clock's latest time; the interval classes
// follow what the library measured, not the raw stamp.
TEST(ReplayIntervals, ATimestampBeyondTheClockIsTakenAsTheClockReadsIt) {
    KitSimFrame derived = kitSimDefaultFrame();
    derived.frameMode = 1;
    Capture capture;
    capture.addFrame(static_cast<uint64_t>(INT64_MAX) - 16667, derived);
    capture.addFrame(kLatest, derived);
    const ReplaySummary summary = replayFast(capture);
    EXPECT_EQ(summary.intervals.class1, 1u);
    EXPECT_EQ(summary.intervals.wholeSeconds, 0u);
}

}  // namespace
