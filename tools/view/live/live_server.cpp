// brix-view --live: the command line, and the one loop (the main thread) that turns the capture
// port (live_intake.h) and the page server (live_pages.h) on the steady clock. Each stream's
// decoder is a process of its own (live_decode.cpp).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/args.h"
#include "common/options.h"
#include "replay/csv.h"
#include "view/live/live.h"
#include "view/live/live_hub.h"
#include "view/live/live_intake.h"
#include "view/live/live_pages.h"
#include "view/page.h"
#include "view/replay_view.h"
#include "view/session.h"

// Runs the live view around a single poll: the arguments become settings and two ports, both
// listening sockets are opened, and each turn then waits on the descriptors of the intake and the
// pages together and steps both with the same time. A LiveHub is the state the two share. The
// intake is handed a callback that starts this same executable again as a decoder, joined to the
// tool by two pipes. The intake has to listen before the page is made, since the page's text holds
// the port taken.
extern char** environ;

namespace {

const char kTool[] = "brix-view";
// The help text and its example spell this number out, so the two change together.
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
    "stream while one runs is closed at once, unless the running one has been silent for half\n"
    "a second: then it replaces it. A stream with no record 2 s after it connects, or silent\n"
    "for 5 s, is closed. The last 5 minutes of a session are kept.\n"
    "\n"
    "Options:\n"
    "  --http-port P      the page's port (default PORT + 1, which must be a port too; 0: any\n"
    "                     free port).\n"
    "  --horizon-ms H     the horizon of the series 'predicted at horizon' (0 to 200, default\n"
    "                     20), as for a capture's page.\n"
    "  --channel-key K    set the channel key before each stream's first record.\n"
    "  --hmd-type N       choose the head tracking centre preset N.\n"
    "  --log              pass the library's log lines on to standard error.\n"
    "  --keep-seconds S   keep less of a session than its last 300 seconds, in the tool and\n"
    "                     its pages (1 to 300).\n"
    "  --help             show this text and exit.\n";

// What the command line gave. In httpPort, -1 can stand for "not given" because portOption stores
// nothing below 0, while 0 already means any free port; parse replaces the -1 before it returns 0.
struct Arguments {
    ViewLiveSettings settings;
    int port = kDefaultPort;
    int httpPort = -1;  // PORT + 1 unless given
    bool help = false;
};

// strerror, safe beside the other threads.
std::string errorText(int error) {
    // The GNU strerror_r returns where the text is, which need not be this buffer, so its result
    // is used and not `text`. The string returned is a copy made while the buffer still exists.
    char text[128];
    return strerror_r(error, text, sizeof text);
}

// Leaves *port alone when the text is refused, so a default set before stays. 0 and 65535 are both
// accepted; 65536 is not.
bool portOption(const char* text, int* port) {
    int64_t value = 0;
    if (!parseInteger(text, 0, 65535, &value)) return false;
    *port = static_cast<int>(value);
    return true;
}

// Returns 0 with *a filled, or the exit status once the usage error is reported. The table's
// entries write straight into *a, so the settings are filled while toolParse runs; the checks that
// need both ports come after it, when the order of the options no longer matters.
int parse(int argc, char** argv, Arguments* a) {
    std::string port;
    const std::vector<ToolOption> table = {
        toolFlag("--help", "-h", &a->help),
        // The mode itself; the port after it is the positional argument.
        {"--live", nullptr, nullptr, [](const char*) { return std::string(); }},
        {"--http-port", nullptr, "a port",
         [a](const char* value) {
             // An option's function answers with an empty string when it took the value, else with
             // the message to show.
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
             // The limit comes from kLiveKeepMinutes, but the message below and the help say 300
             // in words: a change of the constant needs both texts changed.
             if (!parseInteger(value, 1, kLiveKeepMinutes * 60, &seconds)) {
                 return std::string("--keep-seconds: not a whole number from 1 to 300: '") + value +
                        "'";
             }
             a->settings.keepSeconds = seconds;
             return std::string();
         }},
    };
    // "-1" would be refused as an unknown option; it is a port that is not one. An option's
    // value (a channel key may be negative) is not looked at.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const auto option = std::find_if(table.begin(), table.end(), [arg](const ToolOption& o) {
            return std::strcmp(arg, o.name) == 0 || (o.alias && std::strcmp(arg, o.alias) == 0);
        });
        // A known option that needs a value takes the next argument with it, so in "--keep-seconds
        // -5" the -5 is left for the option's own check. In "--live -1" nothing claims the -1, and
        // it is reported as a bad port.
        if (option != table.end()) {
            i += option->needs != nullptr ? 1 : 0;
        } else if (arg[0] == '-' && arg[1] >= '0' && arg[1] <= '9') {
            return toolUsage(kTool, std::string("not a port from 0 to 65535: '") + arg + "'");
        }
    }
    // The port may be left out: the parse is told so through its "help given" flag.
    const bool portOptional = true;
    const int status = toolParse(kTool, argc, argv, table, "port", &port, &portOptional);
    if (status != 0) return status;
    // With no port on the command line the string is still empty, and a->port keeps kDefaultPort.
    if (!port.empty() && !portOption(port.c_str(), &a->port)) {
        return toolUsage(kTool, "not a port from 0 to 65535: '" + port + "'");
    }
    // Has to come before the sum below, which would otherwise make 65536. With --http-port given,
    // 65535 is a good port for the stream.
    if (a->httpPort < 0 && a->port == 65535) {
        return toolUsage(kTool,
                         "the page's port would be 65535 + 1, which is no port: give "
                         "--http-port");
    }
    // Port 7390 gives 7391 for the page. A stream port of 0 gives 0, not 1: the stream's real port
    // is not known yet, so the page takes any free one too.
    if (a->httpPort < 0) a->httpPort = a->port == 0 ? 0 : a->port + 1;
    // Two zeros are no clash, as each socket then gets a free port of its own. "--live 8000
    // --http-port 8000" is refused here, with a clearer reason than a failed listen would give.
    if (a->httpPort != 0 && a->httpPort == a->port) {
        return toolUsage(kTool, "the page's port and the stream's port are the same");
    }
    return 0;
}

// The live page: the page of a capture, with no rows and the live module.
bool livePage(const ViewLiveSettings& settings, int capturePort, std::string* page,
              std::string* error) {
    // The session gets its columns from the same header the replay writes to its CSV, but no rows.
    // Taking them from replayCsvHeader keeps the live page in step when the replay gains a column.
    ViewSession session;
    ViewCsvColumns columns;
    std::string line;
    const auto header = [](FILE* csv) {
        replayCsvHeader(csv);
        return true;
    };
    if (!viewPrinted(header, &line)) return false;
    // The header was printed as a line of a file; its newline would otherwise become part of the
    // last column's name.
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
    // The names go out in the order of their codes, so a row's code is the index into this list.
    // The comma is put before each name but the first, which keeps the JSON array valid.
    for (int k = 0; k < REPLAY_OUTCOME_COUNT; ++k) {
        outcomes +=
            (k ? "," : "") + viewJsonString(replayOutcomeName(static_cast<ReplayOutcome>(k)));
    }
    // Built as JSON text by hand: the numbers need no quoting, and the names were quoted by
    // viewJsonString. keepRecords is the record limit for the whole time kept, so a smaller
    // --keep-seconds lowers it in proportion.
    info.live = "{\"capturePort\":" + std::to_string(capturePort) +
                ",\"keepSeconds\":" + std::to_string(settings.keepSeconds) + ",\"keepRecords\":" +
                std::to_string(settings.keepSeconds * kLiveKeepRecordsPerSecond) +
                ",\"outcomes\":[" + outcomes + "]}";
    return viewPrinted([&](FILE* out) { return viewWritePage(out, session, info, error); }, page);
}

std::string ownExecutable() {
    std::vector<char> path(4096);
    // readlink writes no ending zero, so the string is built from the length it returns. A failure
    // gives an empty string, which viewLiveMain takes as the end of the run before any socket is
    // opened.
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    return n > 0 ? std::string(path.data(), static_cast<size_t>(n)) : std::string();
}

// Starts the decoder of one stream: its standard input and output are the pipes returned.
bool startDecoder(const std::string& executable, const ViewLiveSettings& s, const std::string& name,
                  int* toDecoder, int* fromDecoder, pid_t* pid) {
    // `in` and `out` are named from the decoder's side: it reads in[0] and writes out[1], and the
    // tool keeps in[1] and out[0]. On failure no descriptor stays open, the three results are not
    // to be used, and errno holds the reason.
    int in[2];
    int out[2];
    // Close-on-exec keeps the tool's ends out of the decoders. A decoder that held a copy of in[1]
    // would never see the end of its input, since a pipe ends only when its last writer closes.
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        // close may change errno, so the reason pipe2 failed is put back after the two calls.
        const int error = errno;
        close(in[0]);
        close(in[1]);
        errno = error;
        return false;
    }
    // The horizon goes over in milliseconds, the unit the option takes: 20000 microseconds become
    // "20.000000". The optional settings are passed only when they were given, so the decoder can
    // tell a key of 0 from no key.
    std::vector<std::string> args = {
        executable, "--live-decode", "--name",
        name,       "--horizon-ms",  std::to_string(static_cast<double>(s.horizonMicros) / 1000.0)};
    if (s.setChannelKey) args.insert(args.end(), {"--channel-key", std::to_string(s.channelKey)});
    if (s.setHmdType) args.insert(args.end(), {"--hmd-type", std::to_string(s.hmdType)});
    if (s.passLog) args.push_back("--log");
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    // argv points into the strings of `args`, so nothing may be added to `args` from here until
    // the spawn.
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies dup2 makes do not carry close-on-exec, so standard input and output survive the
    // exec while the original ends close.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int failed =
        posix_spawn(pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The decoder has its own copies now. If the tool kept out[1] open, it would never read an end
    // of output after the decoder exits.
    close(in[0]);
    close(out[1]);
    if (failed != 0) {
        close(in[1]);
        close(out[0]);
        // posix_spawn returns its error and does not promise to set errno, so it is stored here,
        // after the closes.
        errno = failed;
        return false;
    }
    // Only the tool's ends stop blocking, so that one slow decoder cannot hold up the loop. The
    // flag belongs to each end of a pipe separately, so the decoder's reads and writes still wait.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    *toDecoder = in[1];
    *fromDecoder = out[0];
    return true;
}

}  // namespace

// Returns on help or on a failure; otherwise the loop has no end of its own and the process is
// stopped from outside.
int viewLiveMain(int argc, char** argv) {
    Arguments args;
    const int status = parse(argc, argv, &args);
    if (status != 0) return status;
    if (args.help) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    const std::string executable = ownExecutable();
    if (executable.empty()) {
        std::fprintf(stderr, "%s: cannot find its own executable\n", kTool);
        return kToolExitFailure;
    }
    // A page or a stream that goes away must not end the tool.
    signal(SIGPIPE, SIG_IGN);
    // Declared before the intake and the pages, which keep pointers to it, so it outlives both.
    LiveHub hub(args.settings.keepSeconds);
    LiveIntake intake;
    intake.hub = &hub;
    std::string error;
    if (!liveIntakeListen(&intake, args.port, &error)) {
        std::fprintf(stderr, "%s: cannot listen on 127.0.0.1:%d: %s\n", kTool, args.port,
                     error.c_str());
        return kToolExitFailure;
    }
    const ViewLiveSettings settings = args.settings;
    // The path and the settings are captured by value, so the callback does not depend on this
    // function's variables.
    intake.start = [executable, settings](const std::string& name, int* to, int* from, pid_t* pid) {
        return startDecoder(executable, settings, name, to, from, pid);
    };
    LivePages pages;
    pages.hub = &hub;
    if (!livePage(args.settings, intake.port, &pages.page, &error)) {
        std::fprintf(stderr, "%s: cannot make the page: %s\n", kTool, error.c_str());
        return kToolExitFailure;
    }
    if (!livePagesListen(&pages, args.httpPort, &error)) {
        std::fprintf(stderr, "%s: cannot listen on 127.0.0.1:%d for the page: %s\n", kTool,
                     args.httpPort, error.c_str());
        return kToolExitFailure;
    }
    pages.hello = liveEventText("hello", "{\"capturePort\":" + std::to_string(intake.port) + "}");

    std::printf(
        "%s: live: capture streams on 127.0.0.1:%d (from a phone: adb reverse tcp:%d "
        "tcp:%d)\n%s: live: open http://127.0.0.1:%d/\n",
        kTool, intake.port, intake.port, intake.port, kTool, pages.port);
    // Output to a pipe or a file is held back until the buffer fills, and the loop below never
    // gets that far: without the flush a script would not see the addresses.
    std::fflush(stdout);

    // Deadlines are checked at least every tick; events go out as soon as they come.
    constexpr int kTickMillis = 100;
    const auto origin = std::chrono::steady_clock::now();
    std::vector<pollfd> fds;
    for (;;) {
        // The list is made anew each turn because connections come and go. The intake's entries
        // stand first and the pages' after them; if the intake adds 2, the pages' part starts at
        // index 2, with their listener as its first entry, where livePagesStep looks for it.
        fds.clear();
        liveIntakeWatch(intake, &fds);
        const size_t intakeCount = fds.size();
        livePagesWatch(pages, &fds);
        // A signal that interrupts the wait is no failure: the turn goes on with nothing ready and
        // still checks the deadlines.
        if (poll(fds.data(), fds.size(), kTickMillis) < 0 && errno != EINTR) {
            std::fprintf(stderr, "%s: poll: %s\n", kTool, errorText(errno).c_str());
            return kToolExitFailure;
        }
        // Read after the wait, so the time spent in poll counts toward the deadlines. Both steps
        // get the same value, in milliseconds since the loop began.
        const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - origin)
                                .count();
        // The intake goes first, so that what it puts in the hub can go out to the pages in the
        // same turn.
        liveIntakeStep(&intake, fds.data(), intakeCount, now);
        livePagesStep(&pages, fds.data() + intakeCount, fds.size() - intakeCount, now);
    }
}
