// The thread helper: a body that sleeps far longer than any test runs, so that a stop which did
// not wake it at once would leave the body asleep past every bounded poll (and the case's
// timeout); one body per BrixThread; a join that leaves the thread ready to start again.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "platform/thread.h"
#include "support/process_threads.h"

namespace {

using brixtest::pollUntil;

constexpr int64_t kAnHour = INT64_C(3600) * 1000000;

std::atomic<int32_t> runFlag{0};
BrixThread thread(&runFlag);
std::atomic<int> bodiesStarted{0};
std::atomic<int> bodiesReturned{0};
std::atomic<int> sleepsBegun{0};

void* sleepyBody(void*) {
    bodiesStarted.fetch_add(1);
    while (brixThreadKeepRunning(&thread)) {
        sleepsBegun.fetch_add(1);
        brixThreadSleep(&thread, kAnHour);
    }
    bodiesReturned.fetch_add(1);
    return nullptr;
}

TEST(PlatformThread, StopWakesASleepingBodyAtOnce) {
    ASSERT_TRUE(brixThreadStart(&thread, sleepyBody, nullptr));
    ASSERT_TRUE(pollUntil([] { return sleepsBegun.load() == 1; }));
    brixThreadStop(&thread);
    EXPECT_EQ(runFlag.load(), 0);
    EXPECT_TRUE(pollUntil([] { return bodiesReturned.load() == 1; }));
    EXPECT_EQ(sleepsBegun.load(), 1);
    brixThreadJoin(&thread);
}

TEST(PlatformThread, StartWhileRunningKeepsOneBody) {
    ASSERT_TRUE(brixThreadStart(&thread, sleepyBody, nullptr));
    ASSERT_TRUE(pollUntil([] { return sleepsBegun.load() == 1; }));
    EXPECT_TRUE(brixThreadStart(&thread, sleepyBody, nullptr));
    EXPECT_TRUE(brixThreadStart(&thread, sleepyBody, nullptr));
    EXPECT_EQ(bodiesStarted.load(), 1);
    EXPECT_EQ(runFlag.load(), 1);
    brixThreadJoin(&thread);
    EXPECT_EQ(bodiesReturned.load(), 1);
}

TEST(PlatformThread, JoinWaitsForTheBodyAndTheThreadStartsAgain) {
    for (int run = 1; run <= 3; ++run) {
        ASSERT_TRUE(brixThreadStart(&thread, sleepyBody, nullptr));
        ASSERT_TRUE(pollUntil([&] { return sleepsBegun.load() == run; }));
        brixThreadJoin(&thread);
        EXPECT_EQ(bodiesReturned.load(), run);
    }
    EXPECT_EQ(bodiesStarted.load(), 3);
}

// The deadline of a sleep, as pthread_cond_timedwait takes it: a nanosecond field of 1 s or
// more makes the wait fail at once (EINVAL), and the sleep would turn into a spin.
TEST(PlatformThread, DeadlineCarriesNanosecondsIntoSeconds) {
    struct Case {
        timespec now;
        int64_t micros;
        timespec until;
    };
    const Case cases[] = {
        {{5, 0}, 0, {5, 0}},
        {{5, 999999999}, 0, {5, 999999999}},
        {{5, 100}, 3000, {5, 3000100}},
        {{5, 999000000}, 3000, {6, 2000000}},
        {{5, 999999999}, 1, {6, 999}},
        {{5, 500000000}, 2500000, {8, 0}},
        {{5, 0}, kAnHour, {3605, 0}},
    };
    for (const Case& c : cases) {
        const timespec until = brixThreadDeadline(c.now, c.micros);
        EXPECT_EQ(until.tv_sec, c.until.tv_sec) << c.now.tv_nsec << " + " << c.micros << " us";
        EXPECT_EQ(until.tv_nsec, c.until.tv_nsec) << c.now.tv_nsec << " + " << c.micros << " us";
    }
}

// A sleep that nothing stops ends by itself: its wait on the monotonic clock times out.
std::atomic<int32_t> sleeperFlag{0};
BrixThread sleeper(&sleeperFlag);
std::atomic<int> shortSleepsDone{0};

void* shortSleepsBody(void*) {
    for (int64_t micros : {0, 1, 500, 2000}) {
        brixThreadSleep(&sleeper, micros);
        shortSleepsDone.fetch_add(1);
    }
    while (brixThreadKeepRunning(&sleeper)) brixThreadSleep(&sleeper, kAnHour);
    return nullptr;
}

TEST(PlatformThread, ASleepNothingStopsEndsByItself) {
    ASSERT_TRUE(brixThreadStart(&sleeper, shortSleepsBody, nullptr));
    EXPECT_TRUE(pollUntil([] { return shortSleepsDone.load() == 4; }));
    brixThreadJoin(&sleeper);
}

}  // namespace
