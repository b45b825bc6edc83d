// The live view's page server (docs/view.md, "Live"): the page, its icon and the events of
// live_hub.h over HTTP on the loopback address, served by one event loop rather than a thread
// per connection, so that no client can hold up another. A page that follows the events costs
// an open socket, not a worker; at most kLivePagesFollowing follow at once and the next is told
// so (503). Every other request must arrive whole within kLiveRequestMillis of its connection,
// however slowly its bytes come, and is answered and closed; the oldest unanswered connection
// makes room when kLiveConnections are open. Time is given to each step, never read here, so a
// test drives it.
//
// One thread (the tool's loop) owns a LivePages; the hub is the only thing shared.
#ifndef BRIX_TOOLS_VIEW_LIVE_PAGES_H
#define BRIX_TOOLS_VIEW_LIVE_PAGES_H

#include <poll.h>

#include <cstdint>
#include <string>
#include <vector>

#include "view/live/live_hub.h"

constexpr size_t kLivePagesFollowing = 32;
constexpr size_t kLiveConnections = 256;  // open at once, pages following included
constexpr int64_t kLiveRequestMillis = 5000;
constexpr int64_t kLiveStuckMillis = 30000;  // a page that takes nothing for this long goes
constexpr size_t kLiveRequestBytes = 8192;   // the most a request's head may hold

struct LivePageConnection {
    int fd = -1;
    int64_t openedMillis = 0;
    int64_t progressMillis = 0;  // the last time bytes went out
    std::string in;              // the request's head as it comes
    std::string out;             // bytes not yet written
    bool following = false;      // a page following the events
    bool answered = false;       // closed once `out` is written
    bool done = false;           // closed at the end of the step
    uint64_t cursor = 0;         // in the hub, while following
};

struct LivePages {
    int listener = -1;
    int port = 0;
    LiveHub* hub = nullptr;
    std::string page;   // the live page's HTML
    std::string hello;  // the first event a following page gets
    std::vector<LivePageConnection> connections;
};

// Listens on 127.0.0.1:port (0: any free port; `port` is then the one taken). False with the
// reason.
bool livePagesListen(LivePages* pages, int port, std::string* error);
// The descriptors to wait on, appended to *fds.
void livePagesWatch(const LivePages& pages, std::vector<pollfd>* fds);
// One turn of the loop at nowMillis: `ready` is what livePagesWatch added, as poll returned it
// (the same count; empty when poll was not asked). Accepts, reads, answers, writes the events
// the hub has for each page, and closes what is done or past its time.
void livePagesStep(LivePages* pages, const pollfd* ready, size_t count, int64_t nowMillis);
void livePagesClose(LivePages* pages);

#endif
