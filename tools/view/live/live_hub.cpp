#include "view/live/live_hub.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "view/page.h"

LiveHub::LiveHub(int64_t keepSeconds)
    : keepMicros_(keepSeconds * 1000000),
      keepRecords_(static_cast<size_t>(keepSeconds) * kLiveKeepRecordsPerSecond) {}

std::string liveEventText(const char* kind, const std::string& json) {
    // Its exact size: kept for minutes by the thousand, a string grown by appending would hold
    // up to twice its bytes.
    static const char kData[] = "\ndata: ";
    std::string text;
    text.reserve(7 + std::strlen(kind) + sizeof kData - 1 + json.size() + 2);
    text.append("event: ").append(kind).append(kData).append(json).append("\n\n");
    return text;
}

void LiveHub::push_locked(bool record, bool notice, int64_t tMicros, std::string text) {
    events_.push_back({nextSeq_++, record, notice, tMicros, std::move(text)});
    if (record) {
        ++records_;
        newest_ = tMicros;
    }
    if (notice && ++keptNotices_ > kLiveKeepNotices) {
        // The oldest notice goes; a page that had not had it yet misses only that notice.
        const auto oldest =
            std::find_if(events_.begin(), events_.end(), [](const Event& e) { return e.notice; });
        events_.erase(oldest);
        --keptNotices_;
    }
    // The oldest record goes, with whatever came before it (the session's start is kept
    // aside), while too many are kept or it is older than the kept minutes before the record
    // that came last.
    for (;;) {
        size_t k = 0;
        while (k < events_.size() && !events_[k].record) ++k;
        if (k == events_.size()) break;
        if (records_ <= keepRecords_ && events_[k].tMicros >= newest_ - keepMicros_) break;
        for (size_t j = 0; j < k; ++j) keptNotices_ -= events_[j].notice ? 1 : 0;
        letGoUpTo_ = events_[k].seq;
        events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(k) + 1);
        --records_;
    }
    added_.notify_all();
}

void LiveHub::startSession(const std::string& json) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    records_ = 0;
    keptNotices_ = 0;
    letGoUpTo_ = nextSeq_ - 1;
    session_ = liveEventText("session", json);
    sessionSeq_ = nextSeq_;
    push_locked(false, false, 0, session_);
}

void LiveHub::addRecord(const std::string& json, int64_t tMicros) {
    std::lock_guard<std::mutex> lock(mutex_);
    push_locked(true, false, tMicros, liveEventText("record", json));
}

void LiveHub::add(const char* kind, const std::string& json) {
    std::lock_guard<std::mutex> lock(mutex_);
    push_locked(false, false, 0, liveEventText(kind, json));
}

void LiveHub::addNotice(const std::string& how, const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++notices_;
    push_locked(false, true, 0,
                liveEventText("notice", "{\"how\":" + viewJsonString(how) +
                                            ",\"message\":" + viewJsonString(message) +
                                            ",\"number\":" + std::to_string(notices_) + "}"));
}

bool LiveHub::next(uint64_t* cursor, std::string* out, std::chrono::milliseconds wait,
                   size_t most) {
    std::unique_lock<std::mutex> lock(mutex_);
    added_.wait_for(lock, wait, [&] { return stopping_ || nextSeq_ - 1 > *cursor; });
    if (stopping_) return false;
    if (*cursor < letGoUpTo_) {
        // The page missed records: it starts the session again from what is kept.
        if (!session_.empty() && letGoUpTo_ >= sessionSeq_) out->append(session_);
        *cursor = letGoUpTo_;
    }
    // Notices let go leave gaps in the numbers: the first event after the cursor is searched.
    auto k = std::upper_bound(events_.begin(), events_.end(), *cursor,
                              [](uint64_t seq, const Event& e) { return seq < e.seq; });
    for (; k != events_.end() && most > 0; ++k, --most) {
        out->append(k->text);
        *cursor = k->seq;
    }
    if (k == events_.end()) *cursor = std::max(*cursor, nextSeq_ - 1);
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

uint64_t LiveHub::notices() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return notices_;
}

size_t LiveHub::keptEvents() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.size();
}
