// The live view's events and the pages that follow them (docs/view.md, "Live"). The tool adds
// each event once; every page that asks gets the events after the last one it had, and a page
// that opens later gets the current session from as far back as it is kept: its records of the
// last kLiveKeepMinutes minutes (or the seconds given), and at most kLiveKeepRecordsPerSecond a
// second of them, so hours of streaming hold the tool's memory and a page's to that. Earlier
// events are let go. The window is kept by arrival order: the oldest record to arrive goes
// first, and the kept time is measured back from the record that came last, not from the
// largest time seen (the decoder leaves out a record whose time jumps far from the one before).
// Notices are bounded too: the last kLiveKeepNotices are kept, each numbered, so that a page can
// say how many came before them.
//
// Any thread: one mutex guards the events; pages wait on its condition.
#ifndef BRIX_TOOLS_VIEW_LIVE_HUB_H
#define BRIX_TOOLS_VIEW_LIVE_HUB_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

constexpr int64_t kLiveKeepMinutes = 5;
// A kit's 60 records a second, and a quarter more for a stream that comes faster: the page keeps
// as many.
constexpr size_t kLiveKeepRecordsPerSecond = 75;
constexpr size_t kLiveKeepRecords = kLiveKeepMinutes * 60 * kLiveKeepRecordsPerSecond;
constexpr size_t kLiveKeepNotices = 8;

class LiveHub {
  public:
    // Keeps the records of the last keepSeconds seconds, at most keepSeconds x
    // kLiveKeepRecordsPerSecond of them.
    explicit LiveHub(int64_t keepSeconds = kLiveKeepMinutes * 60);

    // A new session (a stream whose header was read): every earlier event is let go.
    void startSession(const std::string& json);
    // A record of the current session, at tMicros from its first record.
    void addRecord(const std::string& json, int64_t tMicros);
    // "end" of the current session (its JSON object).
    void add(const char* kind, const std::string& json);
    // A stream refused, closed or replaced, or records left out: {"how":H,"message":M,"number":N},
    // N counting every notice since the tool started. Only the last kLiveKeepNotices are kept.
    void addNotice(const std::string& how, const std::string& message);

    // Appends to *out, as Server-Sent Events, the events after *cursor (at most `most`) and
    // moves the cursor past them, waiting up to `wait` for one to come. A page whose cursor is
    // before the events kept (a page that opens, or one too slow to keep up) gets the current
    // session's start first. False once stopping.
    bool next(uint64_t* cursor, std::string* out, std::chrono::milliseconds wait, size_t most);
    void stop();

    size_t keptRecords() const;
    size_t keptEvents() const;
    uint64_t notices() const;  // every notice added

  private:
    struct Event {
        uint64_t seq;
        bool record;
        bool notice;
        int64_t tMicros;
        std::string text;
    };
    void push_locked(bool record, bool notice, int64_t tMicros, std::string text);

    mutable std::mutex mutex_;
    std::condition_variable added_;
    std::deque<Event> events_;
    uint64_t nextSeq_ = 1;  // a page's cursor starts at 0: before every event
    size_t records_ = 0;
    size_t keptNotices_ = 0;
    uint64_t notices_ = 0;
    int64_t newest_ = 0;      // the time of the record that came last
    uint64_t letGoUpTo_ = 0;  // the last event let go from the front, with the records
    int64_t keepMicros_;
    size_t keepRecords_;
    std::string session_;  // the current session's start, kept while its records go
    uint64_t sessionSeq_ = 0;
    bool stopping_ = false;
};

// One Server-Sent Event: "event: KIND\ndata: JSON\n\n" (the JSON is one line).
std::string liveEventText(const char* kind, const std::string& json);

#endif
