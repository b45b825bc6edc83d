// Button and touch events through the real intake: which changes become events and with which
// stamps, clicks that polling misses, a reader that falls behind the queue, the pose at a press,
// bursts, the sync call, and readers on other threads while frames come in.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "brix/BrixCore.h"
#include "input/input_events.h"
#include "intake/intake.h"
#include "predict/pose_query.h"
#include "store/pose_history.h"
#include "store/sample_clock.h"
#include "support/fake_clock.h"
#include "support/pose_support.h"
#include "support/report_builder.h"

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kPeriod = 16667 * 1000;  // 60 Hz
constexpr DeviceType kLeft = DEVICE_TYPE_LEFT_CONTROLLER;
constexpr DeviceType kRight = DEVICE_TYPE_RIGHT_CONTROLLER;
constexpr int32_t kKept = BRIX_INPUT_QUEUE_CAPACITY - 1;

// One frame's input of a controller: the buttons and touches bytes and the touchpad bytes.
struct Input {
    uint8_t buttons = 0;
    uint8_t touches = 0;
    uint8_t padX = 0;
    uint8_t padY = 0;
};

// A pair with both controllers charged and tracked, the left one at x (report units), and the
// given input of each.
brixtest::ReportPair framePair(const Input& left, const Input& right = Input{}, int32_t x = 0) {
    brixtest::ReportPair pair = brixtest::acceptedPlainPair();
    const int leftQ[4] = {A5_LEFT_Q0, A5_LEFT_Q1, A5_LEFT_Q2, A5_LEFT_Q3};
    brixtest::putOrientation(pair.a5, leftQ, 9000, 1000, -2000, 3000);
    brixtest::putPair(pair.a5, A5_LEFT_POS_X, x);
    brixtest::putByte(pair.a5, A5_LEFT_STATUS, 3);
    brixtest::putByte(pair.a5, A5_LEFT_BATTERY, 100);
    brixtest::putByte(pair.a5, A5_RIGHT_BATTERY, 100);
    brixtest::putByte(pair.a5, A5_LEFT_BUTTONS, left.buttons);
    brixtest::putByte(pair.a5, A5_LEFT_TOUCHES, left.touches);
    brixtest::putByte(pair.a5, A5_LEFT_TOUCHPAD_X, left.padX);
    brixtest::putByte(pair.a5, A5_LEFT_TOUCHPAD_Y, left.padY);
    brixtest::putByte(pair.a5, A5_RIGHT_BUTTONS, right.buttons);
    brixtest::putByte(pair.a5, A5_RIGHT_TOUCHES, right.touches);
    brixtest::putByte(pair.a5, A5_RIGHT_TOUCHPAD_X, right.padX);
    brixtest::putByte(pair.a5, A5_RIGHT_TOUCHPAD_Y, right.padY);
    return pair;
}

std::vector<BrixInputEvent> readAll(DeviceType device, uint64_t* cursor,
                                    BrixInputRead* last = nullptr) {
    std::vector<BrixInputEvent> all;
    BrixInputEvent chunk[7];  // small, so that a read takes several calls
    for (;;) {
        BrixInputRead r;
        const int32_t n = ReadInputEvents(device, cursor, chunk, 7, &r);
        all.insert(all.end(), chunk, chunk + n);
        if (last != nullptr) {
            last->count += r.count;
            last->dropped += r.dropped;
            last->state = r.state;
            last->pending = r.pending;
        }
        if (r.pending == 0) return all;
    }
}

class InputEvents : public ::testing::Test {
  protected:
    void SetUp() override {
        brixtest::fakeMonotonicInstall(7000 * kMs);
        brixtest::connectWithoutPrediction();
    }
    void TearDown() override {
        sampleClockSetStampSource(nullptr, nullptr);
        brixtest::fakeMonotonicUninstall();
    }

    // Hands in a frame one kit period after the previous one; returns its stamp (the left
    // controller's newest pose sample).
    int64_t send(const Input& left, const Input& right = Input{}, int32_t x = 0) {
        brixtest::fakeMonotonicAdvance(kPeriod);
        brixtest::sendPlain(framePair(left, right, x));
        return poseNewestSampleTimeNanos(kLeft);
    }
};

// ---- Which changes are events ----

struct Expected {
    int32_t bit;
    int32_t value;
};

struct ChangeCase {
    const char* name;
    std::vector<Input> frames;
    std::vector<std::vector<Expected>> events;  // per frame, in order
};

TEST_F(InputEvents, EachChangedBitOfAFrameIsOneEventLowestBitFirst) {
    const std::vector<ChangeCase> cases = {
        {"a button held gives one press, however long",
         {{8, 0, 0, 0}, {8, 0, 0, 0}},
         {{{BRIX_INPUT_BIT_BUTTON_3, 1}}, {}}},
        {"two bits at once, then both released",
         {{2 | 16, 0, 0, 0}, {0, 0, 0, 0}},
         {{{BRIX_INPUT_BIT_GRIP, 1}, {BRIX_INPUT_BIT_BUTTON_4, 1}},
          {{BRIX_INPUT_BIT_GRIP, 0}, {BRIX_INPUT_BIT_BUTTON_4, 0}}}},
        {"the sign bit of the buttons byte and touch bits",
         {{0x80, 0x01, 0, 0}, {0x80, 0x81, 0, 0}, {0, 0, 0, 0}},
         {{{BRIX_INPUT_BIT_BUTTON_7, 1}, {BRIX_INPUT_BIT_TOUCH_0, 1}},
          {{BRIX_INPUT_BIT_TOUCH_7, 1}},
          {{BRIX_INPUT_BIT_BUTTON_7, 0},
           {BRIX_INPUT_BIT_TOUCH_0, 0},
           {BRIX_INPUT_BIT_TOUCH_7, 0}}}},
        {"the touchpad touched, the centre included, and let go (0 and 255 are no position)",
         {{0, 0, 128, 128}, {0, 0, 64, 255}, {0, 0, 255, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}},
         {{{BRIX_INPUT_BIT_TOUCHPAD_TOUCHED, 1}},
          {},
          {{BRIX_INPUT_BIT_TOUCHPAD_TOUCHED, 0}},
          {},
          {{BRIX_INPUT_BIT_TOUCHPAD_TOUCHED, 1}}}},
        {"a press moving over the pad changes the direction code, which is no bit",
         {{1, 0, 64, 128}, {1, 0, 128, 32}, {1, 0, 192, 128}},
         {{{BRIX_INPUT_BIT_TOUCHPAD_PRESS, 1}, {BRIX_INPUT_BIT_TOUCHPAD_TOUCHED, 1}}, {}, {}}},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t right = 0;
        // Every case starts from all bits released; the right controller changes in each frame
        // and must not disturb the left one's events.
        send(Input{});
        uint64_t cursor = GetInputEventCursor(kLeft);
        uint64_t rightCursor = GetInputEventCursor(kRight);
        int32_t state = 0;
        for (size_t f = 0; f < c.frames.size(); ++f) {
            right ^= 4;
            const int64_t stamp = send(c.frames[f], Input{static_cast<uint8_t>(right)});
            BrixInputRead r{};
            const std::vector<BrixInputEvent> got = readAll(kLeft, &cursor, &r);
            ASSERT_EQ(got.size(), c.events[f].size()) << "frame " << f;
            for (size_t k = 0; k < got.size(); ++k) {
                EXPECT_EQ(got[k].bit, c.events[f][k].bit) << "frame " << f << " event " << k;
                EXPECT_EQ(got[k].value, c.events[f][k].value) << "frame " << f;
                EXPECT_EQ(got[k].stampNanos, stamp);
                EXPECT_EQ(got[k].deviceType, kLeft);
                state ^= 1 << got[k].bit;
                EXPECT_EQ(got[k].state, state) << "the state after each event";
                const ControllerState polled = getRawControllerStatesByDeviceType(kLeft);
                EXPECT_EQ(got[k].touchpadAxis.x, polled.touchpadAxis.x);
                EXPECT_EQ(got[k].touchpadAxis.y, polled.touchpadAxis.y);
            }
            EXPECT_EQ(r.state, state);
            EXPECT_EQ(r.state & 0xFF, c.frames[f].buttons);
            EXPECT_EQ(r.dropped, 0u);
            const std::vector<BrixInputEvent> rightEvents = readAll(kRight, &rightCursor);
            ASSERT_EQ(rightEvents.size(), 1u);
            EXPECT_EQ(rightEvents[0].bit, BRIX_INPUT_BIT_BUTTON_2);
            EXPECT_EQ(rightEvents[0].deviceType, kRight);
        }
        send(Input{});
    }
}

// ---- What makes no event ----

TEST_F(InputEvents, DroppedFramesAndLossOfTrackingMakeNoEvent) {
    send(Input{});
    uint64_t cursor = GetInputEventCursor(kLeft);
    // A frame the intake drops (wrong marker) with the trigger pressed: nothing.
    brixtest::ReportPair dropped = framePair(Input{1, 0, 0, 0});
    dropped.a5[A5_MARKER] = 0;
    brixtest::fakeMonotonicAdvance(kPeriod);
    brixtest::sendPlain(dropped);
    EXPECT_TRUE(readAll(kLeft, &cursor).empty());
    // The controller loses tracking with the grip held: the grip's press, no release.
    send(Input{2, 0, 0, 0});
    brixtest::ReportPair lost = framePair(Input{2, 0, 0, 0});
    brixtest::putByte(lost.a5, A5_LEFT_STATUS, 0);
    brixtest::fakeMonotonicAdvance(kPeriod);
    brixtest::sendPlain(lost);
    const std::vector<BrixInputEvent> got = readAll(kLeft, &cursor);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bit, BRIX_INPUT_BIT_GRIP);
    EXPECT_EQ(got[0].value, 1);
}

// While the wrong-key warning stands, a pair that passes the variant test by chance is noise:
// it makes no event, and the bits it decoded are not the ones the next frame is compared with.
// A window that deciphers again ends it.
TEST_F(InputEvents, APairThatPassesByChanceWhileTheKeyIsWrongMakesNoEvent) {
    SetFrameLogEnabled(0);
    send(Input{2, 0, 0, 0});  // the grip held, the key right
    uint64_t cursor = GetInputEventCursor(kLeft);
    for (int i = 0; i < INTAKE_DECIPHER_WINDOW; ++i) {
        brixtest::ReportPair bad = framePair(Input{2, 0, 0, 0});
        bad.a6[A6_VARIANT] = 0;  // what a wrong key makes of the byte, nearly always
        brixtest::fakeMonotonicAdvance(kPeriod);
        brixtest::sendPlain(bad);
    }
    send(Input{0x55, 0x0F, 40, 200});  // passes by chance while the warning stands
    EXPECT_TRUE(readAll(kLeft, &cursor).empty());
    // A window that deciphers: the warning no longer stands, and changes are events again,
    // counted from the grip the last trusted frame held.
    for (int i = 0; i < INTAKE_DECIPHER_WINDOW; ++i) send(Input{2, 0, 0, 0});
    const int64_t stamp = send(Input{3, 0, 0, 0});
    const std::vector<BrixInputEvent> got = readAll(kLeft, &cursor);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bit, BRIX_INPUT_BIT_TOUCHPAD_PRESS);
    EXPECT_EQ(got[0].state, 3);
    EXPECT_EQ(got[0].stampNanos, stamp);
}

// ---- Clicks that polling misses ----

TEST_F(InputEvents, APressAndReleaseInsideOnePollIntervalAreBothSeen) {
    send(Input{});
    uint64_t cursor = GetInputEventCursor(kLeft);
    EXPECT_EQ(GetControllerStatesByDeviceType(kLeft).buttons, 0);  // a render frame's poll
    const int64_t press = send(Input{1, 0, 0, 0});
    const int64_t release = send(Input{0, 0, 0, 0});
    EXPECT_EQ(GetControllerStatesByDeviceType(kLeft).buttons, 0);  // the next poll: nothing
    const std::vector<BrixInputEvent> got = readAll(kLeft, &cursor);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].value, 1);
    EXPECT_EQ(got[0].stampNanos, press);
    EXPECT_EQ(got[1].value, 0);
    EXPECT_EQ(got[1].stampNanos, release);
    EXPECT_LT(press, release);
}

TEST_F(InputEvents, TenClicksInsideARenderHitchAreSeenOnceInOrderWithTheirStamps) {
    send(Input{});
    uint64_t cursor = GetInputEventCursor(kLeft);
    BrixInputSync sync{};
    sync.cursor = cursor;
    SyncInputState(kLeft, &sync);
    // The render thread hangs 200 ms (12 frames at 60 Hz): ten one-frame clicks of two buttons
    // in turn, each pressed as the other is released.
    const int32_t buttons[2] = {4, 16};
    std::vector<int64_t> stamps;
    for (int32_t click = 0; click < 10; ++click) {
        stamps.push_back(send(Input{static_cast<uint8_t>(buttons[click % 2]), 0, 0, 0}));
    }
    stamps.push_back(send(Input{}));
    EXPECT_EQ(GetControllerStatesByDeviceType(kLeft).buttons, 0);  // the poll after the hitch
    ASSERT_LE(stamps.back() - stamps.front(), 200 * kMs);

    const std::vector<BrixInputEvent> got = readAll(kLeft, &cursor);
    ASSERT_EQ(got.size(), 20u);
    for (int32_t click = 0; click < 10; ++click) {
        const int32_t bit = click % 2 == 0 ? BRIX_INPUT_BIT_BUTTON_2 : BRIX_INPUT_BIT_BUTTON_4;
        // Frame k presses click k and releases click k - 1, the lower bit first.
        const BrixInputEvent* press = nullptr;
        const BrixInputEvent* release = nullptr;
        for (const BrixInputEvent& e : got) {
            if (e.bit != bit) continue;
            if (e.value == 1 && e.stampNanos == stamps[click]) press = &e;
            if (e.value == 0 && e.stampNanos == stamps[click + 1]) release = &e;
        }
        ASSERT_NE(press, nullptr) << "click " << click;
        ASSERT_NE(release, nullptr) << "click " << click;
        EXPECT_LT(press->index, release->index);
    }
    for (size_t k = 1; k < got.size(); ++k) {
        EXPECT_EQ(got[k].index, got[k - 1].index + 1);
        EXPECT_LE(got[k - 1].stampNanos, got[k].stampNanos);
    }
    // The sync of the render frame after the hitch: each button clicked five times, now up.
    SyncInputState(kLeft, &sync);
    EXPECT_EQ(sync.state, 0);
    EXPECT_EQ(sync.changed, 0);
    EXPECT_EQ(sync.toggled, 4 | 16);
    EXPECT_EQ(sync.transitions[BRIX_INPUT_BIT_BUTTON_2], 10);
    EXPECT_EQ(sync.transitions[BRIX_INPUT_BIT_BUTTON_4], 10);
    EXPECT_EQ(sync.lastChangeNanos[BRIX_INPUT_BIT_BUTTON_2], stamps[9]);
    EXPECT_EQ(sync.lastChangeNanos[BRIX_INPUT_BIT_BUTTON_4], stamps[10]);
    EXPECT_EQ(sync.dropped, 0u);
}

// ---- The sync call ----

TEST_F(InputEvents, SyncTellsStateChangeAndLastChangeSinceTheLastSync) {
    BrixInputSync sync{};
    struct Step {
        const char* name;
        std::vector<uint8_t> frames;  // left buttons of the frames before the sync
        int32_t state, changed, toggled, gripTransitions;
        int32_t lastChangeFrame;  // index into frames whose stamp the grip's last change has
    };
    const Step steps[] = {
        {"nothing yet", {0}, 0, 0, 0, 0, -1},
        {"pressed and held", {0, 2, 2}, 2, 2, 2, 1, 1},
        {"held: no change", {2}, 2, 0, 0, 0, -1},
        {"released and pressed again between syncs", {0, 2}, 2, 0, 2, 2, 1},
        {"released", {0}, 0, 2, 2, 1, 0},
    };
    int64_t lastGripChange = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        std::vector<int64_t> stamps;
        for (uint8_t b : s.frames) stamps.push_back(send(Input{b, 0, 0, 0}));
        SyncInputState(kLeft, &sync);
        EXPECT_EQ(sync.state, s.state);
        EXPECT_EQ(sync.changed, s.changed);
        EXPECT_EQ(sync.toggled, s.toggled);
        EXPECT_EQ(sync.transitions[BRIX_INPUT_BIT_GRIP], s.gripTransitions);
        if (s.lastChangeFrame >= 0) lastGripChange = stamps[static_cast<size_t>(s.lastChangeFrame)];
        EXPECT_EQ(sync.lastChangeNanos[BRIX_INPUT_BIT_GRIP], lastGripChange);
        EXPECT_EQ(sync.dropped, 0u);
    }
    SyncInputState(DEVICE_TYPE_HMD, &sync);  // not a controller: nothing changes
    EXPECT_EQ(sync.state, 0);
    SyncInputState(kLeft, nullptr);
}

// ---- A reader that falls behind ----

// Every frame sets or clears all 17 bits; the stamp seam gives frame f the stamp base + f ms.
struct SeamStamps {
    int64_t base;
    int64_t frame;
};
int64_t seamStamp(void* context, int64_t) {
    auto* s = static_cast<SeamStamps*>(context);
    return s->base + (s->frame++) * kMs;
}

TEST_F(InputEvents, AReaderThatFallsBehindLosesTheOldestEventsCountedExactly) {
    struct Case {
        const char* name;
        int32_t frames;  // each makes 17 events
    };
    const Case cases[] = {
        {"well inside the queue", 10},
        {"the queue just full", kKept / BRIX_INPUT_BIT_COUNT},
        {"a little over", kKept / BRIX_INPUT_BIT_COUNT + 3},
        {"three times round", 3 * kKept / BRIX_INPUT_BIT_COUNT},
    };
    SeamStamps seam{9000 * kMs, 0};
    sampleClockSetStampSource(&seamStamp, &seam);
    const Input all{0xFF, 0xFF, 100, 100};
    bool set = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t start = GetInputEventCursor(kLeft);
        uint64_t slow = start;
        uint64_t keepingUp = start;
        const int64_t firstFrame = seam.frame;
        uint64_t keptUpWith = 0;
        for (int32_t f = 0; f < c.frames; ++f) {
            set = !set;
            send(set ? all : Input{});
            keptUpWith += readAll(kLeft, &keepingUp).size();
        }
        const uint64_t written = static_cast<uint64_t>(c.frames) * BRIX_INPUT_BIT_COUNT;
        EXPECT_EQ(keptUpWith, written) << "a reader that keeps up loses nothing";
        EXPECT_EQ(GetInputEventCursor(kLeft), start + written);

        BrixInputRead r{};
        const std::vector<BrixInputEvent> got = readAll(kLeft, &slow, &r);
        const uint64_t lost = written > static_cast<uint64_t>(kKept) ? written - kKept : 0;
        EXPECT_EQ(r.dropped, lost);
        ASSERT_EQ(got.size(), written - lost);
        EXPECT_EQ(slow, start + written);
        EXPECT_EQ(r.state, set ? (1 << BRIX_INPUT_BIT_COUNT) - 1 : 0) << "the state at the end";
        for (size_t k = 0; k < got.size(); ++k) {
            const uint64_t index = start + lost + k;
            ASSERT_EQ(got[k].index, index);
            const int64_t frame = firstFrame + static_cast<int64_t>((index - start) / 17);
            EXPECT_EQ(got[k].stampNanos, seam.base + frame * kMs) << index;
            EXPECT_EQ(got[k].bit, static_cast<int32_t>((index - start) % 17));
        }
    }
}

TEST_F(InputEvents, UnusableArgumentsReadNothing) {
    send(Input{1, 0, 0, 0});  // the first frame: a press from the state before it, all 0
    BrixInputEvent events[4];
    BrixInputRead r;
    uint64_t cursor = 0;
    struct Case {
        const char* name;
        DeviceType device;
        uint64_t* cursor;
        BrixInputEvent* events;
        int32_t capacity;
    };
    const Case cases[] = {
        {"the head", DEVICE_TYPE_HMD, &cursor, events, 4},
        {"the base station", DEVICE_TYPE_BASE_STATION, &cursor, events, 4},
        {"device 7", 7, &cursor, events, 4},
        {"no cursor", kLeft, nullptr, events, 4},
        {"no array", kLeft, &cursor, nullptr, 4},
        {"capacity 0", kLeft, &cursor, events, 0},
        {"capacity -1", kLeft, &cursor, events, -1},
    };
    for (const Case& c : cases) {
        std::memset(&r, 0x5a, sizeof r);
        EXPECT_EQ(ReadInputEvents(c.device, c.cursor, c.events, c.capacity, &r), 0) << c.name;
        EXPECT_EQ(cursor, 0u) << c.name;
        EXPECT_EQ(r.count, 0);
        EXPECT_EQ(r.dropped, 0u);
        EXPECT_EQ(r.pending, 0u);
    }
    EXPECT_EQ(GetInputEventCursor(DEVICE_TYPE_HMD), 0u);
    ASSERT_EQ(ReadInputEvents(kLeft, &cursor, events, 4, &r), 1);
    EXPECT_EQ(events[0].index, 0u);
    EXPECT_EQ(events[0].bit, BRIX_INPUT_BIT_TOUCHPAD_PRESS);
    EXPECT_EQ(events[0].value, 1);
    // A cursor beyond the newest event reads from the newest on; a null result is fine.
    uint64_t future = 1000;
    EXPECT_EQ(ReadInputEvents(kLeft, &future, events, 4, nullptr), 0);
    EXPECT_EQ(future, GetInputEventCursor(kLeft));
    // Nothing new: the state after the cursor is still told.
    EXPECT_EQ(ReadInputEvents(kLeft, &future, events, 4, &r), 0);
    EXPECT_EQ(r.state, 1 << BRIX_INPUT_BIT_TOUCHPAD_PRESS);
}

// ---- The pose at a press ----

TEST_F(InputEvents, ThePoseAtAPressIsThePoseOfItsFrame) {
    send(Input{}, Input{}, 0);
    uint64_t cursor = GetInputEventCursor(kLeft);
    std::vector<TrackedDevicePose> published;
    for (int32_t f = 0; f < 10; ++f) {
        send(Input{static_cast<uint8_t>(f == 5 ? 1 : 0)}, {}, (f + 1) * 100);
        published.push_back(brixtest::publishedControllerPose(Side::Left));
    }
    const std::vector<BrixInputEvent> got = readAll(kLeft, &cursor);
    ASSERT_EQ(got.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        BrixTimedPose at;
        EXPECT_EQ(GetPoseAtTime(kLeft, got[k].stampNanos, &at), BRIX_POSE_VALID);
        EXPECT_EQ(at.sampleTimeNanos, got[k].stampNanos);
        EXPECT_TRUE(brixtest::samePose(at.pose, published[5 + k])) << "press, then release";
    }
    EXPECT_NE(published[5].pos.x, published[6].pos.x);
}

// A kit at 60 Hz whose reader stalls: the held frames arrive together, and the sample clock
// spreads their stamps back over the kit's periods as the burst comes in. The events of the
// burst's frames end with the stamps of their frames' pose samples.
TEST_F(InputEvents, EventsOfABurstEndWithTheirFramesRevisedStamps) {
    int32_t x = 0;
    for (int32_t f = 0; f < 180; ++f) send(Input{}, {}, x++);  // 3 s: the clock locks
    BrixSampleClock clock;
    GetSampleClock(&clock);
    ASSERT_NE(clock.locked, 0);
    uint64_t cursor = GetInputEventCursor(kLeft);
    // The reader stalls for six periods; then the six held frames and the next come together.
    brixtest::fakeMonotonicAdvance(6 * kPeriod);
    // An eager reader reads after every member, before the next one revises its stamp.
    uint64_t eagerCursor = cursor;
    std::vector<BrixInputEvent> eager;
    std::vector<TrackedDevicePose> published;
    for (int32_t f = 0; f < 7; ++f) {
        brixtest::sendPlain(framePair(Input{static_cast<uint8_t>(f % 2 == 0 ? 1 : 0)}, {}, x++));
        published.push_back(brixtest::publishedControllerPose(Side::Left));
        const std::vector<BrixInputEvent> now = readAll(kLeft, &eagerCursor);
        eager.insert(eager.end(), now.begin(), now.end());
        brixtest::fakeMonotonicAdvance(20 * 1000);  // 20 us apart
    }
    const std::vector<BrixInputEvent> got = readAll(kLeft, &cursor);
    ASSERT_EQ(got.size(), 7u);  // press, release, ... press
    ASSERT_EQ(eager.size(), 7u);
    int32_t revised = 0;
    for (size_t k = 0; k < got.size(); ++k) revised += eager[k].stampNanos != got[k].stampNanos;
    EXPECT_GT(revised, 0) << "the queued events followed the burst's revisions";
    EXPECT_EQ(eager.back().stampNanos, got.back().stampNanos) << "the newest is not revised yet";
    int64_t spread = 0;
    for (size_t k = 0; k < got.size(); ++k) {
        BrixTimedPose at;
        EXPECT_EQ(GetPoseAtTime(kLeft, got[k].stampNanos, &at), BRIX_POSE_VALID) << k;
        EXPECT_EQ(at.sampleTimeNanos, got[k].stampNanos) << "the stamp of a pose sample";
        EXPECT_TRUE(brixtest::samePose(at.pose, published[k])) << k;
        if (k > 0) spread = got[k].stampNanos - got[0].stampNanos;
    }
    EXPECT_GT(spread, 4 * kPeriod) << "the burst's stamps were revised, not the arrivals";
}

// ---- Readers on other threads ----

// The bits of frame f of the threaded test: a fixed scramble, so that every bit changes often.
int32_t threadedBits(uint32_t f) {
    return static_cast<int32_t>((f * 2654435761u >> 7) & 0x1FFFF);
}

Input inputOfBits(int32_t bits) {
    Input in;
    in.buttons = static_cast<uint8_t>(bits & 0xFF);
    in.touches = static_cast<uint8_t>((bits >> 8) & 0xFF);
    in.padX = (bits >> BRIX_INPUT_BIT_TOUCHPAD_TOUCHED & 1) != 0 ? 100 : 0;
    return in;
}

TEST_F(InputEvents, ReadersOnOtherThreadsSeeEveryEventOnceOrCountItLost) {
    constexpr uint32_t kFrames = 20000;
    // The events the frames make, in order, and the frame of each.
    struct Want {
        int32_t bit, value, state;
        uint32_t frame;
    };
    std::vector<Want> want;
    int32_t previous = 0;
    for (uint32_t f = 0; f < kFrames; ++f) {
        const int32_t bits = threadedBits(f);
        int32_t state = previous;
        for (int32_t bit = 0; bit < BRIX_INPUT_BIT_COUNT; ++bit) {
            if (((bits ^ previous) >> bit & 1) == 0) continue;
            state ^= 1 << bit;
            want.push_back({bit, bits >> bit & 1, state, f});
        }
        previous = bits;
    }
    SeamStamps seam{20000 * kMs, 0};
    sampleClockSetStampSource(&seamStamp, &seam);
    std::atomic<bool> done{false};
    struct Reader {
        int32_t capacity;
        uint32_t pauseEvery;  // a slow reader stops reading for a while now and then
        uint64_t seen = 0, dropped = 0, cursor = 0;
        int32_t faults = 0;
    };
    Reader readers[3] = {{64, 0}, {5, 0}, {16, 3}};
    auto readerBody = [&](Reader& me) {
        std::vector<BrixInputEvent> events(static_cast<size_t>(me.capacity));
        uint32_t reads = 0;
        for (;;) {
            const bool last = done.load(std::memory_order_acquire);
            BrixInputRead r;
            const uint64_t before = me.cursor;
            const int32_t n = ReadInputEvents(kLeft, &me.cursor, events.data(), me.capacity, &r);
            // Lost events lie before the first one copied or, when the writer lapped the read,
            // between two of them: the numbers rise, and the count covers the gaps.
            uint64_t next = before;
            for (int32_t k = 0; k < n; ++k) {
                const BrixInputEvent& e = events[static_cast<size_t>(k)];
                const Want& w = want[e.index];
                const bool right = e.index >= next && e.bit == w.bit && e.value == w.value &&
                                   e.state == w.state &&
                                   e.stampNanos == seam.base + static_cast<int64_t>(w.frame) * kMs;
                if (!right) ++me.faults;
                next = e.index + 1;
            }
            if (me.cursor != before + r.dropped + static_cast<uint64_t>(n)) ++me.faults;
            if (n > 0 && me.cursor != next) ++me.faults;
            me.seen += static_cast<uint64_t>(n);
            me.dropped += r.dropped;
            if (last && r.pending == 0) return;
            if (me.pauseEvery != 0 && ++reads % me.pauseEvery == 0) {
                // Stands aside while about a queue's worth of events is written.
                const uint64_t until = GetInputEventCursor(kLeft) + 2 * kKept;
                while (!done.load(std::memory_order_acquire) &&
                       GetInputEventCursor(kLeft) < until) {
                    std::this_thread::yield();
                }
            }
        }
    };
    std::vector<std::thread> threads;
    for (Reader& r : readers) threads.emplace_back(readerBody, std::ref(r));
    for (uint32_t f = 0; f < kFrames; ++f) {
        brixtest::fakeMonotonicAdvance(kPeriod);
        brixtest::sendPlain(framePair(inputOfBits(threadedBits(f))));
    }
    done.store(true, std::memory_order_release);
    for (std::thread& t : threads) t.join();
    for (const Reader& r : readers) {
        EXPECT_EQ(r.faults, 0) << "capacity " << r.capacity;
        EXPECT_EQ(r.seen + r.dropped, want.size()) << "capacity " << r.capacity;
        EXPECT_EQ(r.cursor, want.size());
    }
    EXPECT_GT(readers[2].dropped, 0u) << "the slow reader was lapped";
}

}  // namespace
