// The live view's events between the tool and its pages: what a page that opens late gets, how
// far back a session is kept (minutes and records), a page that falls behind, a new session.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "view/live/live_hub.h"

namespace {

constexpr int64_t kMinute = 60 * 1000000;

// The kinds and data of the events a page gets from cursor on, as far as they go.
std::vector<std::string> drain(LiveHub& hub, uint64_t* cursor) {
    std::string text;
    while (true) {
        const size_t before = text.size();
        hub.next(cursor, &text, std::chrono::milliseconds(0), 1000);
        if (text.size() == before) break;
    }
    std::vector<std::string> events;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\n\n", at);
        events.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return events;
}

std::string record(int k) {
    return "event: record\ndata: {\"k\":" + std::to_string(k) + "}";
}

TEST(LiveHubTest, APageThatOpensLaterGetsTheSessionFromItsStart) {
    LiveHub hub;
    hub.addNotice("refused", "not a capture");
    hub.startSession("{\"id\":1}");
    for (int k = 0; k < 3; ++k) hub.addRecord("{\"k\":" + std::to_string(k) + "}", k * 16667);
    uint64_t cursor = 0;
    const std::vector<std::string> events = drain(hub, &cursor);
    // The notice before the session went with it.
    EXPECT_EQ(events, (std::vector<std::string>{"event: session\ndata: {\"id\":1}", record(0),
                                                record(1), record(2)}));
    hub.add("end", "{\"how\":\"ended\"}");
    EXPECT_EQ(drain(hub, &cursor),
              (std::vector<std::string>{"event: end\ndata: {\"how\":\"ended\"}"}));
}

// Records older than the kept minutes before the newest go, and the session's start stays for
// a page that opens later; a clock stepped back does not hold the old ones.
TEST(LiveHubTest, RecordsBeyondTheKeptMinutesGo) {
    LiveHub hub;
    hub.startSession("{\"id\":1}");
    const int64_t times[] = {0,
                             kMinute,
                             2 * kMinute,
                             kLiveKeepMinutes * kMinute,
                             kLiveKeepMinutes * kMinute + kMinute + 1,
                             kMinute};
    for (size_t k = 0; k < sizeof times / sizeof times[0]; ++k) {
        hub.addRecord("{\"k\":" + std::to_string(k) + "}", times[k]);
    }
    uint64_t cursor = 0;
    const std::vector<std::string> events = drain(hub, &cursor);
    // Records 0 and 1 are older than 5 minutes before record 4; record 5's step back is kept.
    EXPECT_EQ(events, (std::vector<std::string>{"event: session\ndata: {\"id\":1}", record(2),
                                                record(3), record(4), record(5)}));
    EXPECT_EQ(hub.keptRecords(), 4u);
}

TEST(LiveHubTest, NoMoreThanTheKeptRecordsAreHeld) {
    LiveHub hub;
    hub.startSession("{\"id\":1}");
    // All at one time: only the count bounds them.
    for (size_t k = 0; k < kLiveKeepRecords + 100; ++k) hub.addRecord("{}", 0);
    EXPECT_EQ(hub.keptRecords(), kLiveKeepRecords);
    EXPECT_EQ(hub.keptEvents(), kLiveKeepRecords);
}

// A tool told to keep less: its seconds and its count, 75 records a second of them.
TEST(LiveHubTest, KeepsTheSecondsItIsGiven) {
    LiveHub hub(2);
    hub.startSession("{\"id\":1}");
    for (int k = 0; k <= 6; ++k) hub.addRecord("{\"k\":" + std::to_string(k) + "}", k * 500000);
    // Records at 0 to 3 s: those before 1 s go.
    EXPECT_EQ(hub.keptRecords(), 5u);
    for (int k = 0; k < 400; ++k) hub.addRecord("{}", 3000000);
    EXPECT_EQ(hub.keptRecords(), 2 * kLiveKeepRecordsPerSecond);
}

// A page whose cursor is behind what is kept starts the session again from the oldest kept;
// one that keeps up is never sent the start twice.
TEST(LiveHubTest, APageThatFallsBehindStartsTheSessionAgain) {
    LiveHub hub;
    hub.startSession("{\"id\":1}");
    hub.addRecord("{\"k\":0}", 0);
    uint64_t keepingUp = 0;
    uint64_t behind = 0;
    ASSERT_EQ(drain(hub, &keepingUp).size(), 2u);
    ASSERT_EQ(drain(hub, &behind).size(), 2u);
    // Two records more than are kept: the page behind misses record 1.
    for (size_t k = 1; k <= kLiveKeepRecords + 1; ++k) {
        hub.addRecord("{\"k\":" + std::to_string(k) + "}", 0);
        if (k % 1000 == 0) drain(hub, &keepingUp);
    }
    const std::vector<std::string> late = drain(hub, &behind);
    ASSERT_EQ(late.size(), kLiveKeepRecords + 1);
    EXPECT_EQ(late[0], "event: session\ndata: {\"id\":1}");
    EXPECT_EQ(late[1], record(2));
    const std::vector<std::string> rest = drain(hub, &keepingUp);
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back(), record(static_cast<int>(kLiveKeepRecords) + 1));
    for (const std::string& e : rest) EXPECT_EQ(e.find("event: session"), std::string::npos);
}

TEST(LiveHubTest, ANewSessionLetsTheLastOneGo) {
    LiveHub hub;
    hub.startSession("{\"id\":1}");
    hub.addRecord("{\"k\":0}", 0);
    hub.add("end", "{}");
    uint64_t following = 0;
    drain(hub, &following);
    hub.startSession("{\"id\":2}");
    hub.addRecord("{\"k\":1}", 0);
    const std::vector<std::string> expected = {"event: session\ndata: {\"id\":2}", record(1)};
    EXPECT_EQ(drain(hub, &following), expected);
    uint64_t opening = 0;
    EXPECT_EQ(drain(hub, &opening), expected);
}

TEST(LiveHubTest, StoppingEndsEveryWait) {
    LiveHub hub;
    hub.stop();
    uint64_t cursor = 0;
    std::string text;
    EXPECT_FALSE(hub.next(&cursor, &text, std::chrono::milliseconds(60000), 1));
}

// However many streams are refused, a page that opens gets the last few notices, numbered so
// that it can tell how many came before; a page that missed only notices goes on, and is not
// sent the session again.
TEST(LiveHubTest, NoticesAreTheLastFewNumbered) {
    LiveHub hub;
    hub.startSession("{\"id\":1}");
    hub.addRecord("{\"k\":0}", 0);
    uint64_t following = 0;
    drain(hub, &following);
    for (int k = 1; k <= 1000; ++k) hub.addNotice("refused", "stream " + std::to_string(k));
    hub.addRecord("{\"k\":1}", 1);
    EXPECT_EQ(hub.notices(), 1000u);
    EXPECT_EQ(hub.keptEvents(), 2 + kLiveKeepNotices + 1);
    uint64_t opening = 0;
    const std::vector<std::string> events = drain(hub, &opening);
    ASSERT_EQ(events.size(), 2 + kLiveKeepNotices + 1);
    EXPECT_EQ(events[2], "event: notice\ndata: {\"how\":\"refused\",\"message\":\"stream " +
                             std::to_string(1001 - kLiveKeepNotices) +
                             "\",\"number\":" + std::to_string(1001 - kLiveKeepNotices) + "}");
    const std::vector<std::string> rest = drain(hub, &following);
    ASSERT_EQ(rest.size(), kLiveKeepNotices + 1);
    EXPECT_EQ(rest.back(), record(1));
}

}  // namespace
