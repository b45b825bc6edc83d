// Starting and stopping the prediction thread: exactly one thread while the kit is reported
// connected, none otherwise, and nothing left behind over many cycles. Threads are counted in
// /proc/self/task; a real thread is given time only through bounded polls.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "brix/BrixCore.h"
#include "support/jni_entries.h"
#include "support/process_threads.h"
#include "store/store.h"

namespace {

using brixtest::pollUntil;
using brixtest::processThreadCount;

void setConectedStatus(int32_t value) {
    brixtest::setConnectedStatus(value);
}

float predictedLeftX() {
    return getRawPoseByDeviceType(DEVICE_TYPE_LEFT_CONTROLLER).pos.x;
}

class PredictionThread : public ::testing::Test {
  protected:
    void SetUp() override {
        baseline = brixtest::processThreadBaseline();
        ASSERT_GT(baseline, 0);
        // A tracked left pose that never changes: a running thread takes it over once and then
        // moves the predicted position on every 3 ms, so progress shows that a thread runs.
        TrackedDevicePose pose{};
        pose.pos = {0.1f, 0.0f, 0.0f};
        pose.status = 3;
        pose.bDeviceIsConnected = true;
        setLeftControllerTrackedDevicePose(pose);
    }

    void TearDown() override {
        endUpdateDataThread();
        EXPECT_TRUE(pollUntil([&] { return processThreadCount() == baseline; }));
    }

    bool predictionThreads(int expected) {
        return pollUntil([&] { return processThreadCount() == baseline + expected; });
    }

    // The predicted position moves on twice from its value now.
    static bool predictionAdvances() {
        const float start = predictedLeftX();
        float seen = start;
        int moves = 0;
        return pollUntil([&] {
            const float now = predictedLeftX();
            if (now != seen) {
                seen = now;
                ++moves;
            }
            return moves >= 2;
        });
    }

    int baseline = 0;
};

TEST_F(PredictionThread, SecondStartLeavesOneThreadRunning) {
    setConectedStatus(1);
    setConectedStatus(1);
    startUpdateDataThread();
    EXPECT_TRUE(predictionAdvances());
    EXPECT_TRUE(predictionThreads(1));
    setConectedStatus(0);
    EXPECT_TRUE(predictionThreads(0));
}

struct StopValue {
    const char* name;
    int32_t value;
};

void PrintTo(const StopValue& c, std::ostream* os) {
    *os << c.name;
}

class StopValues : public PredictionThread, public ::testing::WithParamInterface<StopValue> {};

TEST_P(StopValues, AnyValueButOneStopsTheThread) {
    setConectedStatus(1);
    ASSERT_TRUE(predictionAdvances());
    setConectedStatus(GetParam().value);
    EXPECT_TRUE(predictionThreads(0));
    EXPECT_EQ(getConnectedFlag(), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Values, StopValues,
                         ::testing::Values(StopValue{"Zero", 0}, StopValue{"Two", 2},
                                           StopValue{"MinusOne", -1}),
                         [](const ::testing::TestParamInfo<StopValue>& paramInfo) {
                             return paramInfo.param.name;
                         });

// The native callers' connect call is the host call's rule, not a second one: 1 starts the
// thread, any other value stops it and is stored as the connected flag.
TEST_F(PredictionThread, NativeConnectCallStartsAndStopsLikeTheHostCall) {
    SetConnectedStatus(1);
    EXPECT_TRUE(predictionAdvances());
    EXPECT_TRUE(predictionThreads(1));
    EXPECT_EQ(getConnectedFlag(), 1);
    for (int32_t status : {2, 0}) {
        SetConnectedStatus(status);
        EXPECT_TRUE(predictionThreads(0)) << "status " << status;
        EXPECT_EQ(getConnectedFlag(), status);
    }
}

TEST_F(PredictionThread, StopFollowedAtOnceByStartLeavesExactlyOne) {
    setConectedStatus(1);
    ASSERT_TRUE(predictionAdvances());
    for (int i = 0; i < 500; ++i) {
        setConectedStatus(0);
        setConectedStatus(1);
    }
    // Never none: the position still moves. Never two: the count settles at one.
    EXPECT_TRUE(predictionAdvances());
    EXPECT_TRUE(predictionThreads(1));
    EXPECT_TRUE(predictionAdvances());
    EXPECT_EQ(processThreadCount(), baseline + 1);
}

TEST_F(PredictionThread, StopAndStartNeverWaitForTheThread) {
    setConectedStatus(1);
    ASSERT_TRUE(predictionAdvances());
    // With the store lock held here the thread blocks in its side step. A stop or a start that
    // waited for it would never return.
    storeLock();
    endUpdateDataThread();
    startUpdateDataThread();
    endUpdateDataThread();
    storeUnlock();
    EXPECT_TRUE(predictionThreads(0));
}

TEST_F(PredictionThread, ConcurrentStartStopStormsNeverRunTwoThreads) {
    constexpr int kStormThreads = 4;
    std::atomic<bool> stormDone{false};
    std::vector<std::thread> storm;
    for (int t = 0; t < kStormThreads; ++t) {
        storm.emplace_back([t] {
            std::mt19937 random(1234u + static_cast<unsigned>(t));
            for (int i = 0; i < 400; ++i) {
                switch (random() % 4) {
                    case 0:
                        setConectedStatus(1);
                        break;
                    case 1:
                        setConectedStatus(0);
                        break;
                    case 2:
                        setConectedStatus(2);
                        break;
                    default:
                        startUpdateDataThread();
                        startUpdateDataThread();
                        break;
                }
            }
        });
    }
    int most = 0;
    std::thread sampler([&] {
        while (!stormDone.load()) most = std::max(most, processThreadCount());
    });
    for (std::thread& thread : storm) thread.join();
    stormDone.store(true);
    sampler.join();
    // The storm threads, the sampler and at most one prediction thread.
    EXPECT_LE(most, baseline + kStormThreads + 1 + 1);

    setConectedStatus(1);
    EXPECT_TRUE(predictionAdvances());
    EXPECT_TRUE(predictionThreads(1));
    setConectedStatus(0);
    EXPECT_TRUE(predictionThreads(0));
}

TEST_F(PredictionThread, ThousandsOfCyclesLeaveNoThreadBehind) {
    // Warm the thread stack cache first, so that only unreleased threads add mappings.
    startUpdateDataThread();
    endUpdateDataThread();
    startUpdateDataThread();
    endUpdateDataThread();
    ASSERT_TRUE(predictionThreads(0));
    const int mappings = brixtest::processMappingCount();
    // Each cycle waits for its thread to end, so that every start creates a new thread.
    int cycles = 0;
    while (cycles < 2000) {
        startUpdateDataThread();
        endUpdateDataThread();
        ++cycles;
        if (!predictionThreads(0)) break;
    }
    EXPECT_EQ(cycles, 2000);
    // An ended thread that is never joined keeps its stack mapped: 2,000 of them would add
    // thousands of mappings. The margin leaves room for a sanitizer runtime's own growth.
    EXPECT_LE(brixtest::processMappingCount(), mappings + 200);
}

TEST_F(PredictionThread, RestartCarriesThePredictionOn) {
    setConectedStatus(1);
    ASSERT_TRUE(predictionAdvances());
    setConectedStatus(0);
    ASSERT_TRUE(predictionThreads(0));
    const float stopped = predictedLeftX();
    // Nothing is reset: the unchanged published pose is not taken over again (which would move
    // the position back to 0.1072); the prediction moves on from where it stopped.
    setConectedStatus(1);
    ASSERT_TRUE(predictionAdvances());
    EXPECT_GT(predictedLeftX(), stopped);
}

}  // namespace
