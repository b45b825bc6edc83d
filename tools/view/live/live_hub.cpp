#include "view/live/live_hub.h"

#include <algorithm>
#include <cstddef>

LiveHub::LiveHub(int64_t keepSeconds)
    : keepMicros_(keepSeconds * 1000000),
      keepRecords_(static_cast<size_t>(keepSeconds) * kLiveKeepRecordsPerSecond) {}

std::string liveEventText(const char* kind, const std::string& json) {
    return std::string("event: ") + kind + "\ndata: " + json + "\n\n";
}

void LiveHub::push_locked(bool record, int64_t tMicros, std::string text) {
    events_.push_back({nextSeq_++, record, tMicros, std::move(text)});
    if (record) {
        ++records_;
        // A clock set back does not make the kept minutes longer.
        newest_ = records_ == 1 ? tMicros : std::max(newest_, tMicros);
    }
    // The oldest record goes, with whatever came before it (the session's start is kept
    // aside), while too many are kept or it is older than the kept minutes before the newest.
    for (;;) {
        size_t k = 0;
        while (k < events_.size() && !events_[k].record) ++k;
        if (k == events_.size()) break;
        if (records_ <= keepRecords_ && events_[k].tMicros >= newest_ - keepMicros_) break;
        events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(k) + 1);
        --records_;
    }
    added_.notify_all();
}

void LiveHub::startSession(const std::string& json) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    records_ = 0;
    session_ = liveEventText("session", json);
    sessionSeq_ = nextSeq_;
    push_locked(false, 0, session_);
}

void LiveHub::addRecord(const std::string& json, int64_t tMicros) {
    std::lock_guard<std::mutex> lock(mutex_);
    push_locked(true, tMicros, liveEventText("record", json));
}

void LiveHub::add(const char* kind, const std::string& json) {
    std::lock_guard<std::mutex> lock(mutex_);
    push_locked(false, 0, liveEventText(kind, json));
}

bool LiveHub::next(uint64_t* cursor, std::string* out, std::chrono::milliseconds wait,
                   size_t most) {
    std::unique_lock<std::mutex> lock(mutex_);
    added_.wait_for(lock, wait, [&] { return stopping_ || nextSeq_ - 1 > *cursor; });
    if (stopping_) return false;
    if (events_.empty()) return true;
    const uint64_t first = events_.front().seq;
    if (*cursor + 1 < first) {
        // The page missed events: it starts the session again from what is kept.
        if (!session_.empty() && first > sessionSeq_) out->append(session_);
        *cursor = first - 1;
    }
    for (size_t k = static_cast<size_t>(*cursor + 1 - first); k < events_.size() && most > 0;
         ++k, --most) {
        out->append(events_[k].text);
        *cursor = events_[k].seq;
    }
    return true;
}

void LiveHub::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    added_.notify_all();
}

size_t LiveHub::keptRecords() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

size_t LiveHub::keptEvents() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.size();
}
