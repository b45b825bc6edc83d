// Controller state decoding through the real intake: buttons, touch bits, touchpad axes and
// direction codes of both controllers, and the home gesture's timer driven by the fake clock.
// The home callback is observed through a fake JNI host (fake_jni.h) handed to initSo, reached
// through the home hook the bridge installs at load, as in the app; the JVM suite checks the
// same callback against a real VM. The core's home timer is also run on timers of the test's
// own, and the hook replaced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brix/BrixCore.h"
#include "decode/controller_states.h"
#include "jni/bridge.h"
#include "support/fake_clock.h"
#include "support/fake_jni.h"
#include "support/report_builder.h"
#include "store/store.h"

using brixtest::ReportPair;

namespace {

struct SideBytes {
    int buttons;
    int touches;
    int touchpadX;
    int touchpadY;
    DeviceType device;
    const ControllerState* workingRecord;
};

SideBytes bytesOf(Side side) {
    if (side == Side::Left) {
        return {
            A5_LEFT_BUTTONS,          A5_LEFT_TOUCHES, A5_LEFT_TOUCHPAD_X, A5_LEFT_TOUCHPAD_Y, 1,
            &LeftControl_mmStates_qv7};
    }
    return {
        A5_RIGHT_BUTTONS,          A5_RIGHT_TOUCHES, A5_RIGHT_TOUCHPAD_X, A5_RIGHT_TOUCHPAD_Y, 2,
        &RightControl_mmStates_qv7};
}

const char* sideName(Side side) {
    return side == Side::Left ? "Left" : "Right";
}

// A pair with centred touchpads (axis 0) and the given buttons bytes.
ReportPair pairWithButtons(uint8_t left, uint8_t right) {
    ReportPair pair = brixtest::acceptedPlainPair();
    pair.a5[A5_LEFT_BUTTONS] = left;
    pair.a5[A5_RIGHT_BUTTONS] = right;
    pair.a5[A5_LEFT_TOUCHPAD_X] = pair.a5[A5_LEFT_TOUCHPAD_Y] = 128;
    pair.a5[A5_RIGHT_TOUCHPAD_X] = pair.a5[A5_RIGHT_TOUCHPAD_Y] = 128;
    return pair;
}

// ---- Buttons, touches, touchpad and direction codes ----

struct StateCase {
    const char* name;
    uint8_t buttons;
    uint8_t touches;
    uint8_t x;
    uint8_t y;
    int32_t publishedButtons;
    int32_t publishedTouches;
    float axisX;
    float axisY;
};

void PrintTo(const StateCase& c, std::ostream* os) {
    *os << c.name;
}

class ControllerStateDecodeTest : public ::testing::TestWithParam<std::tuple<Side, StateCase>> {};

TEST_P(ControllerStateDecodeTest, PublishesButtonsTouchesAndAxes) {
    const Side side = std::get<0>(GetParam());
    const StateCase& c = std::get<1>(GetParam());
    const SideBytes at = bytesOf(side);
    ReportPair pair = brixtest::acceptedPlainPair();
    // The other controller holds bytes that would give a different answer everywhere.
    const SideBytes other = bytesOf(side == Side::Left ? Side::Right : Side::Left);
    pair.a5[other.buttons] = 0x41;
    pair.a5[other.touches] = 0x7F;
    pair.a5[other.touchpadX] = 1;
    pair.a5[other.touchpadY] = 254;
    pair.a5[at.buttons] = c.buttons;
    pair.a5[at.touches] = c.touches;
    pair.a5[at.touchpadX] = c.x;
    pair.a5[at.touchpadY] = c.y;
    brixtest::sendPlain(pair);

    const ControllerState state = getRawControllerStatesByDeviceType(at.device);
    EXPECT_EQ(state.buttons, c.publishedButtons);
    EXPECT_EQ(state.touches, c.publishedTouches);
    EXPECT_EQ(state.touchpadAxis.x, c.axisX);
    EXPECT_EQ(state.touchpadAxis.y, c.axisY);
    for (const BrixVector2& axis : {state.rAxis1, state.rAxis2, state.rAxis3, state.rAxis4}) {
        EXPECT_EQ(axis.x, 0.0f);
        EXPECT_EQ(axis.y, 0.0f);
    }
    EXPECT_EQ(at.workingRecord->buttons, c.publishedButtons);
}

const StateCase kStateCases[] = {
    // Touchpad axis values: dead values and the centre read 0; 1/128 steps otherwise.
    {"AxisDeadLow", 0, 0, 0, 128, 0, 0, 0.0f, 0.0f},
    {"AxisDeadHigh", 0, 0, 255, 128, 0, 0, 0.0f, 0.0f},
    {"AxisOne", 0, 0, 1, 128, 0, 0, 0.9921875f, 0.0f},
    {"AxisHalf", 0, 0, 64, 192, 0, 0, 0.5f, -0.5f},
    {"AxisTop", 0, 0, 254, 1, 0, 0, -0.984375f, 0.9921875f},
    // Direction codes, only with the touchpad press bit.
    {"PressRight", 1, 0, 64, 128, 2049, 0, 0.5f, 0.0f},
    {"PressEqualMagnitudes", 1, 0, 64, 64, 1, 0, 0.5f, 0.5f},
    {"PressCentred", 1, 0, 128, 128, 1, 0, 0.0f, 0.0f},
    {"PressLeft", 1, 0, 192, 160, 1025, 0, -0.5f, -0.25f},
    {"PressUpWithDeadX", 1, 0, 255, 32, 257, 0, 0.0f, 0.75f},
    {"PressDown", 3, 0, 128, 200, 515, 0, 0.0f, -0.5625f},
    {"NoPressNoCode", 2, 0, 64, 128, 2, 0, 0.5f, 0.0f},
    {"ZeroNoCode", 0, 0, 1, 254, 0, 0, 0.9921875f, -0.984375f},
    // Signed bytes: the code is added to the negative buttons value.
    {"NegativeButtons", 0x80, 0, 128, 128, -128, 0, 0.0f, 0.0f},
    {"NegativeButtonsWithCode", 0x81, 0, 128, 64, 129, 0, 0.0f, 0.5f},
    {"SignedTouches", 0, 0xF0, 128, 128, 0, -16, 0.0f, 0.0f},
    {"PositiveTouches", 0, 0x05, 128, 128, 0, 5, 0.0f, 0.0f},
};

INSTANTIATE_TEST_SUITE_P(Table, ControllerStateDecodeTest,
                         ::testing::Combine(::testing::Values(Side::Left, Side::Right),
                                            ::testing::ValuesIn(kStateCases)),
                         [](const ::testing::TestParamInfo<std::tuple<Side, StateCase>>& p) {
                             return std::string(sideName(std::get<0>(p.param))) +
                                    std::get<1>(p.param).name;
                         });

// Each frame rewrites the state whole: nothing of the previous frame lingers.
TEST(ControllerStateDecode, EachFrameReplacesTheState) {
    ReportPair pair = brixtest::acceptedPlainPair();
    pair.a5[A5_LEFT_BUTTONS] = 1;
    pair.a5[A5_LEFT_TOUCHES] = 3;
    pair.a5[A5_LEFT_TOUCHPAD_X] = 64;
    brixtest::sendPlain(pair);
    brixtest::sendPlain(pairWithButtons(0, 0));
    const ControllerState state = getRawControllerStatesByDeviceType(1);
    EXPECT_EQ(state.buttons, 0);
    EXPECT_EQ(state.touches, 0);
    EXPECT_EQ(state.touchpadAxis.x, 0.0f);
}

// ---- The home timer ----

constexpr int64_t kT = 1000;  // seconds of the reference time T
constexpr int64_t kFrameMicros = 10000;

// Frames every 10 ms from `from` (inclusive) to `to` (exclusive), microseconds after T, with the
// controller under test holding `buttons` and the other one 0. A segment whose ends are equal is
// one frame.
struct Segment {
    int64_t from;
    int64_t to;
    uint8_t buttons;
};

struct Fired {
    int32_t value;
    int64_t atMicros;  // after T
    bool operator==(const Fired& o) const { return value == o.value && atMicros == o.atMicros; }
};

void PrintTo(const Fired& f, std::ostream* os) {
    *os << "{value " << f.value << " at T+" << f.atMicros << " us}";
}

struct HomeCase {
    const char* name;
    std::vector<Segment> segments;
    std::vector<Fired> expected;
};

void PrintTo(const HomeCase& c, std::ostream* os) {
    *os << c.name;
}

class HomeTimerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        brixtest::fakeClockInstall(kT, 0);
        brixtest::fakeJniReset();
        Java_com_ostrel_bean_JNICore_initSo(brixtest::fakeJniEnv(), nullptr);
        brixtest::fakeJniReturnToJava();
        brixtest::fakeJni().onCallback = [this](int32_t value) {
            const struct timeval now = brixtest::fakeClockNow();
            fired.push_back({value, (now.tv_sec - kT) * 1000000 + now.tv_usec});
        };
    }
    void TearDown() override {
        EXPECT_TRUE(brixtest::fakeJni().violations.empty());
        brixtest::fakeClockUninstall();
    }

    static void frameAt(int64_t micros, uint8_t left, uint8_t right) {
        brixtest::fakeClockSet(kT + micros / 1000000, micros % 1000000);
        brixtest::sendPlain(pairWithButtons(left, right));
    }

    void run(Side side, const std::vector<Segment>& segments) {
        for (const Segment& s : segments) {
            int64_t t = s.from;
            do {
                frameAt(t, side == Side::Left ? s.buttons : 0, side == Side::Right ? s.buttons : 0);
                t += kFrameMicros;
            } while (t < s.to);
        }
    }

    std::vector<Fired> fired;
};

class HomeTimerTableTest : public HomeTimerTest,
                           public ::testing::WithParamInterface<std::tuple<Side, HomeCase>> {};

TEST_P(HomeTimerTableTest, CallsBackAsTheStateTableSays) {
    run(std::get<0>(GetParam()), std::get<1>(GetParam()).segments);
    EXPECT_EQ(fired, std::get<1>(GetParam()).expected);
}

// The first segment (one frame at T) sets both reference times to T.
const HomeCase kHomeCases[] = {
    // 2.7 s counts as 700,000 us: armed; fires in the first frame more than 0.5 s after the
    // press (the frame at exactly T + 3.2 s is not later than the threshold), then never again.
    {"HeldFiresOnce", {{0, 0, 0}, {2700000, 6000000, 8}}, {{8, 3210000}}},
    // Released before the callback is due: it still comes, with that frame's buttons.
    {"ReleasedCarriesFrameValue",
     {{0, 0, 0}, {2700000, 3000000, 8}, {3000000, 5000000, 0}},
     {{0, 3210000}}},
    {"ReleasedToOtherButton",
     {{0, 0, 0}, {2700000, 3000000, 8}, {3000000, 5000000, 4}},
     {{4, 3210000}}},
    // Whole seconds are ignored: 1.6 s counts as 600,000 us and arms.
    {"MicrosecondsOnlyArm", {{0, 0, 0}, {1600000, 3000000, 8}}, {{8, 2110000}}},
    // 1.2 s counts as 200,000 us: never armed however long the button is held.
    {"ShortIntervalNeverArms", {{0, 0, 0}, {1200000, 6000000, 8}}, {}},
    // A second press within half a second of the first disarms.
    {"DoublePressDisarms",
     {{0, 0, 0}, {2700000, 2800000, 8}, {2800000, 2900000, 0}, {2900000, 6000000, 8}},
     {}},
    // Home together with another bit is not the home value.
    {"NineIsNoPress", {{0, 0, 0}, {2700000, 6000000, 9}}, {}},
    {"TenIsNoPress", {{0, 0, 0}, {2700000, 6000000, 10}}, {}},
    // A press in the very first frame measures from a moment earlier in the same call.
    {"FirstFramePressNeverArms", {{0, 6000000, 8}}, {}},
    // A new press after the callback, more than 0.5 s (microseconds field) later, fires again.
    {"NewPressFiresAgain",
     {{0, 0, 0}, {2700000, 3300000, 8}, {3300000, 3900000, 0}, {3900000, 5000000, 8}},
     {{8, 3210000}, {8, 4410000}}},
};

INSTANTIATE_TEST_SUITE_P(Table, HomeTimerTableTest,
                         ::testing::Combine(::testing::Values(Side::Left, Side::Right),
                                            ::testing::ValuesIn(kHomeCases)),
                         [](const ::testing::TestParamInfo<std::tuple<Side, HomeCase>>& p) {
                             return std::string(sideName(std::get<0>(p.param))) +
                                    std::get<1>(p.param).name;
                         });

// The two timers are independent: the left one fires although the right controller pressed
// twice (which disarms only the right one); each callback carries its own controller's value.
TEST_F(HomeTimerTest, LeftAndRightTimersAreIndependent) {
    frameAt(0, 0, 0);
    frameAt(2700000, 8, 0);  // left armed (700,000 us)
    frameAt(2750000, 8, 8);  // right armed (750,000 us)
    frameAt(2760000, 8, 0);
    frameAt(2800000, 4, 8);  // right pressed again within 0.5 s: right disarmed
    for (int64_t t = 2810000; t < 4000000; t += kFrameMicros) frameAt(t, 4, 2);
    EXPECT_EQ(fired, (std::vector<Fired>{{4, 3210000}}));

    // And a right press alone arms the right timer without touching the left one.
    fired.clear();
    frameAt(4900000, 0, 8);  // right: 2.1 s after its last press counts as 100,000 us: idle
    frameAt(5000000, 0, 0);
    frameAt(5600000, 0, 8);  // right: 0.7 s after its last press: armed
    for (int64_t t = 5610000; t < 6500000; t += kFrameMicros) frameAt(t, 0, 8);
    EXPECT_EQ(fired, (std::vector<Fired>{{8, 6110000}}));
}

// A clock set back between frames leaves the previous difference in place, which the timer
// then compares again.
TEST_F(HomeTimerTest, ClockSetBackReusesThePreviousDifference) {
    frameAt(0, 0, 0);
    frameAt(2700000, 8, 0);  // armed; the immediate check leaves a difference of 0
    frameAt(1000000, 8, 0);  // before the reference: difference stays 0, nothing fires
    EXPECT_TRUE(fired.empty());
    frameAt(3210000, 8, 0);
    EXPECT_EQ(fired, (std::vector<Fired>{{8, 3210000}}));
}

// The callback runs inside the frame, before this frame's state is published and with no lock
// held: it can query the store and even hand in another pair, which waits until the frame in
// progress has finished with its own reports.
TEST_F(HomeTimerTest, CallbackMayQueryAndFeedTheLibrary) {
    setConnectedFlag(1);
    std::vector<int32_t> leftSeenInside;
    brixtest::fakeJni().onCallback = [&](int32_t) {
        leftSeenInside.push_back(GetControllerStatesByDeviceType(1).buttons);
        ReportPair dropped = pairWithButtons(0x40, 0x40);
        dropped.a6[A6_VARIANT] = 0;
        brixtest::sendPlain(dropped);
    };
    frameAt(0, 0, 0);
    frameAt(2700000, 8, 0);
    frameAt(3100000, 8, 0x10);
    frameAt(3300000, 0, 0x30);  // fires with 0; the previous frame's 8 is still published
    EXPECT_EQ(leftSeenInside, std::vector<int32_t>{8});
    // The right controller of the frame in progress was decoded after the callback returned.
    EXPECT_EQ(GetControllerStatesByDeviceType(2).buttons, 0x30);
    EXPECT_EQ(GetControllerStatesByDeviceType(1).buttons, 0);
    const IntakeDiagnostics d = GetIntakeDiagnostics();
    EXPECT_EQ(d.deferred, 1u);
    EXPECT_EQ(d.droppedVariant, 1u);
}

// ---- The core's home timer, on a timer of the test's own ----

// One row of the timer's state table: the timer (initialised, reference T) armed or not, the
// previous frame's buttons and this frame's buttons byte, the clock `elapsed` after T.
struct TimerRow {
    const char* name;
    bool armed;
    int32_t previous;
    uint8_t buttons;
    int64_t elapsedMicros;
    bool fires;
    bool armedAfter;
    bool referenceMoves;  // to this frame's clock reading
};

void PrintTo(const TimerRow& r, std::ostream* os) {
    *os << r.name;
}

class HomeTimerCoreTest : public ::testing::Test {
  protected:
    void SetUp() override { brixtest::fakeClockInstall(kT, 0); }
    void TearDown() override { brixtest::fakeClockUninstall(); }
};

class HomeTimerCore : public HomeTimerCoreTest, public ::testing::WithParamInterface<TimerRow> {};

TEST_P(HomeTimerCore, FollowsTheStateTable) {
    const TimerRow& row = GetParam();
    for (const Side side : {Side::Left, Side::Right}) {
        SCOPED_TRACE(sideName(side));
        brixtest::fakeClockSet(kT + row.elapsedMicros / 1000000, row.elapsedMicros % 1000000);
        const struct timeval now = brixtest::fakeClockNow();
        HomeTimer timer{};
        timer.initialised = true;
        timer.reference = {kT, 0};
        timer.armed = row.armed;
        ControllerState record{};
        record.buttons = row.previous;
        record.rAxis1 = {0.25f, -0.5f};
        ReportPair pair = pairWithButtons(0, 0);
        pair.a5[bytesOf(side).buttons] = row.buttons;
        pair.a5[bytesOf(side).touches] = 5;

        const ControllerStateFrame frame =
            controllerStateFromReport(side, pair.a5.data(), record, &timer);
        EXPECT_EQ(row.fires, frame.homeFires);
        EXPECT_EQ(row.armedAfter, timer.armed);
        const struct timeval expected = row.referenceMoves ? now : timeval{kT, 0};
        EXPECT_EQ(expected.tv_sec, timer.reference.tv_sec);
        EXPECT_EQ(expected.tv_usec, timer.reference.tv_usec);
        // The callback would carry this frame's buttons; the record's other fields pass through.
        EXPECT_EQ(row.buttons, frame.state.buttons);
        EXPECT_EQ(5, frame.state.touches);
        EXPECT_EQ(0.25f, frame.state.rAxis1.x);
        EXPECT_EQ(-0.5f, frame.state.rAxis1.y);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HomeTimerCore,
    ::testing::Values(
        TimerRow{"IdlePressAfterHalfASecondArms", false, 0, 8, 700000, false, true, true},
        TimerRow{"IdlePressWithinHalfASecondStaysIdle", false, 0, 8, 200000, false, false, true},
        TimerRow{"IdlePressAtExactlyHalfASecondStaysIdle", false, 0, 8, 500000, false, false, true},
        TimerRow{"IdleOtherFrameDoesNothing", false, 0, 0, 700000, false, false, false},
        TimerRow{"IdleHeldHomeIsNoPress", false, 8, 8, 700000, false, false, false},
        TimerRow{"IdleHomeWithTouchpadPressIsNoPress", false, 0, 9, 700000, false, false, false},
        TimerRow{"ArmedPressAfterHalfASecondStaysArmed", true, 0, 8, 700000, false, true, true},
        TimerRow{"ArmedPressWithinHalfASecondDisarms", true, 0, 8, 200000, false, false, true},
        TimerRow{"ArmedHeldFires", true, 8, 8, 600000, true, false, true},
        TimerRow{"ArmedReleasedFiresWithZero", true, 8, 0, 600000, true, false, true},
        TimerRow{"ArmedBeforeTheThresholdWaits", true, 8, 8, 400000, false, true, false},
        TimerRow{"ArmedOnlyTheMicrosecondsCount", true, 8, 8, 1200000, false, true, false}),
    [](const ::testing::TestParamInfo<TimerRow>& p) { return std::string(p.param.name); });

// A fresh timer takes its reference from the first call, so a press in that call never arms.
TEST_F(HomeTimerCoreTest, FirstCallTakesTheReferenceAndAPressThereNeverArms) {
    brixtest::fakeClockSet(kT + 5, 700000);
    HomeTimer timer{};
    const ReportPair pair = pairWithButtons(8, 8);
    const ControllerStateFrame frame =
        controllerStateFromReport(Side::Left, pair.a5.data(), ControllerState{}, &timer);
    EXPECT_FALSE(frame.homeFires);
    EXPECT_TRUE(timer.initialised);
    EXPECT_FALSE(timer.armed);
    EXPECT_EQ(kT + 5, timer.reference.tv_sec);
    EXPECT_EQ(700000, timer.reference.tv_usec);
}

// ---- The home hook ----

std::vector<int32_t> hookCalls;
void recordingHook(int32_t buttons) {
    hookCalls.push_back(buttons);
}

// The decoder calls whatever hook is installed, with the value of the frame that fires, and
// nothing at all without one; the state is published either way.
TEST_F(HomeTimerTest, DecoderCallsTheInstalledHookOrNothing) {
    installHomeCallbackHook(&recordingHook);
    frameAt(0, 0, 0);
    frameAt(2700000, 8, 0);
    frameAt(3210000, 0, 0);
    EXPECT_EQ(hookCalls, std::vector<int32_t>{0});
    EXPECT_TRUE(fired.empty()) << "the bridge's CallVRHome was replaced";

    installHomeCallbackHook(nullptr);
    frameAt(3300000, 0, 0);
    frameAt(4000000, 8, 0);  // 790,000 us after the callback: armed
    frameAt(4510000, 8, 0);  // due: no hook, no call
    EXPECT_EQ(hookCalls, std::vector<int32_t>{0});
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(getRawControllerStatesByDeviceType(1).buttons, 8);
}

}  // namespace
