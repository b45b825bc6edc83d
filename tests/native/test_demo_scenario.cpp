// The demo's session as the demo host plays it, through the real intake under the fake clock
// (each pair at its timestamp) and a fake JNI host for the home callback. What the demo's
// summary and picture promise is checked here: every foreign pair dropped for the reason the
// summary names, one hold with the throw's velocity, one home callback, the battery levels and
// the loss of tracking where the script puts them.
#include <gtest/gtest.h>
#include <jni.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "brix/BrixCore.h"
#include "decode/controls.h"
#include "jni/bridge.h"
#include "sim/demo_scenario.h"
#include "support/fake_clock.h"
#include "support/fake_jni.h"
#include "decode/hold.h"
#include "intake/intake.h"
#include "store/store.h"

extern "C" {
JNIEXPORT void JNICALL Java_com_ostrel_bean_JNICore_setHmdType(JNIEnv*, jobject, jint);
}

namespace {

constexpr double kNever = 1e9;

struct Record {
    DemoRecordKind kind;
    int64_t timestamp;
    uint8_t a5[REPORT_SIZE];
    uint8_t a6[REPORT_SIZE];
};

std::vector<Record> session(const KitSimScenario& settings) {
    std::vector<Record> records(DEMO_RECORDS);
    for (int32_t i = 0; i < DEMO_RECORDS; ++i) {
        Record& r = records[i];
        EXPECT_EQ(demoScenarioRecord(&settings, i, &r.kind, &r.timestamp, r.a5, r.a6), 0)
            << "record " << i << " has fields the reports cannot hold";
    }
    return records;
}

TEST(DemoScenario, RecordsComeInTimeOrderAndRepeatExactly) {
    const KitSimScenario settings = kitSimScenarioDefaults();
    ASSERT_TRUE(demoScenarioValid(&settings));
    const std::vector<Record> first = session(settings);
    int counts[3] = {0, 0, 0};
    for (size_t i = 0; i < first.size(); ++i) {
        ++counts[first[i].kind];
        if (i > 0) {
            EXPECT_GT(first[i].timestamp, first[i - 1].timestamp) << "record " << i;
        }
    }
    EXPECT_EQ(counts[DEMO_RECORD_KIT], DEMO_KIT_FRAMES);
    EXPECT_EQ(counts[DEMO_RECORD_FOREIGN_KEY], DEMO_FOREIGN_KEY_RECORDS);
    EXPECT_EQ(counts[DEMO_RECORD_FOREIGN_CHANNEL], DEMO_FOREIGN_CHANNEL_RECORDS);

    const std::vector<Record> again = session(settings);
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(std::memcmp(&first[i], &again[i], sizeof(Record)), 0) << "record " << i;
    }

    Record r;
    EXPECT_EQ(demoScenarioRecord(&settings, DEMO_RECORDS, &r.kind, &r.timestamp, r.a5, r.a6), -1);
    KitSimScenario jittery = settings;
    jittery.jitterMicros = 4200;  // a kit frame could pass its foreign neighbour
    EXPECT_FALSE(demoScenarioValid(&jittery));
}

// One pair as the host handed it in, and what the library held right after.
struct Seen {
    DemoRecordKind kind;
    double t;  // seconds from the first record
    bool decoded;
    IntakeDiagnostics after;
    BrixVector3 head;
    TrackedDevicePose left;
    TrackedDevicePose right;
    int32_t rightButtons;
    int32_t battery[4];
    bool leftHold;
    bool rightHold;
    int32_t leftButtons;
    std::vector<BrixInputEvent> leftEvents;  // the input events the record made
};

struct Callback {
    int32_t value;
    double t;
};

// Plays the session as the host does: headset type first, the channel key once the pairs
// reach keyAtSeconds, every pair at its timestamp on the fake clock.
class DemoSession : public ::testing::Test {
  protected:
    void SetUp() override {
        const KitSimScenario settings = kitSimScenarioDefaults();
        records = session(settings);
        firstMicros = records.front().timestamp;
        brixtest::fakeClockInstall(firstMicros / 1000000, firstMicros % 1000000);
        brixtest::fakeJniReset();
        Java_com_ostrel_bean_JNICore_initSo(brixtest::fakeJniEnv(), nullptr);
        brixtest::fakeJniReturnToJava();
        brixtest::fakeJni().onCallback = [this](int32_t value) {
            const struct timeval now = brixtest::fakeClockNow();
            const int64_t micros = static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
            callbacks.push_back({value, (micros - firstMicros) / 1e6});
        };
        Java_com_ostrel_bean_JNICore_setHmdType(nullptr, nullptr, DEMO_HMD_TYPE);
    }

    void TearDown() override {
        EXPECT_TRUE(brixtest::fakeJni().violations.empty());
        brixtest::fakeClockUninstall();
    }

    void play(double keyAtSeconds) {
        bool keySet = false;
        for (const Record& r : records) {
            const double t = (r.timestamp - firstMicros) / 1e6;
            if (!keySet && t >= keyAtSeconds) {
                setChannelKeyValue(DEMO_CHANNEL_KEY);
                keySet = true;
            }
            brixtest::fakeClockSet(r.timestamp / 1000000, r.timestamp % 1000000);
            const IntakeDiagnostics before = GetIntakeDiagnostics();
            SendReportPair(r.a5, REPORT_SIZE, r.a6, REPORT_SIZE);
            Seen s{};
            s.kind = r.kind;
            s.t = t;
            s.after = GetIntakeDiagnostics();
            s.decoded = s.after.decodedDerived + s.after.decodedMeasured >
                        before.decodedDerived + before.decodedMeasured;
            s.head = getRawPoseByDeviceType(0).pos;
            storeLock();
            s.left = publishedControllerPose_locked(Side::Left);
            s.right = publishedControllerPose_locked(Side::Right);
            storeUnlock();
            s.rightButtons = getRawControllerStatesByDeviceType(2).buttons;
            s.leftButtons = getRawControllerStatesByDeviceType(1).buttons;
            BrixInputEvent events[BRIX_INPUT_BIT_COUNT];
            const int32_t n = ReadInputEvents(DEVICE_TYPE_LEFT_CONTROLLER, &leftCursor, events,
                                              BRIX_INPUT_BIT_COUNT, nullptr);
            s.leftEvents.assign(events, events + n);
            for (int d = 0; d < 4; ++d) s.battery[d] = getRawElectricityByDeviceType(d);
            s.leftHold = holdIsActive(Side::Left);
            s.rightHold = holdIsActive(Side::Right);
            seen.push_back(s);
        }
    }

    // The first decoded kit frame at or after t.
    const Seen& kitFrameAt(double t) const {
        for (const Seen& s : seen) {
            if (s.kind == DEMO_RECORD_KIT && s.t >= t - 1e-3) return s;
        }
        return seen.back();
    }

    std::vector<Record> records;
    int64_t firstMicros = 0;
    std::vector<Seen> seen;
    std::vector<Callback> callbacks;
    uint64_t leftCursor = 0;
};

// ---- The foreign pairs, by when the host sets the channel key ----

struct KeyCase {
    const char* name;
    double keyAtSeconds;
    uint64_t decoded;
    uint64_t droppedVariant;  // the other key's pairs while no channel key is set
    uint64_t droppedChannel;
    bool headStaysOnTheUser;
};

void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << c.name;
}

class DemoSessionIntake : public DemoSession, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DemoSessionIntake, CountersNameEveryForeignPair) {
    const KeyCase& c = GetParam();
    play(c.keyAtSeconds);
    const IntakeDiagnostics d = seen.back().after;
    EXPECT_EQ(d.received, static_cast<uint64_t>(DEMO_RECORDS));
    EXPECT_EQ(d.decodedDerived, c.decoded);
    EXPECT_EQ(d.decodedMeasured, 0u);
    EXPECT_EQ(d.droppedVariant, c.droppedVariant);
    EXPECT_EQ(d.droppedChannel, c.droppedChannel);
    EXPECT_EQ(d.droppedMarker + d.droppedArray + d.deferred, 0u);
    for (const Seen& s : seen) {
        if (s.kind == DEMO_RECORD_KIT) {
            EXPECT_TRUE(s.decoded) << "kit pair at " << s.t << " s";
        } else if (s.kind == DEMO_RECORD_FOREIGN_KEY) {
            EXPECT_FALSE(s.decoded) << "pair of the other key at " << s.t << " s";
        }
    }
    // The neighbour stands 2 m away: one of its pairs getting through moves the head there.
    double largestStep = 0;
    for (size_t i = 1; i < seen.size(); ++i) {
        const double dx = seen[i].head.x - seen[i - 1].head.x;
        const double dz = seen[i].head.z - seen[i - 1].head.z;
        largestStep = std::fmax(largestStep, std::sqrt(dx * dx + dz * dz));
    }
    if (c.headStaysOnTheUser) {
        EXPECT_LT(largestStep, 0.05);
    } else {
        EXPECT_GT(largestStep, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    KeyTiming, DemoSessionIntake,
    ::testing::Values(KeyCase{"SetAtPairingAsTheHostDoes", DEMO_CHANNEL_KEY_SECONDS,
                              DEMO_KIT_FRAMES, DEMO_FOREIGN_KEY_RECORDS,
                              DEMO_FOREIGN_CHANNEL_RECORDS, true},
                      KeyCase{"SetFromTheFirstPairAsTheReplayDoes", 0.0, DEMO_KIT_FRAMES, 0,
                              DEMO_FOREIGN_KEY_RECORDS + DEMO_FOREIGN_CHANNEL_RECORDS, true},
                      KeyCase{"NeverSet", kNever, DEMO_KIT_FRAMES + DEMO_FOREIGN_CHANNEL_RECORDS,
                              DEMO_FOREIGN_KEY_RECORDS, 0, false}),
    [](const ::testing::TestParamInfo<KeyCase>& c) { return std::string(c.param.name); });

// ---- The gestures and the script's other moments ----

TEST_F(DemoSession, TheThrowStartsOneHoldWithTheReleaseVelocity) {
    play(DEMO_CHANNEL_KEY_SECONDS);
    int starts = 0;
    bool before = false;
    for (const Seen& s : seen) {
        if (s.leftHold && !before) ++starts;
        before = s.leftHold;
        EXPECT_FALSE(s.rightHold) << "at " << s.t << " s";
    }
    EXPECT_EQ(starts, 1);

    const Seen& release = kitFrameAt(DEMO_GRIP_RELEASE_SECONDS);
    const Seen& previous = *(&release - 1);
    EXPECT_TRUE(release.leftHold);
    EXPECT_FALSE(previous.leftHold);
    // Outside a hold derived mode publishes no velocity; the release captures the last step.
    EXPECT_EQ(previous.left.vecVelocity.x, 0.0f);
    const BrixVector3 v = release.left.vecVelocity;
    const double speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    EXPECT_GT(speed, 5.0);
    EXPECT_LT(speed, 10.0);
    EXPECT_LT(v.x, -5.0f) << "thrown forward, toward -x after the turn";
}

TEST_F(DemoSession, TheHomePressCallsBackOnceWithTheHomeValue) {
    play(DEMO_CHANNEL_KEY_SECONDS);
    double pressedAt = -1;
    int presses = 0;
    for (size_t i = 1; i < seen.size(); ++i) {
        if (seen[i].rightButtons == kHomeValue && seen[i - 1].rightButtons != kHomeValue) {
            ++presses;
            pressedAt = seen[i].t;
        }
    }
    ASSERT_EQ(presses, 1);
    EXPECT_NEAR(pressedAt, DEMO_HOME_PRESS_SECONDS, 0.001);
    // The timer arms on the microseconds of the time since the first frame: a press that the
    // live run's scheduling may shift by tens of milliseconds must stay well clear of 0.5 s.
    const double sinceFirst = std::fmod(pressedAt - seen.front().t, 1.0);
    EXPECT_GT(sinceFirst, 0.55);
    EXPECT_LT(sinceFirst, 0.95);
    ASSERT_EQ(callbacks.size(), 1u);
    EXPECT_EQ(callbacks[0].value, 8) << "the button is still held when the callback comes";
    EXPECT_GT(callbacks[0].t - pressedAt, 0.5);
    EXPECT_LT(callbacks[0].t - pressedAt, 0.52);
}

// The click burst: every click is an event pair inside the burst's 200 ms, while a render loop
// that polls only before and after it (its hitch) sees the trigger up both times.
TEST_F(DemoSession, TheClickBurstIsEveryClickOfTheEventsAndNoneOfAPollAcrossTheHitch) {
    play(DEMO_CHANNEL_KEY_SECONDS);
    int32_t presses = 0;
    int32_t releases = 0;
    for (const Seen& s : seen) {
        for (const BrixInputEvent& e : s.leftEvents) {
            if (e.bit != BRIX_INPUT_BIT_TOUCHPAD_PRESS) continue;
            EXPECT_GE(s.t, DEMO_CLICKS_SECONDS - 0.001);
            EXPECT_LT(s.t, DEMO_CLICKS_SECONDS + DEMO_HITCH_SECONDS);
            (e.value != 0 ? presses : releases) += 1;
        }
    }
    EXPECT_EQ(presses, DEMO_CLICKS);
    EXPECT_EQ(releases, DEMO_CLICKS);
    EXPECT_EQ(kitFrameAt(DEMO_CLICKS_SECONDS - 0.05).leftButtons & 1, 0);
    EXPECT_EQ(kitFrameAt(DEMO_CLICKS_SECONDS + DEMO_HITCH_SECONDS + 0.01).leftButtons & 1, 0);
}

TEST_F(DemoSession, BatteryLevelsAndTrackingFollowTheScript) {
    play(DEMO_CHANNEL_KEY_SECONDS);
    for (const Seen& s : seen) {
        if (s.kind != DEMO_RECORD_KIT) continue;
        // The frame's state is the script's at its nominal time, the timestamp carries jitter.
        const double t = std::round(s.t * DEMO_RATE_HZ) / DEMO_RATE_HZ;
        EXPECT_EQ(s.battery[0], 3);
        EXPECT_EQ(s.battery[1], t < 3.0 ? 3 : 2) << "at " << t << " s";
        EXPECT_EQ(s.battery[2], t < 9.0 ? 2 : 1) << "at " << t << " s";
        EXPECT_EQ(s.battery[3], 3);
        const bool lost = t >= 6.4 && t < 6.8;
        EXPECT_EQ(s.right.status & 3, lost ? 0 : 3) << "at " << s.t << " s";
        EXPECT_EQ(s.left.status & 3, 3) << "at " << s.t << " s";
    }
}

}  // namespace
