#include "view/live/live_pages.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "view/live/live_listen.h"

namespace {

constexpr size_t kEventsAtOnce = 512;
constexpr int64_t kCommentMillis = 15000;  // a comment keeps a quiet page's connection in use

std::string response(const char* status, const char* type, const std::string& body) {
    return std::string("HTTP/1.1 ") + status + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Only the loopback names of this server: a page of another site that a DNS name points here
// (DNS rebinding) is refused.
bool loopbackHost(const std::string& host, int port) {
    const std::string suffix = ":" + std::to_string(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

// The answer to a whole request head; the connection then follows the events or closes.
void answer(LivePages* pages, LivePageConnection* c) {
    c->answered = true;
    const std::string& head = c->in;
    const size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    const size_t space = line.find(' ');
    const size_t space2 = space == std::string::npos ? space : line.find(' ', space + 1);
    if (space2 == std::string::npos || line.compare(space2 + 1, 5, "HTTP/") != 0) {
        c->out = response("400 Bad Request", "text/plain", "not an HTTP request\n");
        return;
    }
    const std::string method = line.substr(0, space);
    const std::string target = line.substr(space + 1, space2 - space - 1);
    std::string host;
    int hosts = 0;
    for (size_t at = lineEnd + 2; at < head.size();) {
        const size_t end = head.find("\r\n", at);
        const std::string field = head.substr(at, end - at);
        at = end == std::string::npos ? head.size() : end + 2;
        const size_t colon = field.find(':');
        if (colon == std::string::npos || lower(field.substr(0, colon)) != "host") continue;
        ++hosts;
        const size_t from = field.find_first_not_of(" \t", colon + 1);
        const size_t to = field.find_last_not_of(" \t");
        host = from == std::string::npos ? "" : field.substr(from, to - from + 1);
    }
    if (hosts != 1 || !loopbackHost(host, pages->port)) {
        c->out = response("403 Forbidden", "text/plain",
                          "brix-view serves 127.0.0.1 and localhost only\n");
    } else if (method != "GET") {
        c->out = response("405 Method Not Allowed", "text/plain", "GET only\n");
    } else if (target == "/") {
        c->out = response("200 OK", "text/html; charset=utf-8", pages->page);
    } else if (target == "/favicon.ico") {
        // Browsers ask for an icon: none, rather than a failed request.
        c->out = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
    } else if (target != "/events") {
        c->out = response("404 Not Found", "text/plain", "no such page\n");
    } else if (std::count_if(pages->connections.begin(), pages->connections.end(),
                             [](const LivePageConnection& p) { return p.following; }) >=
               static_cast<std::ptrdiff_t>(kLivePagesFollowing)) {
        c->out = response("503 Service Unavailable", "text/plain",
                          "brix-view: " + std::to_string(kLivePagesFollowing) +
                              " pages follow the stream already: close one\n");
    } else {
        // A body without a length, ended by the close: as EventSource reads it.
        c->following = true;
        c->answered = false;
        c->out =
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
            "Connection: close\r\n\r\n" +
            pages->hello;
    }
}

// Writes what it can; false when the connection failed.
bool flush(LivePageConnection* c, int64_t now) {
    while (!c->out.empty()) {
        const ssize_t n = send(c->fd, c->out.data(), c->out.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        c->out.erase(0, static_cast<size_t>(n));
        c->progressMillis = now;
    }
    return true;
}

// Reads what is there; false when the peer closed or the connection failed.
bool receive(LivePageConnection* c) {
    char piece[4096];
    for (;;) {
        const ssize_t n = recv(c->fd, piece, sizeof piece, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        if (n == 0) return false;
        // A page that follows sends nothing more; an answered request's rest is not read.
        if (!c->following && !c->answered) c->in.append(piece, static_cast<size_t>(n));
        if (c->in.size() > kLiveRequestBytes) return true;
    }
}

void accept(LivePages* pages, int64_t now) {
    for (;;) {
        const int fd = accept4(pages->listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // EAGAIN, or out of descriptors: the next turn tries again
        }
        const auto open = std::count_if(pages->connections.begin(), pages->connections.end(),
                                        [](const LivePageConnection& c) { return !c.done; });
        if (static_cast<size_t>(open) >= kLiveConnections) {
            // Room for the newcomer: the oldest connection that is not a page following goes.
            auto oldest =
                std::find_if(pages->connections.begin(), pages->connections.end(),
                             [](const LivePageConnection& c) { return !c.following && !c.done; });
            if (oldest == pages->connections.end()) {
                close(fd);
                continue;
            }
            oldest->done = true;
        }
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        LivePageConnection c;
        c.fd = fd;
        c.openedMillis = now;
        c.progressMillis = now;
        pages->connections.push_back(std::move(c));
    }
}

}  // namespace

bool livePagesListen(LivePages* pages, int portWanted, std::string* error) {
    int port = portWanted;
    pages->listener = liveListenOnLoopback(&port, 64, error);
    pages->port = port;
    return pages->listener >= 0;
}

void livePagesWatch(const LivePages& pages, std::vector<pollfd>* fds) {
    fds->push_back({pages.listener, POLLIN, 0});
    for (const LivePageConnection& c : pages.connections) {
        fds->push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
    }
}

void livePagesStep(LivePages* pages, const pollfd* ready, size_t count, int64_t now) {
    std::vector<LivePageConnection>& all = pages->connections;
    // The descriptors polled are the listener's and then the connections' of the last watch,
    // which are the first ones of `all` still.
    for (size_t k = 1; k < count && k - 1 < all.size(); ++k) {
        LivePageConnection& c = all[k - 1];
        if (ready[k].fd != c.fd || ready[k].revents == 0) continue;
        if ((ready[k].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !receive(&c)) {
            c.done = true;
            continue;
        }
        if (!c.answered && !c.following) {
            if (c.in.find("\r\n\r\n") != std::string::npos) {
                answer(pages, &c);
            } else if (c.in.size() > kLiveRequestBytes) {
                c.answered = true;
                c.out = response("431 Request Header Fields Too Large", "text/plain",
                                 "the request's head is too long\n");
            }
        }
    }
    if (count > 0 && (ready[0].revents & POLLIN) != 0) accept(pages, now);
    for (LivePageConnection& c : all) {
        if (c.done) continue;
        if (c.following && c.out.empty()) {
            if (!pages->hub->next(&c.cursor, &c.out, std::chrono::milliseconds(0), kEventsAtOnce)) {
                c.done = true;  // stopping
                continue;
            }
            if (c.out.empty() && now - c.progressMillis >= kCommentMillis) c.out = ":\n\n";
        }
        if (!flush(&c, now)) {
            c.done = true;
        } else if (c.answered && c.out.empty()) {
            c.done = true;  // answered and written: the request is done
        } else if (!c.answered && !c.following && now - c.openedMillis >= kLiveRequestMillis) {
            c.done = true;  // not a whole request in time, however slowly it came
        } else if (!c.out.empty() && now - c.progressMillis >= kLiveStuckMillis) {
            c.done = true;  // a reader that takes nothing
        }
    }
    size_t kept = 0;
    for (size_t k = 0; k < all.size(); ++k) {
        if (all[k].done) {
            close(all[k].fd);
        } else {
            if (kept != k) all[kept] = std::move(all[k]);
            ++kept;
        }
    }
    all.resize(kept);
}

void livePagesClose(LivePages* pages) {
    for (LivePageConnection& c : pages->connections) close(c.fd);
    pages->connections.clear();
    if (pages->listener >= 0) close(pages->listener);
    pages->listener = -1;
}
