// The live view's two ports, each turned by the test with the time it gives (no sleeps): the page
// server against many clients, idle and slow ones, and foreign requests; the capture port
// against idle, header-only, foreign, silent and replacing streams, with decoders that are pipes
// the test plays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "view/live/live_hub.h"
#include "view/live/live_intake.h"
#include "view/live/live_pages.h"

namespace {

// Connections the test has not ended are closed with it.
struct Sockets {
    std::vector<int> fds;
    ~Sockets() {
        for (const int fd : fds) close(fd);
    }
    int connect(int port) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
            << std::strerror(errno);
        fds.push_back(fd);
        return fd;
    }
};

void sendText(int fd, const std::string& text) {
    ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// What a client has been sent so far, and whether the other end closed. Waits at most `millis`
// for the first byte (a bound, not a pace: loopback bytes are there as soon as they are sent).
struct Received {
    std::string text;
    bool closed = false;
};
Received receive(int fd, int millis = 0) {
    Received r;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, r.text.empty() ? millis : 0) > 0) {
        char piece[65536];
        const ssize_t n = read(fd, piece, sizeof piece);  // a socket or a pipe
        if (n <= 0) {
            r.closed = true;
            break;
        }
        r.text.append(piece, static_cast<size_t>(n));
    }
    return r;
}

// One turn of a component at `now`, after a poll that does not wait.
template <typename Watch, typename Step>
void turn(Watch watch, Step step, int64_t now) {
    std::vector<pollfd> fds;
    watch(&fds);
    poll(fds.data(), fds.size(), 0);
    step(fds.data(), fds.size(), now);
}

// ---- the page server ----

class LivePagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pages.hub = &hub;
        pages.page = "<p>the page</p>";
        pages.hello = liveEventText("hello", "{}");
        std::string error;
        ASSERT_TRUE(livePagesListen(&pages, 0, &error)) << error;
    }
    void TearDown() override { livePagesClose(&pages); }
    void step(int64_t now) {
        turn([this](std::vector<pollfd>* fds) { livePagesWatch(pages, fds); },
             [this](const pollfd* ready, size_t count, int64_t t) {
                 livePagesStep(&pages, ready, count, t);
             },
             now);
    }
    // Turns until the client has an answer or the server closed it (a bounded number of turns).
    Received answer(int fd, int64_t now) {
        Received r;
        for (int k = 0; k < 200 && r.text.find("\r\n\r\n") == std::string::npos && !r.closed; ++k) {
            step(now);
            const Received more = receive(fd, 5);
            r.text += more.text;
            r.closed = more.closed;
        }
        return r;
    }
    std::string request(const std::string& path, const std::string& host = "") {
        return "GET " + path + " HTTP/1.1\r\nHost: " +
               (host.empty() ? "127.0.0.1:" + std::to_string(pages.port) : host) + "\r\n\r\n";
    }
    LiveHub hub;
    LivePages pages;
    Sockets clients;
};

// Pages following the events, idle connections and slow ones, all at once: the page is still
// served at once, every follower gets the events, and one page more than are served is told.
TEST_F(LivePagesTest, NoCrowdOfClientsHoldsThePageUp) {
    std::vector<int> followers;
    for (size_t k = 0; k < kLivePagesFollowing; ++k) {
        followers.push_back(clients.connect(pages.port));
        sendText(followers.back(), request("/events"));
        ASSERT_NE(answer(followers.back(), 0).text.find("200 OK"), std::string::npos) << k;
    }
    // The server takes them a few at a time, as its backlog holds them.
    for (int k = 0; k < 300; ++k) {
        clients.connect(pages.port);  // idle: nothing sent
        if (k % 16 == 0) step(0);
    }
    for (int k = 0; k < 40; ++k) {
        sendText(clients.connect(pages.port), "GET / HT");  // slow
        if (k % 16 == 0) step(0);
    }
    step(0);

    const int reader = clients.connect(pages.port);
    sendText(reader, request("/"));
    const Received page = answer(reader, 1);
    EXPECT_NE(page.text.find("HTTP/1.1 200 OK"), std::string::npos) << page.text;
    EXPECT_NE(page.text.find("<p>the page</p>"), std::string::npos);

    const int oneMore = clients.connect(pages.port);
    sendText(oneMore, request("/events"));
    EXPECT_NE(answer(oneMore, 1).text.find("503 Service Unavailable"), std::string::npos);

    hub.startSession("{\"id\":1}");
    hub.addRecord("{\"k\":0}", 0);
    step(2);
    for (const int f : followers) {
        const Received r = receive(f, 100);
        EXPECT_NE(r.text.find("event: record\ndata: {\"k\":0}"), std::string::npos);
        EXPECT_FALSE(r.closed);
    }
}

// A request must be whole within its time of the connection, however its bytes come.
TEST_F(LivePagesTest, ARequestThatDoesNotComeWholeInTimeIsClosed) {
    const struct {
        const char* what;
        std::vector<std::string> pieces;  // one a second from the connection
        bool answered;
    } cases[] = {
        {"nothing sent", {}, false},
        {"a byte a second", {"G", "E", "T", " "}, false},
        {"whole before the time", {"GET / HTTP/1.1\r\n", "Host: 127.0.0.1:PORT\r\n\r\n"}, true},
    };
    for (const auto& c : cases) {
        const int64_t opened = 100000;
        const int client = clients.connect(pages.port);
        step(opened);
        Received r;
        for (size_t k = 0; k < c.pieces.size(); ++k) {
            std::string piece = c.pieces[k];
            const size_t at = piece.find("PORT");
            if (at != std::string::npos) piece.replace(at, 4, std::to_string(pages.port));
            sendText(client, piece);
            step(opened + 1000 * static_cast<int64_t>(k + 1));
            r = receive(client, c.answered && k + 1 == c.pieces.size() ? 1000 : 0);
            if (!c.answered) {
                EXPECT_FALSE(r.closed) << c.what << ", second " << k + 1;
            }
        }
        if (!c.answered) {
            step(opened + kLiveRequestMillis - 1);
            EXPECT_FALSE(receive(client).closed) << c.what;
            step(opened + kLiveRequestMillis);
            r = receive(client, 1000);
            EXPECT_TRUE(r.closed) << c.what;
            EXPECT_EQ(r.text, "") << c.what;
        } else {
            EXPECT_NE(r.text.find("200 OK"), std::string::npos) << c.what;
        }
    }
}

TEST_F(LivePagesTest, RequestsAreAnsweredByWhatTheyAsk) {
    const std::string own = "127.0.0.1:" + std::to_string(pages.port);
    const struct {
        std::string request;
        const char* status;
    } cases[] = {
        {request("/"), "200 OK"},
        {"GET / HTTP/1.1\r\nhOsT:  localhost:" + std::to_string(pages.port) + " \r\n\r\n",
         "200 OK"},
        {request("/favicon.ico"), "204 No Content"},
        {request("/nothing"), "404 Not Found"},
        {"POST / HTTP/1.1\r\nHost: " + own + "\r\n\r\n", "405 Method Not Allowed"},
        // Another site's name pointed at 127.0.0.1, no name, two names.
        {request("/", "example.test:" + std::to_string(pages.port)), "403 Forbidden"},
        {"GET / HTTP/1.1\r\n\r\n", "403 Forbidden"},
        {"GET / HTTP/1.1\r\nHost: " + own + "\r\nHost: " + own + "\r\n\r\n", "403 Forbidden"},
        {"hello\r\n\r\n", "400 Bad Request"},
        {"GET / HTTP/1.1\r\nX: " + std::string(kLiveRequestBytes, 'x'),
         "431 Request Header Fields Too Large"},
    };
    for (const auto& c : cases) {
        const int client = clients.connect(pages.port);
        sendText(client, c.request);
        const Received r = answer(client, 0);
        EXPECT_EQ(r.text.rfind(std::string("HTTP/1.1 ") + c.status + "\r\n", 0), 0u)
            << c.request.substr(0, 60) << " got " << r.text.substr(0, 60);
    }
}

// ---- the capture port ----

// A decoder the test plays: it reads what the tool hands on and writes the decoder's lines.
struct FakeDecoder {
    std::string name;
    int input = -1;   // what the tool wrote to the decoder's standard input
    int output = -1;  // the decoder's standard output, written by the test
};

std::string captureHeader() {
    uint8_t bytes[CAPTURE_HEADER_SIZE];
    captureEncodeHeader(bytes, 1000000);
    return std::string(reinterpret_cast<char*>(bytes), sizeof bytes);
}
std::string captureRecord(uint64_t micros) {
    uint8_t fixed[CAPTURE_RECORD_HEADER_SIZE];
    captureEncodeRecordHeader(fixed, micros, 2, 2);
    return std::string(reinterpret_cast<char*>(fixed), sizeof fixed) + "abcd";
}

class LiveIntakeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        intake.hub = &hub;
        intake.start = [this](const std::string& name, int* to, int* from, pid_t* pid) {
            int in[2];
            int out[2];
            if (pipe2(in, O_NONBLOCK | O_CLOEXEC) != 0 || pipe2(out, O_NONBLOCK | O_CLOEXEC) != 0) {
                return false;
            }
            decoders.push_back({name, in[0], out[1]});
            *to = in[1];
            *from = out[0];
            *pid = -1;
            return true;
        };
        std::string error;
        ASSERT_TRUE(liveIntakeListen(&intake, 0, &error)) << error;
    }
    void TearDown() override {
        liveIntakeClose(&intake);
        for (const FakeDecoder& d : decoders) {
            close(d.input);
            if (d.output >= 0) close(d.output);
        }
    }
    void step(int64_t now) {
        // Two turns: a connection accepted in the first is read in the second.
        for (int k = 0; k < 2; ++k) {
            turn([this](std::vector<pollfd>* fds) { liveIntakeWatch(intake, fds); },
                 [this](const pollfd* ready, size_t count, int64_t t) {
                     liveIntakeStep(&intake, ready, count, t);
                 },
                 now);
        }
    }
    // The events a page would get now.
    std::string events() {
        std::string text;
        hub.next(&cursor, &text, std::chrono::milliseconds(0), 1000);
        return text;
    }
    // The decoder's last line, and its end.
    void endDecoder(FakeDecoder* d, const std::string& lines) {
        ASSERT_EQ(write(d->output, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
        close(d->output);
        d->output = -1;
    }
    LiveHub hub;
    LiveIntake intake;
    std::vector<FakeDecoder> decoders;
    Sockets apps;
    uint64_t cursor = 0;
};

// Streams that hold the port without a record: closed in their time, no decoder, no session.
TEST_F(LiveIntakeTest, AStreamWithoutARecordInTimeIsClosed) {
    const struct {
        const char* what;
        std::string sent;
        const char* notice;
    } cases[] = {
        {"nothing", "", "no complete record within 2.0 s: closed"},
        {"the header alone", captureHeader(), "no complete record within 2.0 s: closed"},
        {"a header and part of a record", captureHeader() + captureRecord(5).substr(0, 9),
         "no complete record within 2.0 s: closed"},
    };
    int64_t now = 0;
    for (const auto& c : cases) {
        now += 10000;
        const int app = apps.connect(intake.port);
        if (!c.sent.empty()) sendText(app, c.sent);
        step(now);
        step(now + kLiveFirstRecordMillis - 1);
        EXPECT_FALSE(receive(app).closed) << c.what;
        step(now + kLiveFirstRecordMillis);
        EXPECT_TRUE(receive(app, 1000).closed) << c.what;
        const std::string seen = events();
        EXPECT_NE(seen.find(c.notice), std::string::npos) << c.what << ": " << seen;
        EXPECT_EQ(seen.find("event: session"), std::string::npos) << c.what;
    }
    EXPECT_TRUE(decoders.empty());
}

// What is no capture is refused as soon as its header is in, before a decoder starts.
TEST_F(LiveIntakeTest, WhatIsNoCaptureIsRefusedWithoutADecoder) {
    for (int k = 0; k < 3; ++k) {
        const int app = apps.connect(intake.port);
        sendText(app, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        step(k);
        EXPECT_TRUE(receive(app, 1000).closed);
    }
    EXPECT_TRUE(decoders.empty());
    EXPECT_NE(events().find("not a capture: bad magic"), std::string::npos);
}

// The session starts with the first whole record, which goes to the decoder with the header.
TEST_F(LiveIntakeTest, TheFirstWholeRecordStartsTheDecoder) {
    const int app = apps.connect(intake.port);
    const std::string bytes = captureHeader() + captureRecord(1000000);
    sendText(app, bytes.substr(0, bytes.size() - 1));
    step(0);
    EXPECT_TRUE(decoders.empty());
    sendText(app, bytes.substr(bytes.size() - 1));
    step(1);
    ASSERT_EQ(decoders.size(), 1u);
    EXPECT_EQ(receive(decoders[0].input, 1000).text, bytes);
}

// A stream silent too long is closed; before that, a new stream replaces a silent one, and
// one that sends keeps the port against a newcomer.
TEST_F(LiveIntakeTest, SilenceClosesOrLetsANewStreamIn) {
    const int first = apps.connect(intake.port);
    sendText(first, captureHeader() + captureRecord(1000000));
    step(0);
    ASSERT_EQ(decoders.size(), 1u);

    const int pushy = apps.connect(intake.port);
    step(kLiveReplaceMillis - 1);
    EXPECT_TRUE(receive(pushy, 1000).closed);
    EXPECT_FALSE(receive(first).closed);
    EXPECT_NE(events().find("while one runs: closed"), std::string::npos);

    const int second = apps.connect(intake.port);
    step(kLiveReplaceMillis);
    EXPECT_TRUE(receive(first, 1000).closed);
    EXPECT_FALSE(receive(second).closed);
    EXPECT_NE(events().find("silent for 0.5 s, replaced by a new stream"), std::string::npos);
    // The first stream's decoder has its input ended; the second's starts once it is done.
    EXPECT_TRUE(receive(decoders[0].input, 1000).closed);
    sendText(second, captureHeader() + captureRecord(2000000));
    step(kLiveReplaceMillis + 1);
    EXPECT_EQ(decoders.size(), 1u);
    endDecoder(&decoders[0], "E {\"how\":\"ended\"}\n");
    step(kLiveReplaceMillis + 2);
    ASSERT_EQ(decoders.size(), 2u);
    EXPECT_EQ(receive(decoders[1].input, 1000).text.size(),
              captureHeader().size() + captureRecord(0).size());

    const int64_t last = kLiveReplaceMillis + 1;  // its last bytes
    step(last + kLiveSilenceMillis - 1);
    EXPECT_FALSE(receive(second).closed);
    step(last + kLiveSilenceMillis);
    EXPECT_TRUE(receive(second, 1000).closed);
    EXPECT_NE(events().find("silent for 5.0 s: closed"), std::string::npos);
}

// A stream that ends makes room at once: the app's reconnect is taken in the same turn, and its
// records reach its decoder once the last one is done, after that one's events.
TEST_F(LiveIntakeTest, AnImmediateReconnectIsTaken) {
    const int first = apps.connect(intake.port);
    sendText(first, captureHeader() + captureRecord(1000000));
    step(0);
    ASSERT_EQ(decoders.size(), 1u);
    close(first);
    const int again = apps.connect(intake.port);
    sendText(again, captureHeader() + captureRecord(3000000));
    shutdown(again, SHUT_WR);  // a short stream: over before the first decoder is done
    step(0);
    EXPECT_EQ(events().find("closed"), std::string::npos);
    endDecoder(&decoders[0], "B {\"startMicros\":1}\nE {\"how\":\"ended\"}\n");
    step(0);
    const std::string before = events();
    EXPECT_NE(before.find("\"id\":1"), std::string::npos) << before;
    EXPECT_NE(before.find("event: end"), std::string::npos) << before;
    ASSERT_EQ(decoders.size(), 2u);
    const Received input = receive(decoders[1].input, 1000);
    EXPECT_EQ(input.text, captureHeader() + captureRecord(3000000));
    EXPECT_TRUE(input.closed);
    endDecoder(&decoders[1], "B {\"startMicros\":2}\n");
    step(1);
    const std::string seen = events();
    EXPECT_NE(seen.find("\"id\":2"), std::string::npos) << seen;
    // The second decoder ended without its last line: the session shows as broken.
    EXPECT_NE(seen.find("the decoder stopped"), std::string::npos) << seen;
}

}  // namespace
