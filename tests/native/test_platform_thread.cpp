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

}  // namespace
