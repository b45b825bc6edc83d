// brix-view --live: the listener for capture streams, one decoder process per stream, and the
// HTTP server of the page and its events (live.h). Threads: the HTTP server's own (one per page
// and request), the listener (main thread), and one thread per stream that reads its decoder's
// lines into the hub.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "common/args.h"
#include "common/options.h"
#include "view/live/live.h"
#include "replay/csv.h"
#include "view/live/live_hub.h"
#include "view/page.h"
#include "view/replay_view.h"
#include "view/session.h"

extern char** environ;

namespace {

const char kTool[] = "brix-view";
constexpr int kDefaultPort = 7390;

const char kHelp[] =
    "Usage: brix-view --live [PORT] [options]\n"
    "\n"
    "Watches a running app in the browser: listens on 127.0.0.1:PORT (default 7390; 0 takes\n"
    "any free port) for one capture stream at a time (ReportCapture.streaming on a socket; on\n"
    "a phone, forward the port with 'adb reverse tcp:PORT tcp:PORT'), decodes it through the\n"
    "replay engine as it comes (as brix-replay --fast) and serves the page and the decoded\n"
    "records on 127.0.0.1 too. It prints both addresses and runs until stopped. A stream that\n"
    "is no capture, or breaks, is shown as such and the tool listens for the next; a second\n"
    "stream while one runs is closed at once. The last 5 minutes of a session are kept.\n"
    "\n"
    "Options:\n"
    "  --http-port P      the page's port (default PORT + 1; 0: any free port).\n"
    "  --horizon-ms H     the horizon of the series 'predicted at horizon' (0 to 200, default\n"
    "                     20), as for a capture's page.\n"
    "  --channel-key K    set the channel key before each stream's first record.\n"
    "  --hmd-type N       choose the head tracking centre preset N.\n"
    "  --log              pass the library's log lines on to standard error.\n"
    "  --keep-seconds S   keep less of a session than its last 300 seconds, in the tool and\n"
    "                     its pages (1 to 300).\n"
    "  --help             show this text and exit.\n";

struct Arguments {
    ViewLiveSettings settings;
    int port = kDefaultPort;
    int httpPort = -1;  // PORT + 1 unless given
    bool help = false;
};

// strerror, safe beside the other threads.
std::string errorText(int error) {
    char text[128];
    return strerror_r(error, text, sizeof text);
}

bool portOption(const char* text, int* port) {
    int64_t value = 0;
    if (!parseInteger(text, 0, 65535, &value)) return false;
    *port = static_cast<int>(value);
    return true;
}

int parse(int argc, char** argv, Arguments* a) {
    std::string port;
    const std::vector<ToolOption> table = {
        toolFlag("--help", "-h", &a->help),
        // The mode itself; the port after it is the positional argument.
        {"--live", nullptr, nullptr, [](const char*) { return std::string(); }},
        {"--http-port", nullptr, "a port",
         [a](const char* value) {
             return portOption(value, &a->httpPort)
                        ? std::string()
                        : std::string("--http-port: not a port from 0 to 65535: '") + value + "'";
         }},
        viewHorizonOption(&a->settings.horizonMicros),
        toolInt32("--channel-key", &a->settings.channelKey, &a->settings.setChannelKey),
        toolInt32("--hmd-type", &a->settings.hmdType, &a->settings.setHmdType),
        toolFlag("--log", nullptr, &a->settings.passLog),
        {"--keep-seconds", nullptr, "a value",
         [a](const char* value) {
             int64_t seconds = 0;
             if (!parseInteger(value, 1, kLiveKeepMinutes * 60, &seconds)) {
                 return std::string("--keep-seconds: not a whole number from 1 to 300: '") + value +
                        "'";
             }
             a->settings.keepSeconds = seconds;
             return std::string();
         }},
    };
    // The port may be left out: the parse is told so through its "help given" flag.
    const bool portOptional = true;
    const int status = toolParse(kTool, argc, argv, table, "port", &port, &portOptional);
    if (status != 0) return status;
    if (!port.empty() && !portOption(port.c_str(), &a->port)) {
        return toolUsage(kTool, "not a port from 0 to 65535: '" + port + "'");
    }
    if (a->httpPort < 0) a->httpPort = a->port == 0 ? 0 : a->port + 1;
    if (a->httpPort != 0 && a->httpPort == a->port) {
        return toolUsage(kTool, "the page's port and the stream's port are the same");
    }
    return 0;
}

// A listening socket on the loopback address only; -1 with the reason printed.
int listenOnLoopback(int port, int* bound) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t size = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 4) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        std::fprintf(stderr, "%s: cannot listen on 127.0.0.1:%d: %s\n", kTool, port,
                     errorText(errno).c_str());
        close(fd);
        return -1;
    }
    *bound = ntohs(address.sin_port);
    return fd;
}

std::string peerName(const sockaddr_in& peer) {
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
}

// The live page: the page of a capture, with no rows and the live module.
bool livePage(const ViewLiveSettings& settings, int capturePort, std::string* page,
              std::string* error) {
    ViewSession session;
    ViewCsvColumns columns;
    std::string line;
    const auto header = [](FILE* csv) {
        replayCsvHeader(csv);
        return true;
    };
    if (!viewPrinted(header, &line)) return false;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!viewCsvHeader(line, false, &columns, &session.frames, error)) return false;
    session.frames.columns.push_back({"interval_class", 1, false, {}});
    session.extra.push_back(viewHorizonTable());
    ViewPageInfo info;
    info.capture = "live on 127.0.0.1:" + std::to_string(capturePort);
    info.replay = "live";
    info.summary = "The summary comes when the stream ends.";
    info.horizonMs = static_cast<double>(settings.horizonMicros) / 1000.0;
    // The outcome codes of the rows, by the replay's names (the marks of dropped records).
    std::string outcomes;
    for (int k = 0; k < REPLAY_OUTCOME_COUNT; ++k) {
        outcomes +=
            (k ? "," : "") + viewJsonString(replayOutcomeName(static_cast<ReplayOutcome>(k)));
    }
    info.live = "{\"capturePort\":" + std::to_string(capturePort) +
                ",\"keepSeconds\":" + std::to_string(settings.keepSeconds) + ",\"keepRecords\":" +
                std::to_string(settings.keepSeconds * kLiveKeepRecordsPerSecond) +
                ",\"outcomes\":[" + outcomes + "]}";
    return viewPrinted([&](FILE* out) { return viewWritePage(out, session, info, error); }, page);
}

struct Live {
    explicit Live(const Arguments& a) : args(a), hub(a.settings.keepSeconds) {}
    Arguments args;
    std::string executable;
    LiveHub hub;
    std::atomic<bool> streaming{false};
    int sessions = 0;
    int streams = 0;
};

std::string ownExecutable() {
    std::vector<char> path(4096);
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    return n > 0 ? std::string(path.data(), static_cast<size_t>(n)) : std::string();
}

// Starts the decoder of one stream with the socket as its standard input; its standard output
// is the returned pipe. -1 when it cannot start.
int startDecoder(const Live& live, int socket, const std::string& name, pid_t* pid) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return -1;
    const ViewLiveSettings& s = live.args.settings;
    std::vector<std::string> args = {
        live.executable, "--live-decode",
        "--name",        name,
        "--horizon-ms",  std::to_string(static_cast<double>(s.horizonMicros) / 1000.0)};
    if (s.setChannelKey) args.insert(args.end(), {"--channel-key", std::to_string(s.channelKey)});
    if (s.setHmdType) args.insert(args.end(), {"--hmd-type", std::to_string(s.hmdType)});
    if (s.passLog) args.push_back("--log");
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, socket, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int failed =
        posix_spawn(pid, live.executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (failed != 0) {
        close(out[0]);
        errno = failed;
        return -1;
    }
    return out[0];
}

// One stream, on its own thread: its decoder's lines into the hub until the decoder ends.
void runStream(Live* live, int socket, int number, const std::string& peer) {
    const std::string name = "stream " + std::to_string(number) + " from " + peer;
    pid_t pid = -1;
    const int lines = startDecoder(*live, socket, name, &pid);
    close(socket);  // the decoder has it now
    if (lines < 0) {
        std::fprintf(stderr, "%s: %s: cannot start its decoder: %s\n", kTool, name.c_str(),
                     errorText(errno).c_str());
        live->streaming = false;
        return;
    }
    FILE* in = fdopen(lines, "r");
    char* line = nullptr;
    size_t capacity = 0;
    bool session = false;
    bool ended = false;
    ssize_t n = 0;
    while (in != nullptr && (n = getline(&line, &capacity, in)) > 0) {
        std::string text(line, static_cast<size_t>(n));
        if (text.back() == '\n') text.pop_back();
        if (text.size() < 2) continue;
        const char kind = text[0];
        if (kind == 'B') {
            session = true;
            ++live->sessions;
            live->hub.startSession("{\"id\":" + std::to_string(live->sessions) +
                                   ",\"stream\":" + viewJsonString(name) + "," + text.substr(3));
            std::fprintf(stderr, "%s: %s: a capture; session %d\n", kTool, name.c_str(),
                         live->sessions);
        } else if (kind == 'R') {
            const size_t space = text.find(' ', 2);
            if (space == std::string::npos) continue;
            live->hub.addRecord(text.substr(space + 1), std::atoll(text.c_str() + 2));
        } else if (kind == 'E') {
            // The decoder says the end on standard error itself.
            ended = true;
            const std::string json = text.substr(2);
            live->hub.add(session ? "end" : "notice", json);
        }
    }
    std::free(line);
    if (in != nullptr) std::fclose(in);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!ended) {
        // The decoder stopped without its last line: the stream is shown as broken.
        const std::string message =
            WIFSIGNALED(status)
                ? "the decoder stopped on signal " + std::to_string(WTERMSIG(status))
                : "the decoder stopped, status " + std::to_string(WEXITSTATUS(status));
        live->hub.add(session ? "end" : "notice",
                      "{\"how\":\"broken\",\"message\":" + viewJsonString(message) + "}");
        std::fprintf(stderr, "%s: %s: %s\n", kTool, name.c_str(), message.c_str());
    }
    live->streaming = false;
}

// Only the loopback names of this server: a page of another site that a DNS name points here
// (DNS rebinding) is refused.
bool loopbackHost(const httplib::Request& request, int port) {
    const std::string host = request.get_header_value("Host");
    const std::string suffix = ":" + std::to_string(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

}  // namespace

int viewLiveMain(int argc, char** argv) {
    Arguments args;
    const int status = parse(argc, argv, &args);
    if (status != 0) return status;
    Live live(args);
    if (live.args.help) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    live.executable = ownExecutable();
    if (live.executable.empty()) {
        std::fprintf(stderr, "%s: cannot find its own executable\n", kTool);
        return kToolExitFailure;
    }
    // A page or a stream that goes away must not end the tool.
    signal(SIGPIPE, SIG_IGN);
    int capturePort = 0;
    const int listener = listenOnLoopback(live.args.port, &capturePort);
    if (listener < 0) return kToolExitFailure;

    std::string page;
    std::string error;
    if (!livePage(live.args.settings, capturePort, &page, &error)) {
        std::fprintf(stderr, "%s: cannot make the page: %s\n", kTool, error.c_str());
        return kToolExitFailure;
    }
    httplib::Server server;
    server.set_tcp_nodelay(true);
    int httpPort = live.args.httpPort;
    if (httpPort == 0) {
        httpPort = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", httpPort)) {
        httpPort = -1;
    }
    if (httpPort < 0) {
        std::fprintf(stderr, "%s: cannot listen on 127.0.0.1:%d for the page\n", kTool,
                     live.args.httpPort);
        return kToolExitFailure;
    }
    server.set_pre_routing_handler(
        [httpPort](const httplib::Request& request, httplib::Response& response) {
            if (loopbackHost(request, httpPort)) return httplib::Server::HandlerResponse::Unhandled;
            response.status = 403;
            response.set_content("brix-view serves 127.0.0.1 and localhost only\n", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        });
    // Browsers ask for an icon: none, rather than a failed request.
    server.Get("/favicon.ico",
               [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    server.Get("/", [&page](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.set_content(page, "text/html; charset=utf-8");
    });
    const std::string hello =
        liveEventText("hello", "{\"capturePort\":" + std::to_string(capturePort) + "}");
    server.Get("/events", [&live, hello](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        auto cursor = std::make_shared<uint64_t>(0);
        auto greeted = std::make_shared<bool>(false);
        response.set_chunked_content_provider(
            "text/event-stream", [&live, hello, cursor, greeted](size_t, httplib::DataSink& sink) {
                std::string out;
                if (!*greeted) {
                    out = hello;
                    *greeted = true;
                }
                constexpr size_t kEventsAtOnce = 512;
                if (!live.hub.next(cursor.get(), &out, std::chrono::milliseconds(1000),
                                   kEventsAtOnce)) {
                    sink.done();
                    return true;
                }
                // A comment now and then: a page that went away is found at the next write.
                if (out.empty()) out = ":\n\n";
                return sink.write(out.data(), out.size());
            });
    });
    std::thread http([&server] { server.listen_after_bind(); });

    std::printf(
        "%s: live: capture streams on 127.0.0.1:%d (from a phone: adb reverse tcp:%d "
        "tcp:%d)\n%s: live: open http://127.0.0.1:%d/\n",
        kTool, capturePort, capturePort, capturePort, kTool, httpPort);
    std::fflush(stdout);

    std::thread stream;
    for (;;) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        const int socket =
            accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
        if (socket < 0) {
            if (errno != EINTR && errno != ECONNABORTED) {
                std::fprintf(stderr, "%s: accept: %s\n", kTool, errorText(errno).c_str());
            }
            continue;
        }
        ++live.streams;
        const std::string name = peerName(peer);
        if (live.streaming) {
            // One stream at a time: the newcomer is closed and the running one goes on.
            close(socket);
            const std::string message = "a second stream from " + name + " while one runs: closed";
            std::fprintf(stderr, "%s: %s\n", kTool, message.c_str());
            live.hub.add("notice",
                         "{\"how\":\"closed\",\"message\":" + viewJsonString(message) + "}");
            continue;
        }
        if (stream.joinable()) stream.join();
        live.streaming = true;
        stream = std::thread(runStream, &live, socket, live.streams, name);
    }
}
