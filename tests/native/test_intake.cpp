// Frame intake: what a report pair must look like to be decoded, what is dropped and how, the
// frame mode, the log lines, bad input, the current-report pointers after a frame, and callers
// that overlap a frame (nested, from other threads, from a thread the home callback waits for).
//
// "Decoded" is seen in two places: the battery decoder (second in the fan-out) publishes the
// frame's levels into the store, and the intake counters count every outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "brix/BrixCore.h"
#include "decode/current_reports.h"
#include "intake/intake.h"
#include "jni/bridge.h"
#include "platform/clock.h"
#include "support/fake_clock.h"
#include "support/fake_jni.h"
#include "support/jni_entries.h"
#include "support/log_capture.h"
#include "support/report_builder.h"

// In the sanitizer tree this suite also reports reads of returned stack frames: a current-report
// pointer left on a frame's stack is caught even where the bytes happen to survive.
extern "C" const char* __asan_default_options() {
    return "detect_stack_use_after_return=1";
}

namespace {

using brixtest::ReportPair;

const std::string kEntryLine = "Java_com_ostrel_bean_JNICore_sendDataToJNI";
const std::string kMarkerLine = "jByteArrayToByteArrayA5A6";

struct Levels {
    int32_t left;
    int32_t right;
    int32_t base;
    int32_t head;
    bool operator==(const Levels& o) const {
        return left == o.left && right == o.right && base == o.base && head == o.head;
    }
};

std::ostream& operator<<(std::ostream& out, const Levels& l) {
    return out << "{left " << l.left << ", right " << l.right << ", base " << l.base << ", head "
               << l.head << "}";
}

Levels publishedLevels() {
    return Levels{GetElectricityByDeviceType(1), GetElectricityByDeviceType(2),
                  GetElectricityByDeviceType(3), GetElectricityByDeviceType(0)};
}

// An accepted measured-mode pair whose battery bytes give recognisable levels. Both base
// battery bytes carry the same value, so the level does not depend on A6 byte 21.
ReportPair pairWithBatteries(uint8_t left, uint8_t right, uint8_t base) {
    ReportPair pair = brixtest::acceptedPlainPair();
    pair.a5[A5_LEFT_BATTERY] = left;
    pair.a5[A5_RIGHT_BATTERY] = right;
    pair.a6[A6_BASE_BATTERY_V2] = base;
    pair.a6[A6_BASE_BATTERY_OTHER] = base;
    return pair;
}

// The frame every test decodes first, and the frame a test then offers.
ReportPair baselinePair() {
    return pairWithBatteries(10, 40, 100);
}
const Levels kBaselineLevels{1, 2, 3, 3};
ReportPair probePair() {
    return pairWithBatteries(200, 20, 50);
}
const Levels kProbeLevels{3, 1, 2, 3};

uint64_t decodedTotal(const IntakeDiagnostics& d) {
    return d.decodedMeasured + d.decodedDerived;
}
uint64_t outcomeTotal(const IntakeDiagnostics& d) {
    return decodedTotal(d) + d.droppedArray + d.droppedChannel + d.droppedMarker + d.droppedVariant;
}

using Counter = uint64_t IntakeDiagnostics::*;
const Counter kAllCounters[] = {
    &IntakeDiagnostics::decodedMeasured, &IntakeDiagnostics::decodedDerived,
    &IntakeDiagnostics::droppedArray,    &IntakeDiagnostics::droppedChannel,
    &IntakeDiagnostics::droppedMarker,   &IntakeDiagnostics::droppedVariant,
    &IntakeDiagnostics::deferred,        &IntakeDiagnostics::droppedDeferred};

class Intake : public ::testing::Test {
  protected:
    void SetUp() override {
        brixtest::logCaptureInstall();
        brixtest::fakeClockInstall(1000, 0);
        brixtest::setConnectedStatus(1);
        brixtest::sendPlain(baselinePair());
        ASSERT_EQ(publishedLevels(), kBaselineLevels);
        brixtest::logCaptureClear();
        before = GetIntakeDiagnostics();
    }

    void TearDown() override { brixtest::setConnectedStatus(0); }

    // Enciphers the plain pair, hands it in as the kit would, and checks that the caller's
    // bytes came back as they were given.
    void offer(const ReportPair& plain) {
        const ReportPair wire = brixtest::enciphered(plain);
        ReportPair handedIn = wire;
        SendReportPair(handedIn.a5.data(), REPORT_SIZE, handedIn.a6.data(), REPORT_SIZE);
        EXPECT_EQ(handedIn.a5, wire.a5) << "the caller's A5 bytes were changed";
        EXPECT_EQ(handedIn.a6, wire.a6) << "the caller's A6 bytes were changed";
    }

    // Exactly one outcome counter moved by one since SetUp, and the call was counted.
    void expectOneOutcome(Counter outcome) {
        const IntakeDiagnostics after = GetIntakeDiagnostics();
        EXPECT_EQ(after.received, before.received + 1);
        for (Counter counter : kAllCounters) {
            EXPECT_EQ(after.*counter, before.*counter + (counter == outcome ? 1u : 0u));
        }
    }

    void expectDecoded(Counter mode = &IntakeDiagnostics::decodedMeasured) {
        expectOneOutcome(mode);
        EXPECT_EQ(publishedLevels(), kProbeLevels);
        EXPECT_EQ(brixtest::logCaptureMessages(), std::vector<std::string>{kEntryLine});
    }

    void expectDroppedSilently(Counter reason) {
        expectOneOutcome(reason);
        EXPECT_EQ(publishedLevels(), kBaselineLevels) << "a dropped frame reached the store";
        EXPECT_EQ(brixtest::logCaptureMessages(), std::vector<std::string>{kEntryLine});
    }

    void expectDroppedForMarker() {
        expectOneOutcome(&IntakeDiagnostics::droppedMarker);
        EXPECT_EQ(publishedLevels(), kBaselineLevels) << "a dropped frame reached the store";
        EXPECT_EQ(brixtest::logCaptureMessages(),
                  (std::vector<std::string>{kEntryLine, kMarkerLine}));
    }

    IntakeDiagnostics before{};
};

// ---- Channel filter ----

struct ChannelCase {
    const char* name;
    int32_t channelKey;
    uint8_t high;  // A6 byte 52
    uint8_t low;   // A6 byte 53
    bool decoded;
};

void PrintTo(const ChannelCase& c, std::ostream* out) {
    *out << c.name;
}

class IntakeChannel : public Intake, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(IntakeChannel, PassesOnlyTheConfiguredChannel) {
    const ChannelCase& c = GetParam();
    brixtest::setChannelKey(c.channelKey);
    ReportPair pair = probePair();
    pair.a6[A6_CHANNEL_KEY] = c.high;
    pair.a6[A6_CHANNEL_KEY + 1] = c.low;
    offer(pair);
    if (c.decoded) {
        expectDecoded();
    } else {
        expectDroppedSilently(&IntakeDiagnostics::droppedChannel);
    }
}

// The frame's channel is read with the report byte rule, low byte signed.
INSTANTIATE_TEST_SUITE_P(
    Keys, IntakeChannel,
    ::testing::Values(ChannelCase{"OffPassesAnyChannel", 0, 0x12, 0x34, true},
                      ChannelCase{"OffPassesChannelFFFF", 0, 0xFF, 0xFF, true},
                      ChannelCase{"Matching", 0x1234, 0x12, 0x34, true},
                      ChannelCase{"MatchingWithSignedLowByte", 128, 0x01, 0x80, true},
                      ChannelCase{"PlainBigEndianReadingDoesNotMatch", 384, 0x01, 0x80, false},
                      ChannelCase{"MatchingNegative", -257, 0xFF, 0xFF, true},
                      ChannelCase{"OtherChannel", 0x1235, 0x12, 0x34, false},
                      ChannelCase{"KeyBeyondThePairRange", 0x11234, 0x12, 0x34, false},
                      ChannelCase{"FrameWithoutChannel", 7, 0x00, 0x00, false}),
    [](const ::testing::TestParamInfo<ChannelCase>& param) {
        return std::string(param.param.name);
    });

TEST_F(Intake, ForeignChannelIsDroppedBeforeTheMarkerTest) {
    brixtest::setChannelKey(5);
    ReportPair pair = probePair();
    brixtest::putPair(pair.a6, A6_CHANNEL_KEY, 6);
    pair.a5[A5_MARKER] = 0xA6;
    pair.a6[A6_MARKER] = 0xA5;
    offer(pair);
    expectDroppedSilently(&IntakeDiagnostics::droppedChannel);
}

TEST_F(Intake, MatchingChannelGoesOnToTheMarkerTest) {
    brixtest::setChannelKey(5);
    ReportPair pair = probePair();
    brixtest::putPair(pair.a6, A6_CHANNEL_KEY, 5);
    pair.a6[A6_MARKER] = 0xA5;
    offer(pair);
    expectDroppedForMarker();
}

TEST_F(Intake, ChannelKeyCanBeSwitchedOffAgain) {
    brixtest::setChannelKey(5);
    brixtest::setChannelKey(0);
    offer(probePair());
    expectDecoded();
}

// ---- Marker test ----

struct MarkerCase {
    uint8_t a5;
    uint8_t a6;
};

void PrintTo(const MarkerCase& c, std::ostream* out) {
    *out << "A5 marker " << int{c.a5} << ", A6 marker " << int{c.a6};
}

class IntakeMarker : public Intake, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(IntakeMarker, WrongMarkerIsLoggedAndDropped) {
    ReportPair pair = probePair();
    pair.a5[A5_MARKER] = GetParam().a5;
    pair.a6[A6_MARKER] = GetParam().a6;
    offer(pair);
    expectDroppedForMarker();
}

INSTANTIATE_TEST_SUITE_P(Markers, IntakeMarker,
                         ::testing::Values(MarkerCase{0xA5, 0xA5}, MarkerCase{0xA6, 0xA6},
                                           MarkerCase{0xA6, 0xA5}, MarkerCase{0x00, 0xA6},
                                           MarkerCase{0xA5, 0x00}, MarkerCase{0xFF, 0xFF}),
                         [](const ::testing::TestParamInfo<MarkerCase>& param) {
                             char name[32];
                             std::snprintf(name, sizeof name, "A5_%02X_A6_%02X", param.param.a5,
                                           param.param.a6);
                             return std::string(name);
                         });

TEST_F(Intake, MarkerTestComesBeforeTheVariantGate) {
    ReportPair pair = probePair();
    pair.a5[A5_MARKER] = 0;
    pair.a6[A6_VARIANT] = 0;
    offer(pair);
    expectDroppedForMarker();
}

// ---- Variant gate ----

struct VariantCase {
    uint8_t variant;  // A6 byte 21
    bool decoded;
};

void PrintTo(const VariantCase& c, std::ostream* out) {
    *out << "A6 byte 21 = " << int{c.variant};
}

class IntakeVariant : public Intake, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(IntakeVariant, OnlyVariantsTwoToFourPass) {
    ReportPair pair = probePair();
    pair.a6[A6_VARIANT] = GetParam().variant;
    offer(pair);
    if (GetParam().decoded) {
        expectDecoded();
    } else {
        expectDroppedSilently(&IntakeDiagnostics::droppedVariant);
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, IntakeVariant,
                         ::testing::Values(VariantCase{0, false}, VariantCase{1, false},
                                           VariantCase{2, true}, VariantCase{3, true},
                                           VariantCase{4, true}, VariantCase{5, false},
                                           VariantCase{0x80, false}, VariantCase{0xFF, false}),
                         [](const ::testing::TestParamInfo<VariantCase>& param) {
                             return "Variant" + std::to_string(param.param.variant);
                         });

// ---- Frame mode ----

struct ModeCase {
    const char* name;
    std::array<uint8_t, 3> a6Triple;     // A6 bytes 21..23
    std::array<uint8_t, 3> leftTriple;   // A5 bytes 1..3
    std::array<uint8_t, 3> rightTriple;  // A5 bytes 42..44
    bool derived;
};

void PrintTo(const ModeCase& c, std::ostream* out) {
    *out << c.name;
}

class IntakeFrameMode : public Intake, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(IntakeFrameMode, AnyTripleOfTwoOneZeroSelectsDerivedMode) {
    const ModeCase& c = GetParam();
    ReportPair pair = probePair();
    std::copy(c.a6Triple.begin(), c.a6Triple.end(), pair.a6.begin() + A6_VARIANT);
    std::copy(c.leftTriple.begin(), c.leftTriple.end(), pair.a5.begin() + A5_LEFT_VARIANT);
    std::copy(c.rightTriple.begin(), c.rightTriple.end(), pair.a5.begin() + A5_RIGHT_VARIANT);
    offer(pair);
    expectDecoded(c.derived ? &IntakeDiagnostics::decodedDerived
                            : &IntakeDiagnostics::decodedMeasured);
}

INSTANTIATE_TEST_SUITE_P(
    Triples, IntakeFrameMode,
    ::testing::Values(
        ModeCase{"HeadTriple", {2, 1, 0}, {0, 0, 0}, {0, 0, 0}, true},
        ModeCase{"HeadTripleWhateverTheControllersHold", {2, 1, 0}, {9, 9, 9}, {2, 1, 1}, true},
        ModeCase{"LeftTriple", {3, 0, 0}, {2, 1, 0}, {0, 0, 0}, true},
        ModeCase{"RightTripleAfterAnAlmostLeft", {4, 0, 0}, {2, 1, 1}, {2, 1, 0}, true},
        ModeCase{"AllThree", {2, 1, 0}, {2, 1, 0}, {2, 1, 0}, true},
        ModeCase{"HeadAlmost", {2, 1, 1}, {0, 0, 0}, {0, 0, 0}, false},
        ModeCase{"HeadTailOnly", {3, 1, 0}, {0, 0, 0}, {0, 0, 0}, false},
        ModeCase{"ControllerTailsOnly", {3, 0, 0}, {1, 1, 0}, {0, 1, 0}, false},
        ModeCase{"NoneMatch", {4, 2, 1}, {0, 2, 1}, {1, 2, 0}, false}),
    [](const ::testing::TestParamInfo<ModeCase>& param) { return std::string(param.param.name); });

// A triple counts only at its own place: (2, 1, 0) one byte after the right triple's start is
// not a triple.
TEST_F(Intake, ShiftedTripleDoesNotSelectDerivedMode) {
    ReportPair pair = probePair();
    pair.a5[A5_RIGHT_VARIANT + 1] = 2;
    pair.a5[A5_RIGHT_VARIANT + 2] = 1;
    pair.a5[A5_RIGHT_VARIANT + 3] = 0;
    offer(pair);
    expectDecoded(&IntakeDiagnostics::decodedMeasured);
}

// The frame timer never drops a frame: equal times, a clock set back and gaps of whole seconds
// all decode in derived mode.
TEST_F(Intake, DerivedFramesDecodeWhateverTheClockDoes) {
    ReportPair pair = probePair();
    pair.a6[A6_VARIANT] = 2;
    pair.a6[A6_VARIANT + 1] = 1;
    pair.a6[A6_VARIANT + 2] = 0;
    const int64_t steps[] = {0, 16667, 0, 2000000, -5000000, 1500000};
    for (int64_t step : steps) {
        brixtest::fakeClockAdvance(step);
        offer(pair);
    }
    const IntakeDiagnostics after = GetIntakeDiagnostics();
    EXPECT_EQ(after.decodedDerived, before.decodedDerived + 6);
    EXPECT_EQ(after.received, before.received + 6);
    EXPECT_EQ(publishedLevels(), kProbeLevels);
}

// ---- Log lines ----

TEST_F(Intake, LogLinesAreInfoUnderTheLibrarysTag) {
    offer(probePair());
    ReportPair bad = probePair();
    bad.a6[A6_MARKER] = 0;
    offer(bad);
    const std::vector<brixtest::LogLine> lines = brixtest::logCaptureLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].message, kEntryLine);
    EXPECT_EQ(lines[1].message, kEntryLine);
    EXPECT_EQ(lines[2].message, kMarkerLine);
    for (const brixtest::LogLine& line : lines) {
        EXPECT_EQ(line.priority, 4);
        EXPECT_EQ(line.tag, "JNIMsg");
    }
}

TEST_F(Intake, FrameLogSwitchSilencesOnlyTheLineOfEveryCall) {
    EXPECT_EQ(GetFrameLogEnabled(), 1) << "on from load";
    SetFrameLogEnabled(0);
    EXPECT_EQ(GetFrameLogEnabled(), 0);
    offer(probePair());
    ReportPair bad = probePair();
    bad.a6[A6_MARKER] = 0;
    offer(bad);
    // The frames were taken in and counted as ever; only the entry line is gone.
    EXPECT_EQ(GetIntakeDiagnostics().received, before.received + 2);
    EXPECT_EQ(publishedLevels(), kProbeLevels);
    EXPECT_EQ(brixtest::logCaptureMessages(), std::vector<std::string>{kMarkerLine});

    brixtest::logCaptureClear();
    SetFrameLogEnabled(7);  // any nonzero value is on
    EXPECT_EQ(GetFrameLogEnabled(), 1);
    offer(probePair());
    EXPECT_EQ(brixtest::logCaptureMessages(), std::vector<std::string>{kEntryLine});
}

// ---- The decipher-failure warning ----

// Runs of frames as the kit sends them, from a library that has decoded nothing yet (the window
// counts from the first frame).
class IntakeDecipherWarning : public ::testing::Test {
  protected:
    void SetUp() override {
        brixtest::logCaptureInstall();
        brixtest::setConnectedStatus(1);
        SetFrameLogEnabled(0);
        brixtest::logCaptureClear();
    }
    void TearDown() override { brixtest::setConnectedStatus(0); }

    // One window's frames: `dropped` of them with a variant the gate refuses, the rest good.
    static void sendWindow(int frames, int dropped) {
        for (int i = 0; i < frames; ++i) {
            ReportPair pair = probePair();
            if (i < dropped) pair.a6[A6_VARIANT] = 0;
            brixtest::sendPlain(pair);
        }
    }

    static std::vector<brixtest::LogLine> warnings() {
        std::vector<brixtest::LogLine> found;
        for (const brixtest::LogLine& line : brixtest::logCaptureLines()) {
            if (line.message == INTAKE_DECIPHER_WARNING) found.push_back(line);
        }
        return found;
    }
};

struct WarningCase {
    const char* name;
    int windows;      // whole windows of INTAKE_DECIPHER_WINDOW frames
    int dropped;      // of each window, dropped as variant
    int extraFrames;  // then frames of a window not yet full, all dropped
    size_t warnings;
};

void PrintTo(const WarningCase& c, std::ostream* out) {
    *out << c.name;
}

class IntakeDecipherWarningRuns : public IntakeDecipherWarning,
                                  public ::testing::WithParamInterface<WarningCase> {};

TEST_P(IntakeDecipherWarningRuns, WarnsOnceForAWindowThatFailsAndThenStaysQuiet) {
    const WarningCase& c = GetParam();
    for (int w = 0; w < c.windows; ++w) sendWindow(INTAKE_DECIPHER_WINDOW, c.dropped);
    sendWindow(c.extraFrames, c.extraFrames);
    const std::vector<brixtest::LogLine> found = warnings();
    ASSERT_EQ(found.size(), c.warnings);
    for (const brixtest::LogLine& line : found) {
        EXPECT_EQ(line.priority, 5) << "WARN";
        EXPECT_EQ(line.tag, "JNIMsg");
    }
    // Nothing but the warning: the switch is off, and no frame had a wrong marker.
    EXPECT_EQ(brixtest::logCaptureLines().size(), c.warnings);
}

constexpr int kWindow = INTAKE_DECIPHER_WINDOW;
constexpr int kQuiet = INTAKE_DECIPHER_QUIET_WINDOWS;

INSTANTIATE_TEST_SUITE_P(
    Runs, IntakeDecipherWarningRuns,
    ::testing::Values(WarningCase{"EveryFrameDropped", 1, kWindow, 0, 1},
                      WarningCase{"JustEnoughDropped", 1, INTAKE_DECIPHER_WARN_DROPS, 0, 1},
                      WarningCase{"OneTooFewDropped", 1, INTAKE_DECIPHER_WARN_DROPS - 1, 0, 0},
                      WarningCase{"WindowNotYetFull", 0, 0, kWindow - 1, 0},
                      WarningCase{"QuietAfterAWarning", 1 + kQuiet, kWindow, 0, 1},
                      WarningCase{"WarnsAgainAfterTheQuietWindows", 2 + kQuiet, kWindow, 0, 2},
                      WarningCase{"GoodFramesNeverWarn", 3, 0, 0, 0}),
    [](const ::testing::TestParamInfo<WarningCase>& param) { return param.param.name; });

// A key that is not the kit's deciphers every frame into noise, whose byte 21 passes the gate
// now and then: the warning still comes, once, within the first window.
TEST_F(IntakeDecipherWarning, AKeyThatIsNotTheKitsWarnsOnce) {
    std::vector<brixtest::ReportPair> wire;
    for (int i = 0; i < 2 * kWindow; ++i) {
        ReportPair pair = probePair();
        pair.a5[A5_LEFT_BATTERY] = static_cast<uint8_t>(i);  // every frame's noise differs
        wire.push_back(brixtest::enciphered(pair));
    }
    const uint32_t kitKey0 = key[0];
    key[0] ^= 0x00010000u;
    for (ReportPair& pair : wire) {
        SendReportPair(pair.a5.data(), REPORT_SIZE, pair.a6.data(), REPORT_SIZE);
    }
    key[0] = kitKey0;
    const IntakeDiagnostics d = GetIntakeDiagnostics();
    EXPECT_GE(d.droppedVariant, static_cast<uint64_t>(2 * INTAKE_DECIPHER_WARN_DROPS));
    EXPECT_EQ(warnings().size(), 1u);
}

// ---- Bad input ----

struct LengthCase {
    int32_t a5Length;
    int32_t a6Length;
};

void PrintTo(const LengthCase& c, std::ostream* out) {
    *out << "lengths " << c.a5Length << ", " << c.a6Length;
}

class IntakeLength : public Intake, public ::testing::WithParamInterface<LengthCase> {
  protected:
    // A buffer of exactly the given length (at least one byte, so that it has an address),
    // beginning with the report and going on with noise; the sanitizer tree reports any read
    // past it.
    static std::vector<uint8_t> bufferOf(const brixtest::Report& report, int32_t length) {
        std::vector<uint8_t> buffer(std::max(length, 1));
        std::mt19937 rng(static_cast<uint32_t>(length));
        for (uint8_t& byte : buffer) byte = static_cast<uint8_t>(rng());
        std::copy_n(report.begin(), std::min<int32_t>(length, REPORT_SIZE), buffer.begin());
        return buffer;
    }
};

TEST_P(IntakeLength, OnlyWholeReportsAreDecoded) {
    const LengthCase c = GetParam();
    const ReportPair wire = brixtest::enciphered(probePair());
    std::vector<uint8_t> a5 = bufferOf(wire.a5, c.a5Length);
    std::vector<uint8_t> a6 = bufferOf(wire.a6, c.a6Length);
    const std::vector<uint8_t> a5Given = a5;
    const std::vector<uint8_t> a6Given = a6;

    SendReportPair(a5.data(), c.a5Length, a6.data(), c.a6Length);

    EXPECT_EQ(a5, a5Given);
    EXPECT_EQ(a6, a6Given);
    if (c.a5Length >= REPORT_SIZE && c.a6Length >= REPORT_SIZE) {
        expectDecoded();
    } else {
        expectDroppedSilently(&IntakeDiagnostics::droppedArray);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, IntakeLength,
    ::testing::Values(LengthCase{0, 64}, LengthCase{1, 64}, LengthCase{63, 64}, LengthCase{64, 0},
                      LengthCase{64, 1}, LengthCase{64, 63}, LengthCase{63, 63}, LengthCase{-1, 64},
                      LengthCase{64, -64}, LengthCase{64, 64}, LengthCase{65, 64},
                      LengthCase{64, 65}, LengthCase{4096, 64}, LengthCase{64, 4096},
                      LengthCase{4096, 4096}),
    [](const ::testing::TestParamInfo<LengthCase>& param) {
        auto text = [](int32_t n) {
            return n < 0 ? "Minus" + std::to_string(-n) : std::to_string(n);
        };
        return "A5_" + text(param.param.a5Length) + "_A6_" + text(param.param.a6Length);
    });

TEST_F(Intake, NullBuffersAreDropped) {
    const ReportPair wire = brixtest::enciphered(probePair());
    SendReportPair(nullptr, REPORT_SIZE, wire.a6.data(), REPORT_SIZE);
    SendReportPair(wire.a5.data(), REPORT_SIZE, nullptr, REPORT_SIZE);
    SendReportPair(nullptr, 0, nullptr, 0);
    const IntakeDiagnostics after = GetIntakeDiagnostics();
    EXPECT_EQ(after.received, before.received + 3);
    EXPECT_EQ(after.droppedArray, before.droppedArray + 3);
    EXPECT_EQ(decodedTotal(after), decodedTotal(before));
    EXPECT_EQ(publishedLevels(), kBaselineLevels);
    EXPECT_EQ(brixtest::logCaptureMessages(), std::vector<std::string>(3, kEntryLine));
}

// Noise, as a broken link would deliver it: random lengths and bytes never crash, and every call
// ends in exactly one outcome.
TEST_F(Intake, RandomBytesNeverCrash) {
    std::mt19937 rng(0xB21C);
    constexpr int kCalls = 3000;
    for (int call = 0; call < kCalls; ++call) {
        const int32_t a5Length = call % 3 == 0 ? static_cast<int32_t>(rng() % 80) : REPORT_SIZE;
        const int32_t a6Length = call % 5 == 0 ? static_cast<int32_t>(rng() % 80) : REPORT_SIZE;
        std::vector<uint8_t> a5(std::max(a5Length, 1));
        std::vector<uint8_t> a6(std::max(a6Length, 1));
        for (uint8_t& byte : a5) byte = static_cast<uint8_t>(rng());
        for (uint8_t& byte : a6) byte = static_cast<uint8_t>(rng());
        SendReportPair(a5.data(), a5Length, a6.data(), a6Length);
    }
    const IntakeDiagnostics after = GetIntakeDiagnostics();
    EXPECT_EQ(after.received, before.received + kCalls);
    EXPECT_EQ(outcomeTotal(after), outcomeTotal(before) + kCalls);
}

// Accepted frames full of noise reach every decoder; the levels stay in range.
TEST_F(Intake, AcceptedNoiseDecodes) {
    std::mt19937 rng(0x5EED);
    constexpr int kFrames = 1000;
    for (int frame = 0; frame < kFrames; ++frame) {
        ReportPair pair;
        for (uint8_t& byte : pair.a5) byte = static_cast<uint8_t>(rng());
        for (uint8_t& byte : pair.a6) byte = static_cast<uint8_t>(rng());
        pair.a5[A5_MARKER] = REPORT_MARKER_A5;
        pair.a6[A6_MARKER] = REPORT_MARKER_A6;
        pair.a6[A6_VARIANT] = static_cast<uint8_t>(2 + rng() % 3);
        offer(pair);
        const Levels levels = publishedLevels();
        ASSERT_GE(levels.left, 0);
        ASSERT_LE(levels.left, 3);
        ASSERT_GE(levels.right, 0);
        ASSERT_LE(levels.right, 3);
        ASSERT_GE(levels.base, 0);
        ASSERT_LE(levels.base, 3);
        ASSERT_EQ(levels.head, 3);
    }
    const IntakeDiagnostics after = GetIntakeDiagnostics();
    EXPECT_EQ(decodedTotal(after), decodedTotal(before) + kFrames);
}

// ---- Overlapping and nested calls ----

// Several threads hand in frames at once: the intake lock serialises them and no outcome is
// lost or counted twice.
TEST_F(Intake, OverlappingCallersAreSerialised) {
    constexpr int kThreads = 4;
    constexpr int kCallsPerThread = 400;
    const ReportPair good = brixtest::enciphered(probePair());
    ReportPair badPlain = probePair();
    badPlain.a5[A5_MARKER] = 0;
    const ReportPair bad = brixtest::enciphered(badPlain);

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&good, &bad] {
            for (int call = 0; call < kCallsPerThread; ++call) {
                const ReportPair& pair = call % 2 == 0 ? good : bad;
                SendReportPair(pair.a5.data(), REPORT_SIZE, pair.a6.data(), REPORT_SIZE);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    const IntakeDiagnostics after = GetIntakeDiagnostics();
    constexpr uint64_t kCalls = kThreads * kCallsPerThread;
    EXPECT_EQ(after.received, before.received + kCalls);
    EXPECT_EQ(after.decodedMeasured, before.decodedMeasured + kCalls / 2);
    EXPECT_EQ(after.droppedMarker, before.droppedMarker + kCalls / 2);
    EXPECT_EQ(after.deferred, before.deferred);
    EXPECT_EQ(publishedLevels(), kProbeLevels);
    const std::vector<std::string> messages = brixtest::logCaptureMessages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), kEntryLine), static_cast<long>(kCalls));
    EXPECT_EQ(std::count(messages.begin(), messages.end(), kMarkerLine),
              static_cast<long>(kCalls / 2));
}

// A call made on the intake thread while a frame is being decoded (in the app: the home
// callback, which runs inside the fan-out) must neither deadlock nor cut into that frame: it is
// decoded right after it. The clock reading of a derived-mode frame is such a point inside a
// frame, so a clock source that hands in a pair stands in for the callback here.
ReportPair gNestedWire;
int gNestedCalls = 0;

void clockThatHandsInPairs(struct timeval* now) {
    now->tv_sec = 2000;
    now->tv_usec = 0;
    const int calls = gNestedCalls;
    gNestedCalls = 0;  // only the first reading hands pairs in
    for (int call = 0; call < calls; ++call) {
        SendReportPair(gNestedWire.a5.data(), REPORT_SIZE, gNestedWire.a6.data(), REPORT_SIZE);
    }
}

ReportPair derivedPairWithBatteries(uint8_t left, uint8_t right, uint8_t base) {
    ReportPair pair = pairWithBatteries(left, right, base);
    pair.a6[A6_VARIANT] = 2;
    pair.a6[A6_VARIANT + 1] = 1;
    pair.a6[A6_VARIANT + 2] = 0;
    return pair;
}

TEST_F(Intake, CallFromInsideAFrameIsDecodedAfterIt) {
    gNestedWire = brixtest::enciphered(probePair());
    gNestedCalls = 1;
    brixClockSetSource(&clockThatHandsInPairs);

    offer(derivedPairWithBatteries(66, 66, 66));

    const IntakeDiagnostics after = GetIntakeDiagnostics();
    EXPECT_EQ(after.received, before.received + 2);
    EXPECT_EQ(after.deferred, before.deferred + 1);
    EXPECT_EQ(after.droppedDeferred, before.droppedDeferred);
    EXPECT_EQ(after.decodedDerived, before.decodedDerived + 1);
    EXPECT_EQ(after.decodedMeasured, before.decodedMeasured + 1);
    // Decoded inside the outer frame, the nested pair's levels would have been overwritten by
    // the outer frame's (3, 3, 3).
    EXPECT_EQ(publishedLevels(), kProbeLevels);
    EXPECT_EQ(brixtest::logCaptureMessages(), std::vector<std::string>(2, kEntryLine));
}

TEST_F(Intake, NestedCallsBeyondTheQueueAreCountedAsLost) {
    constexpr int kNested = 12;
    gNestedWire = brixtest::enciphered(probePair());
    gNestedCalls = kNested;
    brixClockSetSource(&clockThatHandsInPairs);

    offer(derivedPairWithBatteries(66, 66, 66));

    const IntakeDiagnostics after = GetIntakeDiagnostics();
    const uint64_t lost = after.droppedDeferred - before.droppedDeferred;
    EXPECT_GT(lost, 0u);
    EXPECT_EQ(after.received, before.received + 1 + kNested);
    EXPECT_EQ(after.deferred, before.deferred + kNested);
    EXPECT_EQ(after.decodedMeasured, before.decodedMeasured + kNested - lost);
    EXPECT_EQ(publishedLevels(), kProbeLevels);

    // The queue is empty again: the next frame is decoded at once.
    brixClockSetSource(nullptr);
    offer(baselinePair());
    EXPECT_EQ(publishedLevels(), kBaselineLevels);
    EXPECT_EQ(GetIntakeDiagnostics().deferred, after.deferred);
}

// ---- Current-report pointers after a frame ----

// A native caller may run a decoder on the frame thread once the frame has returned: the
// pointers then refer to the last decoded frame's deciphered reports, and a frame dropped in
// between leaves them as they were. The zero buffers are never written by a frame.
struct AfterFrameCase {
    const char* name;
    int32_t channelKey;          // set before the second frame
    void (*spoil)(ReportPair&);  // makes the second frame what the case needs
    bool decoded;
};

void PrintTo(const AfterFrameCase& c, std::ostream* out) {
    *out << c.name;
}

class IntakeAfterFrame : public Intake, public ::testing::WithParamInterface<AfterFrameCase> {};

TEST_P(IntakeAfterFrame, PointersReferToTheLastDecodedFrame) {
    const AfterFrameCase& c = GetParam();
    const ReportPair first = probePair();
    offer(first);
    ReportPair second = baselinePair();
    second.a5[A5_RIGHT_TOUCHES] = 9;  // tells the two frames apart in every byte range
    c.spoil(second);
    brixtest::setChannelKey(c.channelKey);
    offer(second);

    const ReportPair& last = c.decoded ? second : first;
    EXPECT_TRUE(std::equal(last.a5.begin(), last.a5.end(), currentReportA5()));
    EXPECT_TRUE(std::equal(last.a6.begin(), last.a6.end(), currentReportA6()));
    // Decoders run now read that frame's reports again.
    qv7GetElectricity();
    EXPECT_EQ(publishedLevels(), c.decoded ? kBaselineLevels : kProbeLevels);
    qv7GetRightControllerStates();
    EXPECT_EQ(GetControllerStatesByDeviceType(2).touches, c.decoded ? 9 : 0);

    const auto zero = [](uint8_t byte) { return byte == 0; };
    EXPECT_TRUE(std::all_of(zeroReportA5(), zeroReportA5() + REPORT_SIZE, zero));
    EXPECT_TRUE(std::all_of(zeroReportA6(), zeroReportA6() + REPORT_SIZE, zero));
}

INSTANTIATE_TEST_SUITE_P(
    SecondFrames, IntakeAfterFrame,
    ::testing::Values(
        AfterFrameCase{"Measured", 0, [](ReportPair&) {}, true},
        AfterFrameCase{"Derived", 0,
                       [](ReportPair& p) {
                           p.a6[A6_VARIANT] = 2;
                           p.a6[A6_VARIANT + 1] = 1;
                           p.a6[A6_VARIANT + 2] = 0;
                       },
                       true},
        AfterFrameCase{"DroppedForItsChannel", 5,
                       [](ReportPair& p) { brixtest::putPair(p.a6, A6_CHANNEL_KEY, 6); }, false},
        AfterFrameCase{"DroppedForItsMarker", 0, [](ReportPair& p) { p.a6[A6_MARKER] = 0; }, false},
        AfterFrameCase{"DroppedForItsVariant", 0, [](ReportPair& p) { p.a6[A6_VARIANT] = 0; },
                       false}),
    [](const ::testing::TestParamInfo<AfterFrameCase>& c) { return std::string(c.param.name); });

// ---- Pairs from other threads while a frame is in progress ----

constexpr int kQueueCapacity = INTAKE_QUEUE_CAPACITY;  // pairs that may wait behind a frame
constexpr std::chrono::seconds kTimeLimit{10};

// A pair whose right touches byte tells it apart.
ReportPair numberedPair(int8_t rightTouches) {
    ReportPair pair = baselinePair();
    pair.a5[A5_RIGHT_TOUCHES] = static_cast<uint8_t>(rightTouches);
    return pair;
}

int32_t publishedRightTouches() {
    return GetControllerStatesByDeviceType(2).touches;
}

// A thread that hands pairs in, one call after the other. A test joins it with a time limit, so
// a thread kept waiting by the library fails the test instead of hanging it; the thread then
// owns everything it still touches.
class Sender {
  public:
    explicit Sender(const std::vector<ReportPair>& plain) : shared_(std::make_shared<Shared>()) {
        for (const ReportPair& pair : plain) shared_->wire.push_back(brixtest::enciphered(pair));
        finished_ = shared_->done.get_future();
        thread_ = std::thread([s = shared_] {
            for (const ReportPair& pair : s->wire) {
                SendReportPair(pair.a5.data(), REPORT_SIZE, pair.a6.data(), REPORT_SIZE);
            }
            s->done.set_value();
        });
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() {
        if (thread_.joinable()) joinWithin(kTimeLimit);
    }

    bool hasReturned() const {
        return finished_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    bool joinWithin(std::chrono::seconds limit) {
        if (finished_.wait_for(limit) != std::future_status::ready) {
            thread_.detach();
            return false;
        }
        thread_.join();
        return true;
    }

  private:
    struct Shared {
        std::vector<ReportPair> wire;
        std::promise<void> done;
    };
    std::shared_ptr<Shared> shared_;
    std::future<void> finished_;
    std::thread thread_;
};

// The home callback, through a fake JNI host, starts a thread that hands in a pair and joins it
// with a time limit, as an app's callback might. That call must return while the frame is still
// in progress, and its pair is decoded right after the frame, before the outer call returns.
class IntakeCallbackThread : public ::testing::Test {
  protected:
    static constexpr int64_t kT = 1000;

    void SetUp() override {
        brixtest::fakeClockInstall(kT, 0);
        brixtest::fakeJniReset();
        Java_com_ostrel_bean_JNICore_initSo(brixtest::fakeJniEnv(), nullptr);
        brixtest::fakeJniReturnToJava();
        brixtest::setConnectedStatus(1);
    }
    void TearDown() override {
        EXPECT_TRUE(brixtest::fakeJni().violations.empty());
        brixtest::setConnectedStatus(0);
        brixtest::fakeClockUninstall();
    }

    static void frameAt(int64_t micros, uint8_t leftButtons, int8_t rightTouches) {
        brixtest::fakeClockSet(kT + micros / 1000000, micros % 1000000);
        ReportPair pair = numberedPair(rightTouches);
        pair.a5[A5_LEFT_BUTTONS] = leftButtons;
        brixtest::sendPlain(pair);
    }
};

TEST_F(IntakeCallbackThread, PairOfAThreadTheCallbackJoinsIsDecodedRightAfterTheFrame) {
    bool joined = false;
    int32_t touchesWhenJoined = -1;
    brixtest::fakeJni().onCallback = [&](int32_t) {
        Sender sender({numberedPair(77)});
        joined = sender.joinWithin(kTimeLimit);
        touchesWhenJoined = publishedRightTouches();
    };
    frameAt(0, 0, 1);
    frameAt(2700000, 8, 2);  // home pressed after 0.7 s: armed
    const IntakeDiagnostics before = GetIntakeDiagnostics();
    frameAt(3210000, 8, 3);  // more than half a second later: the callback comes in this frame

    ASSERT_EQ(brixtest::fakeJni().callbacks.size(), 1u);
    EXPECT_TRUE(joined) << "the other thread's call waited for the frame in progress";
    EXPECT_EQ(touchesWhenJoined, 2) << "the frame's right controller comes after the callback";
    // The frame's own right controller (3) was decoded before the other thread's pair.
    EXPECT_EQ(publishedRightTouches(), 77);
    const IntakeDiagnostics after = GetIntakeDiagnostics();
    EXPECT_EQ(after.received, before.received + 2);
    EXPECT_EQ(after.decodedMeasured, before.decodedMeasured + 2);
    EXPECT_EQ(after.deferred, before.deferred);
    EXPECT_EQ(after.droppedDeferred, before.droppedDeferred);
    EXPECT_EQ(after.queued, before.queued + 1) << "the other thread's pair is counted as queued";
}

// A frame in progress, held open by its clock reading, while another thread hands in more pairs
// than the queue holds: that thread's calls return at once until the queue is full, then it
// waits for room without losing a pair, and all its pairs are decoded in order after the frame.
struct HeldFrame {
    uint64_t receivedBefore = 0;
    std::unique_ptr<Sender> sender;
    bool queueFilled = false;
    bool senderReturnedInside = true;
};
HeldFrame* gHeldFrame = nullptr;

void clockThatStartsASender(struct timeval* now) {
    now->tv_sec = 2000;
    now->tv_usec = 0;
    HeldFrame* held = gHeldFrame;
    gHeldFrame = nullptr;  // only the first reading starts it
    if (held == nullptr) return;
    std::vector<ReportPair> pairs;
    for (int n = 1; n <= kQueueCapacity + 2; ++n)
        pairs.push_back(numberedPair(static_cast<int8_t>(n)));
    held->sender = std::make_unique<Sender>(pairs);
    // Its ninth call has entered the library and found the queue full.
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    while (GetIntakeDiagnostics().received < held->receivedBefore + kQueueCapacity + 1 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    held->queueFilled =
        GetIntakeDiagnostics().received >= held->receivedBefore + kQueueCapacity + 1;
    held->senderReturnedInside = held->sender->hasReturned();
}

TEST_F(Intake, AnotherThreadWaitsForRoomInAFullQueueAndLosesNothing) {
    HeldFrame held;
    held.receivedBefore = before.received + 1;  // the held frame's own call
    gHeldFrame = &held;
    brixClockSetSource(&clockThatStartsASender);

    offer(derivedPairWithBatteries(66, 66, 66));
    ASSERT_TRUE(held.sender != nullptr);
    EXPECT_TRUE(held.queueFilled) << "the other thread's calls waited for the frame in progress";
    EXPECT_FALSE(held.senderReturnedInside) << "a pair beyond the queue's room was not kept";
    EXPECT_TRUE(held.sender->joinWithin(kTimeLimit));

    const IntakeDiagnostics after = GetIntakeDiagnostics();
    EXPECT_EQ(after.received, before.received + 1 + kQueueCapacity + 2);
    EXPECT_EQ(after.decodedDerived, before.decodedDerived + 1);
    EXPECT_EQ(after.decodedMeasured, before.decodedMeasured + kQueueCapacity + 2);
    EXPECT_EQ(after.deferred, before.deferred);
    EXPECT_EQ(after.droppedDeferred, before.droppedDeferred);
    // The pairs that found the frame in progress are queued; one that waited for room may find
    // it over and decode its pair itself.
    EXPECT_GE(after.queued, before.queued + kQueueCapacity);
    EXPECT_LE(after.queued, before.queued + kQueueCapacity + 2);
    EXPECT_EQ(publishedRightTouches(), kQueueCapacity + 2) << "the last pair handed in came last";
}

}  // namespace
