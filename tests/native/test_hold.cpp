// Release-velocity hold: the grip step, the 32 ms emulation window and the end-of-hold thread,
// all timed by the driven clock. The end-of-hold thread is the real detached thread; the test
// moves the clock while it polls, lets it see each time it sets (the driven clock's wait) and
// waits for its effect with bounded polls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <thread>

#include "brix/BrixCore.h"
#include "platform/clock.h"
#include "support/fake_clock.h"
#include "decode/controls.h"
#include "decode/current_reports.h"
#include "decode/hold.h"
#include "driven_clock/driven_clock.h"
#include "support/pose_support.h"
#include "support/process_threads.h"
#include "support/report_builder.h"
#include "decode/report_layout.h"
#include "store/store.h"

namespace {

using brixtest::pollUntil;
using brixtest::processThreadCount;

// Every hold event below is placed relative to this time.
constexpr int64_t kStartSeconds = 1000;
constexpr int64_t kStartMicros = 100000;
constexpr int32_t kGrip = kGripBit;
// A buttons byte with the grip bit, read signed by the byte rule: saved as 0xFF82, low byte 0x82.
constexpr int32_t kGripButtons = -126;
constexpr int32_t kNoGrip = 0;

struct timeval at(int64_t offsetMicros) {
    const int64_t t = kStartSeconds * 1000000 + kStartMicros + offsetMicros;
    return {static_cast<time_t>(t / 1000000), static_cast<suseconds_t>(t % 1000000)};
}

void clockAt(int64_t offsetMicros) {
    const struct timeval t = at(offsetMicros);
    brixtest::fakeClockSet(t.tv_sec, t.tv_usec);
}

// Waits until the pending end-of-hold threads have compared a reading of the clock's time.
bool clockLookedAtAgain() {
    return drivenclock::letEndsOfHoldSee(5000);
}

bool sameTime(const struct timeval& a, const struct timeval& b) {
    return a.tv_sec == b.tv_sec && a.tv_usec == b.tv_usec;
}

struct HoldSideRefs {
    const char* name;
    void* (*endOfHoldThread)(void*);
    int bufferOffset;  // also the buttons byte of the A5 report
    Side storeSide;
    int pos[3];
    int q[4];
    int battery;
};

const HoldSideRefs kLeft = {"Left",
                            ChangeStateThreadL,
                            A5_LEFT_BUTTONS,
                            Side::Left,
                            {A5_LEFT_POS_X, A5_LEFT_POS_Y, A5_LEFT_POS_Z},
                            {A5_LEFT_Q0, A5_LEFT_Q1, A5_LEFT_Q2, A5_LEFT_Q3},
                            A5_LEFT_BATTERY};
const HoldSideRefs kRight = {"Right",
                             ChangeStateThreadR,
                             A5_RIGHT_BUTTONS,
                             Side::Right,
                             {A5_RIGHT_POS_X, A5_RIGHT_POS_Y, A5_RIGHT_POS_Z},
                             {A5_RIGHT_Q0, A5_RIGHT_Q1, A5_RIGHT_Q2, A5_RIGHT_Q3},
                             A5_RIGHT_BATTERY};

void PrintTo(const HoldSideRefs& side, std::ostream* os) {
    *os << side.name;
}

class HoldFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        baseline = brixtest::processThreadBaseline();
        brixtest::fakeClockInstall(kStartSeconds, kStartMicros);
    }

    void TearDown() override {
        // A grip press stops every end-of-hold thread still polling.
        holdGripStep(Side::Left, kGrip);
        holdGripStep(Side::Right, kGrip);
        EXPECT_TRUE(pollUntil([&] { return processThreadCount() == baseline; }));
        brixtest::fakeClockUninstall();
    }

    static void frame(const HoldSideRefs& side, int64_t offsetMicros, int32_t buttons) {
        clockAt(offsetMicros);
        holdGripStep(side.storeSide, buttons);
    }

    // Press and release at 0, window over at 32,001: the end-of-hold thread runs and has taken
    // its start time, 32,001.
    void startEndOfHold(const HoldSideRefs& side) {
        frame(side, 0, kGrip);
        frame(side, 0, kNoGrip);
        frame(side, 32001, kNoGrip);
        ASSERT_EQ(processThreadCount(), baseline + 1);
        ASSERT_TRUE(clockLookedAtAgain());
        ASSERT_EQ(holdActive(side), 1);
    }

    static int holdActive(const HoldSideRefs& side) { return holdIsActive(side.storeSide) ? 1 : 0; }
    static HoldSnapshot hold(const HoldSideRefs& side) { return holdSnapshot(side.storeSide); }

    bool endOfHoldThreads(int expected) {
        return pollUntil([&] { return processThreadCount() == baseline + expected; });
    }

    int baseline = 0;
};

class Hold : public HoldFixture, public ::testing::WithParamInterface<HoldSideRefs> {
  protected:
    const HoldSideRefs& side() const { return GetParam(); }
    const HoldSideRefs& other() const {
        return GetParam().bufferOffset == A5_LEFT_BUTTONS ? kRight : kLeft;
    }
};

auto sideName = [](const ::testing::TestParamInfo<HoldSideRefs>& paramInfo) {
    return std::string(paramInfo.param.name);
};

TEST_P(Hold, PressThenReleaseOpensTheWindow) {
    frame(side(), 0, kNoGrip);
    EXPECT_EQ(hold(side()).gripLatch, 0);
    EXPECT_EQ(hold(side()).emulateActive, 0);

    frame(side(), 0, kGripButtons);
    EXPECT_EQ(hold(side()).gripLatch, 1);
    EXPECT_EQ(hold(side()).gripDown, 1);
    EXPECT_EQ(holdActive(side()), 0);
    EXPECT_EQ(hold(side()).preBtns, 0xFF82);

    frame(side(), 1000, kNoGrip);
    EXPECT_EQ(hold(side()).gripLatch, 0);
    EXPECT_EQ(hold(side()).gripDown, 0);
    EXPECT_EQ(holdActive(side()), 1);
    EXPECT_EQ(hold(side()).emulateActive, 1);
    EXPECT_TRUE(sameTime(hold(side()).emulateStart, at(1000)));
    // The saved byte lands in the library's own zero A5 buffer only.
    EXPECT_EQ(zeroReportA5()[side().bufferOffset], 0x82);
    EXPECT_EQ(zeroReportA5()[other().bufferOffset], 0);
    EXPECT_EQ(processThreadCount(), baseline);
}

TEST_P(Hold, GripPressedDuringTheWindowClearsTheHoldAndLetsTheWindowRunOut) {
    frame(side(), 0, kGrip);
    frame(side(), 0, kNoGrip);
    frame(side(), 10000, kGrip);
    EXPECT_EQ(holdActive(side()), 0);
    EXPECT_EQ(hold(side()).emulateActive, 1);
    frame(side(), 32000, kGrip);
    EXPECT_EQ(hold(side()).emulateActive, 1);
    // Window over with the grip down: the end-of-hold thread starts and stops at its first
    // check, although the clock does not move.
    frame(side(), 32001, kGrip);
    EXPECT_EQ(hold(side()).emulateActive, 0);
    EXPECT_TRUE(endOfHoldThreads(0));
    EXPECT_EQ(holdActive(side()), 0);
}

TEST_P(Hold, GripPressedDuringTheWaitEndsTheHoldAndTheNextReleaseStartsAfresh) {
    startEndOfHold(side());
    frame(side(), 32001 + 5000, kGrip);
    EXPECT_EQ(holdActive(side()), 0);
    EXPECT_TRUE(endOfHoldThreads(0));
    EXPECT_EQ(holdActive(side()), 0);

    frame(side(), 32001 + 6000, kNoGrip);
    EXPECT_EQ(holdActive(side()), 1);
    EXPECT_EQ(hold(side()).emulateActive, 1);
    EXPECT_TRUE(sameTime(hold(side()).emulateStart, at(32001 + 6000)));
}

TEST_P(Hold, ReleasePressReleaseInsideOneWindowDoesNotRestartIt) {
    frame(side(), 0, kGrip);
    frame(side(), 0, kNoGrip);
    frame(side(), 5000, kGrip);
    frame(side(), 10000, kNoGrip);
    EXPECT_TRUE(sameTime(hold(side()).emulateStart, at(0)));
    EXPECT_EQ(holdActive(side()), 1);
    // Over at 32,001 after the first release, not 32,001 after the second.
    frame(side(), 32001, kNoGrip);
    EXPECT_EQ(hold(side()).emulateActive, 0);
    ASSERT_TRUE(clockLookedAtAgain());
    clockAt(32001 + 17001);
    EXPECT_TRUE(pollUntil([&] { return holdActive(side()) == 0; }));
    EXPECT_TRUE(endOfHoldThreads(0));
}

TEST_P(Hold, ClockSteppingBackEndsTheWindowAndKeepsThePreviousElapsedTime) {
    frame(side(), 0, kGrip);
    frame(side(), 0, kNoGrip);
    frame(side(), 20000, kNoGrip);
    frame(side(), -5000, kNoGrip);
    EXPECT_EQ(hold(side()).emulateElapsed.tv_usec, 20000);
    EXPECT_EQ(hold(side()).emulateActive, 0);
    EXPECT_EQ(holdActive(side()), 1);
    EXPECT_EQ(processThreadCount(), baseline + 1);
    frame(side(), 32001, kNoGrip);
    EXPECT_EQ(hold(side()).emulateActive, 0);
}

TEST_P(Hold, TheOtherControllerIsNeverTouched) {
    frame(other(), 0, kGrip);
    frame(other(), 0, kNoGrip);
    ASSERT_EQ(holdActive(other()), 1);

    startEndOfHold(side());
    clockAt(32001 + 17001);
    EXPECT_TRUE(pollUntil([&] { return holdActive(side()) == 0; }));
    EXPECT_TRUE(endOfHoldThreads(0));
    frame(side(), 60000, kGrip);

    EXPECT_EQ(holdActive(other()), 1);
    EXPECT_EQ(hold(other()).gripDown, 0);
    EXPECT_EQ(hold(other()).gripLatch, 0);
    EXPECT_EQ(hold(other()).emulateActive, 1);
    EXPECT_TRUE(sameTime(hold(other()).emulateStart, at(0)));
}

TEST_P(Hold, EndOfHoldThreadReturnsZeroWhenTheGripIsDown) {
    frame(side(), 0, kGrip);
    holdSetActive(side().storeSide, true);
    EXPECT_EQ(side().endOfHoldThread(nullptr), reinterpret_cast<void*>(0));
    EXPECT_EQ(holdActive(side()), 0);
}

TEST_P(Hold, EndOfHoldThreadReturnsOneWhenItsTimeIsUp) {
    holdSetActive(side().storeSide, true);
    void* result = nullptr;
    const int64_t readings = drivenclock::foreignReadings();
    std::thread waiter([&] { result = side().endOfHoldThread(nullptr); });
    ASSERT_TRUE(pollUntil([&] { return drivenclock::foreignReadings() > readings; }));
    clockAt(17001);
    waiter.join();
    EXPECT_EQ(result, reinterpret_cast<void*>(1));
    EXPECT_EQ(holdActive(side()), 0);
}

// The query the drivers of the clock wait on: pending from the frame that ends the window until
// the thread has ended its hold, whichever way it ends, and for that side only.
TEST_P(Hold, AnEndOfHoldIsPendingUntilItsThreadHasEndedTheHold) {
    frame(side(), 0, kGrip);
    frame(side(), 0, kNoGrip);
    EXPECT_EQ(holdEndPending(side().storeSide), 0);
    frame(side(), 32001, kNoGrip);
    EXPECT_EQ(holdEndPending(side().storeSide), 1);
    EXPECT_EQ(holdEndPending(other().storeSide), 0);
    ASSERT_TRUE(clockLookedAtAgain());  // the thread has taken its start time
    clockAt(32001 + 17000);
    ASSERT_TRUE(clockLookedAtAgain());
    EXPECT_EQ(holdEndPending(side().storeSide), 1);
    clockAt(32001 + 17001);
    EXPECT_TRUE(pollUntil([&] { return holdEndPending(side().storeSide) == 0; }));
    EXPECT_EQ(holdActive(side()), 0);

    // Ended by a press: the window runs out with the grip down and the thread ends at once.
    frame(side(), 60000, kGrip);
    frame(side(), 60000, kNoGrip);
    frame(side(), 70000, kGrip);
    frame(side(), 92001, kGrip);
    EXPECT_TRUE(pollUntil([&] { return holdEndPending(side().storeSide) == 0; }));
    EXPECT_TRUE(endOfHoldThreads(0));

    // A thread body run by anyone else is no end of hold of the library's.
    holdSetActive(side().storeSide, true);
    EXPECT_EQ(side().endOfHoldThread(nullptr), reinterpret_cast<void*>(0));
    EXPECT_EQ(holdEndPending(side().storeSide), 0);
}

INSTANTIATE_TEST_SUITE_P(BothSides, Hold, ::testing::Values(kLeft, kRight), sideName);

// ---- The emulation window's edge ----

struct TimeCase {
    const char* name;
    int64_t elapsedMicros;
    bool over;
};

void PrintTo(const TimeCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowEdge : public HoldFixture,
                   public ::testing::WithParamInterface<std::tuple<HoldSideRefs, TimeCase>> {};

TEST_P(WindowEdge, OnlyMicrosecondsAbove32000EndTheWindow) {
    const HoldSideRefs& side = std::get<0>(GetParam());
    const TimeCase& time = std::get<1>(GetParam());
    frame(side, 0, kGrip);
    frame(side, 0, kNoGrip);
    frame(side, time.elapsedMicros, kNoGrip);
    EXPECT_EQ(hold(side).emulateActive, time.over ? 0 : 1);
    EXPECT_EQ(hold(side).emulateStarted, time.over ? 0 : 1);
    // The hold itself outlives the window; the end-of-hold thread exists from the step on.
    EXPECT_EQ(holdActive(side), 1);
    EXPECT_EQ(processThreadCount(), baseline + (time.over ? 1 : 0));
}

std::string timeCaseName(
    const ::testing::TestParamInfo<std::tuple<HoldSideRefs, TimeCase>>& paramInfo) {
    return std::string(std::get<0>(paramInfo.param).name) + std::get<1>(paramInfo.param).name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowEdge,
    ::testing::Combine(::testing::Values(kLeft, kRight),
                       ::testing::Values(TimeCase{"Exactly32000", 32000, false},
                                         TimeCase{"Just32001", 32001, true},
                                         // Compared as 10,000: the seconds are not looked at.
                                         TimeCase{"OneSecondAnd10000", 1010000, false},
                                         TimeCase{"OneSecondAnd32001", 1032001, true},
                                         TimeCase{"TwoSecondsExactly", 2000000, false},
                                         // Before the window's start: over at once.
                                         TimeCase{"ClockSteppedBack", -1000, true},
                                         TimeCase{"ClockSteppedBackFiveSeconds", -5000000, true})),
    timeCaseName);

// ---- The end-of-hold wait's edge ----

class WaitEdge : public HoldFixture,
                 public ::testing::WithParamInterface<std::tuple<HoldSideRefs, TimeCase>> {};

TEST_P(WaitEdge, OnlyMicrosecondsAbove17000EndTheHold) {
    const HoldSideRefs& side = std::get<0>(GetParam());
    const TimeCase& time = std::get<1>(GetParam());
    startEndOfHold(side);
    clockAt(32001 + time.elapsedMicros);
    if (time.over) {
        EXPECT_TRUE(pollUntil([&] { return holdActive(side) == 0; }));
        EXPECT_TRUE(endOfHoldThreads(0));
    } else {
        ASSERT_TRUE(clockLookedAtAgain());
        EXPECT_EQ(holdActive(side), 1);
        EXPECT_EQ(processThreadCount(), baseline + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitEdge,
    ::testing::Combine(::testing::Values(kLeft, kRight),
                       ::testing::Values(TimeCase{"Exactly17000", 17000, false},
                                         TimeCase{"Just17001", 17001, true},
                                         TimeCase{"OneSecondAnd10000", 1010000, false},
                                         TimeCase{"OneSecondAnd17001", 1017001, true},
                                         // Before the thread's start: the wait is over.
                                         TimeCase{"ClockSteppedBack", -1000, true},
                                         TimeCase{"ClockSteppedBackFiveSeconds", -5000000, true})),
    timeCaseName);

// ---- An end-of-hold thread held up in its last moments ends only its own hold ----

// The test's clock, with a gate: once armed, the next reading made by a thread other than the
// test's own waits in the gate until the test opens it, and only then takes the clock's value.
// The test thus holds an end-of-hold thread inside a clock reading, in its last moments,
// runs frames meanwhile, and lets it go: the interleaving is forced, not left to timing.
std::mutex gateMutex;
std::condition_variable gateChanged;
bool gateArmed = false;
bool gateHolding = false;
std::thread::id testThread;

void gatedFakeClock(struct timeval* now) {
    if (std::this_thread::get_id() != testThread) {
        std::unique_lock<std::mutex> lock(gateMutex);
        if (gateArmed) {
            gateArmed = false;
            gateHolding = true;
            gateChanged.notify_all();
            gateChanged.wait(lock, [] { return !gateHolding; });
        }
    }
    drivenclock::read(now);
}

bool gateHoldsAThread() {
    std::unique_lock<std::mutex> lock(gateMutex);
    return gateChanged.wait_for(lock, std::chrono::seconds(5), [] { return gateHolding; });
}

void openGate() {
    const std::lock_guard<std::mutex> lock(gateMutex);
    gateArmed = false;
    gateHolding = false;
    gateChanged.notify_all();
}

void armGate() {
    const std::lock_guard<std::mutex> lock(gateMutex);
    gateArmed = true;
}

// Times relative to the end-of-hold thread's start: when the thread is caught, when the grip
// is pressed and released again meanwhile, and so when the thread reads the clock once let go.
struct InterleavingCase {
    const char* name;
    int64_t pressMicros;
    int64_t releaseMicros;
};

void PrintTo(const InterleavingCase& c, std::ostream* os) {
    *os << c.name;
}

class HeldUpEndOfHold
    : public HoldFixture,
      public ::testing::WithParamInterface<std::tuple<HoldSideRefs, InterleavingCase>> {
  protected:
    void SetUp() override {
        HoldFixture::SetUp();
        testThread = std::this_thread::get_id();
        brixClockSetSource(&gatedFakeClock);
    }
    void TearDown() override {
        openGate();
        HoldFixture::TearDown();
    }
};

TEST_P(HeldUpEndOfHold, ANewHoldBegunMeanwhileRunsItsFullCourse) {
    const HoldSideRefs& side = std::get<0>(GetParam());
    const InterleavingCase& c = std::get<1>(GetParam());
    constexpr int64_t kThreadStart = 32001;
    startEndOfHold(side);
    armGate();
    ASSERT_TRUE(gateHoldsAThread());

    // The old thread waits inside a clock reading; a press and a new release come meanwhile.
    frame(side, kThreadStart + c.pressMicros, kGrip);
    frame(side, kThreadStart + c.releaseMicros, kNoGrip);
    ASSERT_EQ(holdActive(side), 1);
    openGate();
    // Let go, it reads the release's time; its own hold was ended by the press.
    EXPECT_TRUE(endOfHoldThreads(0));
    EXPECT_EQ(holdActive(side), 1);
    EXPECT_EQ(hold(side).emulateActive, 1);

    // The new hold: its 32 ms window, then the wait of its own end-of-hold thread.
    const int64_t release = kThreadStart + c.releaseMicros;
    frame(side, release + 32000, kNoGrip);
    EXPECT_EQ(hold(side).emulateActive, 1);
    frame(side, release + 32001, kNoGrip);
    ASSERT_TRUE(endOfHoldThreads(1));
    ASSERT_TRUE(clockLookedAtAgain());
    clockAt(release + 32001 + 17000);
    ASSERT_TRUE(clockLookedAtAgain());
    EXPECT_EQ(holdActive(side), 1);
    clockAt(release + 32001 + 17001);
    EXPECT_TRUE(pollUntil([&] { return holdActive(side) == 0; }));
    EXPECT_TRUE(endOfHoldThreads(0));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldUpEndOfHold,
    ::testing::Combine(
        ::testing::Values(kLeft, kRight),
        ::testing::Values(
            // Let go, the thread finds its wait over and clears.
            InterleavingCase{"AtTheReadingThatEndsItsWait", 16000, 17001},
            // Let go, the thread has missed the press and would wait on into the new hold.
            InterleavingCase{"InTheMiddleOfItsWait", 5000, 6000})),
    [](const ::testing::TestParamInfo<std::tuple<HoldSideRefs, InterleavingCase>>& paramInfo) {
        return std::string(std::get<0>(paramInfo.param).name) + std::get<1>(paramInfo.param).name;
    });

// ---- Through the intake: the controller pose decoder runs the grip step ----

// One controller straight, with a full battery, at (x, 0, 0) in report units, the buttons byte
// given, in either frame mode.
brixtest::ReportPair holdFrame(const HoldSideRefs& side, bool derived, int32_t buttons, int32_t x) {
    brixtest::ReportPair pair = brixtest::acceptedPlainPair();
    brixtest::putByte(pair.a5, side.battery, 66);
    brixtest::putOrientation(pair.a5, side.q, -16384, 0, 0, 0);
    brixtest::putPair(pair.a5, side.pos[0], x);
    brixtest::putByte(pair.a5, side.bufferOffset, static_cast<uint8_t>(buttons));
    if (derived) brixtest::makeDerived(pair);
    return pair;
}

void sendHoldFrame(const HoldSideRefs& side, int64_t offsetMicros, bool derived, int32_t buttons,
                   int32_t x) {
    clockAt(offsetMicros);
    brixtest::sendPlain(holdFrame(side, derived, buttons, x));
}

struct ModeCase {
    const char* name;
    bool derived;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

class HoldFrames : public HoldFixture,
                   public ::testing::WithParamInterface<std::tuple<HoldSideRefs, ModeCase>> {};

TEST_P(HoldFrames, OnlyDerivedModeFramesStartAHold) {
    const HoldSideRefs& side = std::get<0>(GetParam());
    const bool derived = std::get<1>(GetParam()).derived;
    sendHoldFrame(side, 0, derived, kGrip, 1000);
    sendHoldFrame(side, 16667, derived, kNoGrip, 1100);
    EXPECT_EQ(holdActive(side), derived ? 1 : 0);
    EXPECT_EQ(hold(side).emulateActive, derived ? 1 : 0);
    EXPECT_EQ(hold(side).gripLatch, 0);
    EXPECT_EQ(hold(side).gripDown, 0);
    // Measured-mode frames run no grip step at all: a grip held in them is not even latched.
    sendHoldFrame(side, 33334, false, kGrip, 1200);
    EXPECT_EQ(hold(side).gripLatch, 0);
    EXPECT_EQ(holdActive(side), derived ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HoldFrames,
    ::testing::Combine(::testing::Values(kLeft, kRight),
                       ::testing::Values(ModeCase{"Measured", false}, ModeCase{"Derived", true})),
    [](const ::testing::TestParamInfo<std::tuple<HoldSideRefs, ModeCase>>& paramInfo) {
        return std::string(std::get<0>(paramInfo.param).name) + std::get<1>(paramInfo.param).name;
    });

// ---- Over 60 Hz frames: the frames a hold lasts, whether the clock steps back or not ----

struct StepCase {
    const char* name;
    int stepFrame;  // from this frame on every frame's time is moved by the step
    int64_t stepMicros;
    int holdFrames;
};

void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

class HoldLength : public HoldFixture,
                   public ::testing::WithParamInterface<std::tuple<HoldSideRefs, StepCase>> {
  protected:
    // Waits until a running end-of-hold thread has compared a reading of the frame's time:
    // readings counted after the frame saw that time.
    void letEndOfHoldLook() { ASSERT_TRUE(clockLookedAtAgain()); }
};

TEST_P(HoldLength, TheHoldEndsWithinItsWindowAndWait) {
    const HoldSideRefs& side = std::get<0>(GetParam());
    const StepCase& c = std::get<1>(GetParam());
    constexpr int64_t kFrameMicros = 16667;
    constexpr int kFrames = 400;
    // The grip is pressed in frame 0 and let go in frame 1.
    int holdFrames = 0;
    for (int n = 0; n < kFrames; ++n) {
        const int64_t t = n * kFrameMicros + (n >= c.stepFrame ? c.stepMicros : 0);
        sendHoldFrame(side, t, true, n == 0 ? kGrip : kNoGrip, 1000 + 100 * n);
        letEndOfHoldLook();
        if (holdActive(side) != 0) {
            ++holdFrames;
        } else if (n > 0) {
            break;
        }
    }
    EXPECT_EQ(holdFrames, c.holdFrames);
    EXPECT_TRUE(endOfHoldThreads(0));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HoldLength,
    ::testing::Combine(::testing::Values(kLeft, kRight),
                       ::testing::Values(
                           // The window is over in frame 3, the wait in frame 5.
                           StepCase{"Steady", 0, 0, 4},
                           // The step ends the window in frame 2; the wait then runs as usual.
                           StepCase{"FiveSecondsBackInTheWindow", 2, -5000000, 3},
                           StepCase{"FiveSecondsBackInTheWait", 4, -5000000, 3})),
    [](const ::testing::TestParamInfo<std::tuple<HoldSideRefs, StepCase>>& paramInfo) {
        return std::string(std::get<0>(paramInfo.param).name) + std::get<1>(paramInfo.param).name;
    });

TEST_P(Hold, CapturedVelocityIsPublishedUntilTheHoldEnds) {
    auto velocityX = [&] {
        return brixtest::publishedControllerPose(side().storeSide).vecVelocity.x;
    };
    // Frames 16,667 us apart: period class 1. No hold yet, so no velocity.
    sendHoldFrame(side(), 0, true, kGrip, 10000);
    EXPECT_EQ(velocityX(), 0.0f);
    // The release frame opens the hold and captures the step of 100 units (0.01 m): 0.01 m per
    // 16.667 ms, times the gain 1.25.
    sendHoldFrame(side(), 16667, true, kNoGrip, 10100);
    const float captured = velocityX();
    EXPECT_NEAR(captured, 0.75f, 1e-3f);
    // Later frames of the hold repeat the capture, whatever their step.
    sendHoldFrame(side(), 33334, true, kNoGrip, 10400);
    EXPECT_EQ(velocityX(), captured);
    // 33,334 us after the release the window is over; the hold goes on in the end-of-hold wait.
    sendHoldFrame(side(), 50001, true, kNoGrip, 10400);
    EXPECT_EQ(velocityX(), captured);
    EXPECT_EQ(hold(side()).emulateActive, 0);
    ASSERT_EQ(processThreadCount(), baseline + 1);
    ASSERT_TRUE(clockLookedAtAgain());
    clockAt(50001 + 17001);
    ASSERT_TRUE(pollUntil([&] { return holdActive(side()) == 0; }));
    sendHoldFrame(side(), 70000, true, kNoGrip, 10500);
    EXPECT_EQ(velocityX(), 0.0f);
}

}  // namespace
