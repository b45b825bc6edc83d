/*
 * Runs the capture port one poll turn at a time: liveIntakeWatch lists the descriptors, the caller
 * polls them, and liveIntakeStep acts on the answer. Bytes go from the socket through the parser
 * into `held`, then to the stream's decoder, whose lines come back through decoderLine into the
 * hub. While `stream.decoding` is set, decoders.back() is that stream's decoder. Only the front
 * decoder is ever started, and it is erased once its process is gone, so one runs at a time. `hub`
 * and `start` must be set before the first step.
 */
#include "view/live/live_intake.h"

#include <arpa/inet.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "view/live/live_listen.h"
#include "view/page.h"

namespace {

const char kTool[] = "brix-view";

// A closed descriptor is held as -1 and answers 0, as does one that was not watched, so callers
// need no test of their own.
short revents(const pollfd* ready, size_t count, int fd) {
    if (fd < 0) return 0;
    for (size_t k = 0; k < count; ++k) {
        if (ready[k].fd == fd) return ready[k].revents;
    }
    return 0;
}

void say(LiveIntake* intake, const char* how, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kTool, message.c_str());
    intake->hub->addNotice(how, message);
}

std::string seconds(int64_t millis) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(millis) / 1000.0);
    return text;
}

int32_t countRecord(const CaptureRecord*, void*) {
    return 1;
}

// The stream lets the port go: its decoder, if it has one, gets the end of its input.
void release(LiveIntake* intake) {
    LiveIncoming& s = intake->stream;
    if (s.socket < 0) return;
    close(s.socket);
    // Done before the reset below forgets `decoding`. The pipe stays open, since toWrite may still
    // hold bytes; writeDecoder closes it once they are out.
    if (s.decoding) intake->decoders.back().inputDone = true;
    s = LiveIncoming();
}

// One line of a decoder (live_decode.cpp lists them).
void decoderLine(LiveIntake* intake, LiveDecoder* d, const std::string& text) {
    if (text.size() < 2) return;
    const char kind = text[0];
    if (kind == 'B') {
        d->session = true;
        ++intake->sessions;
        // substr(3) skips `B {`, so the decoder's fields join this object: `B {"a":1}` in session
        // 2 becomes {"id":2,"stream":"...","a":1}.
        intake->hub->startSession("{\"id\":" + std::to_string(intake->sessions) +
                                  ",\"stream\":" + viewJsonString(d->name) + "," + text.substr(3));
        std::fprintf(stderr, "%s: %s: a capture; session %d\n", kTool, d->name.c_str(),
                     intake->sessions);
    } else if (kind == 'R') {
        // For `R 1500 {...}`, atoll stops at the second space and gives 1500; what follows is the
        // record's JSON.
        const size_t space = text.find(' ', 2);
        if (space == std::string::npos) return;
        intake->hub->addRecord(text.substr(space + 1), std::atoll(text.c_str() + 2));
    } else if (kind == 'N') {
        const size_t space = text.find(' ', 2);
        if (space == std::string::npos) return;
        intake->hub->addNotice(text.substr(2, space - 2), d->name + ": " + text.substr(space + 1));
    } else if (kind == 'E') {
        // The decoder says the end on standard error itself.
        d->ended = true;
        if (d->session) {
            intake->hub->add("end", text.substr(2));
        } else {
            intake->hub->addNotice("broken", d->name + ": the decoder ended before a record");
        }
    }
}

// Reads a decoder's lines; false at its end of file.
bool readDecoder(LiveIntake* intake, LiveDecoder* d) {
    char piece[1 << 16];
    for (;;) {
        const ssize_t n = read(d->from, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        // Having nothing to read for now keeps the descriptor; another error counts as the end,
        // and the caller closes it.
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        if (n == 0) return false;
        d->lines.append(piece, static_cast<size_t>(n));
        size_t at = 0;
        for (size_t end; (end = d->lines.find('\n', at)) != std::string::npos; at = end + 1) {
            decoderLine(intake, d, d->lines.substr(at, end - at));
        }
        // What follows the last newline waits for the next read: of `R 1 {}`, a newline and `R 2`,
        // 7 bytes go and `R 2` stays.
        d->lines.erase(0, at);
    }
}

void writeDecoder(LiveDecoder* d) {
    while (d->to >= 0 && !d->toWrite.empty()) {
        const ssize_t n = write(d->to, d->toWrite.data(), d->toWrite.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n < 0) {
            // The decoder went (its end is told by its status): the rest has no reader.
            d->toWrite.clear();
            break;
        }
        d->toWrite.erase(0, static_cast<size_t>(n));
    }
    // Closing the pipe is how the decoder learns that its input ended, so it waits for the last
    // byte to be written.
    if (d->to >= 0 && d->inputDone && d->toWrite.empty()) {
        close(d->to);
        d->to = -1;
    }
}

// True once the decoder's output ended and the process is gone; its end is then told.
bool finished(LiveIntake* intake, LiveDecoder* d) {
    // The output is read to its end first, so an `E` line still in the pipe is seen before the
    // exit status is judged.
    if (d->from >= 0) return false;
    int status = 0;
    if (d->pid > 0) {
        // WNOHANG keeps the loop from blocking: a process still exiting is asked again next turn.
        // If waitpid fails, status stays 0 and the process counts as gone.
        const pid_t waited = waitpid(d->pid, &status, WNOHANG);
        if (waited == 0) return false;
    }
    if (d->to >= 0) close(d->to);
    if (!d->ended) {
        // The decoder stopped without its last line: the stream is shown as broken.
        const std::string message =
            WIFSIGNALED(status)
                ? "the decoder stopped on signal " + std::to_string(WTERMSIG(status))
                : "the decoder stopped, status " + std::to_string(WEXITSTATUS(status));
        if (d->session) {
            intake->hub->add("end",
                             "{\"how\":\"broken\",\"message\":" + viewJsonString(message) + "}");
        } else {
            intake->hub->addNotice("broken", d->name + ": " + message);
        }
        std::fprintf(stderr, "%s: %s: %s\n", kTool, d->name.c_str(), message.c_str());
    }
    return true;
}

// The bytes of the stream not yet written to its decoder.
size_t pending(const LiveIntake* intake) {
    const LiveIncoming& s = intake->stream;
    return s.decoding ? intake->decoders.back().toWrite.size() : s.held.size();
}

void readStream(LiveIntake* intake, int64_t now) {
    LiveIncoming& s = intake->stream;
    uint8_t piece[1 << 16];
    for (;;) {
        const ssize_t n = recv(s.socket, piece, sizeof piece, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // An orderly close (0) and a socket error end the stream alike. Without a decoder nothing
        // else would tell how it ended, so it is told here.
        if (n <= 0) {
            if (!s.decoding) {
                CaptureError fault{};
                const bool whole = captureStreamEnd(s.parser, &fault) == CAPTURE_OK;
                say(intake, "ended",
                    s.name + " ended before its first record: " +
                        (whole ? std::string("it held the header only") : fault.message));
            }
            release(intake);
            return;
        }
        s.lastByteMillis = now;
        const bool capture =
            captureStreamFeed(&s.parser, piece, static_cast<size_t>(n), &countRecord, nullptr);
        if (!capture && !s.decoding) {
            say(intake, "refused", s.name + ": " + s.parser.fault.message);
            release(intake);
            return;
        }
        // A decoder reads the same bytes and tells a later fault itself.
        std::string& to = s.decoding ? intake->decoders.back().toWrite : s.held;
        to.append(reinterpret_cast<const char*>(piece), static_cast<size_t>(n));
        if (!s.decoding && s.parser.records > 0) {
            // The first record is whole: the stream has its decoder, which starts once the
            // ones before it are done.
            LiveDecoder d;
            d.name = s.name;
            d.toWrite.swap(s.held);
            s.decoding = true;
            // From here on back() must be this decoder. push_back may move the others, so no
            // pointer to a LiveDecoder may be kept across it.
            intake->decoders.push_back(std::move(d));
        }
        // Bytes left in the socket make TCP slow the sender. The check follows the append, so a
        // piece can carry the total past the limit.
        if (pending(intake) >= kLiveHeldBytes) return;
    }
}

void acceptStreams(LiveIntake* intake, int64_t now) {
    for (;;) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        const int fd = accept4(intake->listener, reinterpret_cast<sockaddr*>(&peer), &size,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        // Newcomers that get closed count too, so names can skip: if a second stream is closed
        // while stream 1 runs, the next is stream 3.
        ++intake->streams;
        char address[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
        const std::string from = std::string(address) + ":" + std::to_string(ntohs(peer.sin_port));
        LiveIncoming& s = intake->stream;
        if (s.socket >= 0) {
            // With the limit at 500, a silence of 400 ms closes the newcomer, and one of 700 ms
            // lets it replace the running stream.
            const int64_t silent = now - s.lastByteMillis;
            if (silent < kLiveReplaceMillis) {
                // One stream at a time: the newcomer is closed and the running one goes on.
                close(fd);
                say(intake, "closed", "a second stream from " + from + " while one runs: closed");
                continue;
            }
            say(intake, "replaced",
                s.name + ", silent for " + seconds(silent) + ", replaced by a new stream from " +
                    from);
            release(intake);
        }
        s.socket = fd;
        s.peer = from;
        s.name = "stream " + std::to_string(intake->streams) + " from " + from;
        // Both clocks start now, so another connection taken in this same loop finds a silence of
        // 0 and is closed.
        s.connectedMillis = now;
        s.lastByteMillis = now;
    }
}

}  // namespace

bool liveIntakeListen(LiveIntake* intake, int portWanted, std::string* error) {
    int port = portWanted;
    intake->listener = liveListenOnLoopback(&port, 16, error);
    intake->port = port;
    return intake->listener >= 0;
}

void liveIntakeWatch(const LiveIntake& intake, std::vector<pollfd>* fds) {
    // Must stay first: liveIntakeStep looks for the listener at ready[0].
    fds->push_back({intake.listener, POLLIN, 0});
    const LiveIncoming& s = intake.stream;
    if (s.socket >= 0) {
        fds->push_back(
            {s.socket, static_cast<short>(pending(&intake) < kLiveHeldBytes ? POLLIN : 0), 0});
    }
    for (const LiveDecoder& d : intake.decoders) {
        if (!d.started) continue;
        if (d.from >= 0) fds->push_back({d.from, POLLIN, 0});
        // Asked for only with bytes to write: a pipe with room is ready at once, and poll would
        // never wait.
        if (d.to >= 0 && !d.toWrite.empty()) fds->push_back({d.to, POLLOUT, 0});
    }
}

void liveIntakeStep(LiveIntake* intake, const pollfd* ready, size_t count, int64_t now) {
    // What poll saw, for what was watched; a descriptor opened in this turn is not looked up.
    for (LiveDecoder& d : intake->decoders) {
        // Any event counts, not just POLLIN: a pipe whose writer is gone may report POLLHUP alone,
        // and the read then finds the end of file.
        if (revents(ready, count, d.from) != 0 && !readDecoder(intake, &d)) {
            close(d.from);
            d.from = -1;
        }
    }
    // Reading comes before accepting: bytes just in reset the silence a newcomer is judged by, and
    // a stream that just ended makes room for it.
    if (revents(ready, count, intake->stream.socket) != 0) readStream(intake, now);
    if (count > 0 && (ready[0].revents & POLLIN) != 0) acceptStreams(intake, now);

    LiveIncoming& s = intake->stream;
    // A stream not read because its decoder lags is not silent: the tool is the one waiting.
    if (s.socket >= 0 && pending(intake) >= kLiveHeldBytes) s.lastByteMillis = now;
    // Measured from the connection, not from the last byte, so a trickle buys no time: connected
    // at 10000, the stream is closed from 12000 on.
    if (s.socket >= 0 && s.parser.records == 0 &&
        now - s.connectedMillis >= kLiveFirstRecordMillis) {
        say(intake, "closed",
            s.name + ": no complete record within " + seconds(kLiveFirstRecordMillis) + ": closed");
        release(intake);
    } else if (s.socket >= 0 && s.parser.records > 0 &&
               now - s.lastByteMillis >= kLiveSilenceMillis) {
        say(intake, "closed",
            s.name + ": silent for " + seconds(now - s.lastByteMillis) + ": closed");
        release(intake);
    }

    while (!intake->decoders.empty() && intake->decoders.front().started &&
           finished(intake, &intake->decoders.front())) {
        // A decoder that ended while its stream runs (it died): the stream goes with it.
        if (s.decoding && intake->decoders.size() == 1) {
            // With one decoder left, the front is the stream's own; with more, it belongs to an
            // earlier stream and this one goes on. finished() has already told the end.
            close(s.socket);
            s = LiveIncoming();
        }
        intake->decoders.erase(intake->decoders.begin());
    }
    // The oldest decoder not started starts once every one before it is done.
    while (!intake->decoders.empty() && !intake->decoders.front().started) {
        LiveDecoder& d = intake->decoders.front();
        d.started = true;
        if (intake->start(d.name, &d.to, &d.from, &d.pid)) break;
        // A failed start drops the decoder, and its stream if that still runs; the loop then tries
        // the next one.
        say(intake, "broken", d.name + ": cannot start its decoder: " + std::strerror(errno));
        if (s.decoding && intake->decoders.size() == 1) {
            close(s.socket);
            s = LiveIncoming();
        }
        intake->decoders.erase(intake->decoders.begin());
    }
    // Does not wait for POLLOUT: a decoder started just above gets its held bytes in this turn,
    // and an ended input with nothing left to write is closed.
    for (LiveDecoder& d : intake->decoders) {
        if (d.started) writeDecoder(&d);
    }
}

// Waits for no decoder: unwritten bytes and unread lines are dropped, and the hub is told nothing.
// A second call finds nothing to do.
void liveIntakeClose(LiveIntake* intake) {
    release(intake);
    for (LiveDecoder& d : intake->decoders) {
        if (d.to >= 0) close(d.to);
        if (d.from >= 0) close(d.from);
        // A decoder not yet started has pid -1, and kill with -1 would signal every process the
        // tool may signal.
        if (d.pid > 0) kill(d.pid, SIGTERM);
    }
    intake->decoders.clear();
    if (intake->listener >= 0) close(intake->listener);
    intake->listener = -1;
}
