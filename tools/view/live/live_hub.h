// The live view's events and the pages that follow them (docs/view.md, "Live"). The tool adds
// each event once; every page that asks gets the events after the last one it had, and a page
// that opens later gets the current session from as far back as it is kept: its records of the
// last kLiveKeepMinutes minutes (or the seconds given), and at most kLiveKeepRecordsPerSecond a
// second of them, so hours of streaming hold the tool's memory and a page's to that. Earlier
// events are let go.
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

class LiveHub {
  public:
    // Keeps the records of the last keepSeconds seconds, at most keepSeconds x
    // kLiveKeepRecordsPerSecond of them.
    explicit LiveHub(int64_t keepSeconds = kLiveKeepMinutes * 60);

    // A new session (a stream whose header was read): every earlier event is let go.
    void startSession(const std::string& json);
    // A record of the current session, at tMicros from its first record.
    void addRecord(const std::string& json, int64_t tMicros);
    // Anything else pages are told: "end" of the current session, "notice" of a stream that
    // was refused.
    void add(const char* kind, const std::string& json);

    // Appends to *out, as Server-Sent Events, the events after *cursor (at most `most`) and
    // moves the cursor past them, waiting up to `wait` for one to come. A page whose cursor is
    // before the events kept (a page that opens, or one too slow to keep up) gets the current
    // session's start first. False once stopping.
    bool next(uint64_t* cursor, std::string* out, std::chrono::milliseconds wait, size_t most);
    void stop();

    size_t keptRecords() const;
    size_t keptEvents() const;

  private:
    struct Event {
        uint64_t seq;
        bool record;
        int64_t tMicros;
        std::string text;
    };
    void push_locked(bool record, int64_t tMicros, std::string text);

    mutable std::mutex mutex_;
    std::condition_variable added_;
    std::deque<Event> events_;
    uint64_t nextSeq_ = 1;  // a page's cursor starts at 0: before every event
    size_t records_ = 0;
    int64_t newest_ = 0;  // the latest record time kept
    int64_t keepMicros_;
    size_t keepRecords_;
    std::string session_;  // the current session's start, kept while its records go
    uint64_t sessionSeq_ = 0;
    bool stopping_ = false;
};

// One Server-Sent Event: "event: KIND\ndata: JSON\n\n" (the JSON is one line).
std::string liveEventText(const char* kind, const std::string& json);

#endif
