#include "predict/pose_query.h"

#include <atomic>

#include "platform/clock.h"
#include "platform/export_alias.h"
#include "platform/log.h"
#include "predict/pose_at_time.h"
#include "store/pose_history.h"
#include "store/record_seqlock.h"
#include "store/sample_clock.h"
#include "store/store.h"

namespace {

constexpr int64_t kDefaultHorizonNanos = 50000000;
constexpr int64_t kMostHorizonNanos = 200000000;

std::atomic<int64_t> horizonLimit{kDefaultHorizonNanos};

// A time asked more than this far from the monotonic clock is a caller's mistake (another
// clock, or another unit), warned of at most once in kClockWarningEveryNanos.
constexpr int64_t kClockMistakeNanos = 10000000000;
constexpr int64_t kClockWarningEveryNanos = 10000000000;
constexpr int64_t kNanosPerMilli = 1000000;
constexpr int64_t kDayNanos = 86400000000000;
// The monotonic time of the last such warning; INT64_MIN before the first.
std::atomic<int64_t> lastClockWarning{INT64_MIN};

bool within(int64_t a, int64_t b, int64_t most) {
    return (a > b ? brixpredict::elapsed(b, a) : brixpredict::elapsed(a, b)) <=
           static_cast<uint64_t>(most);
}

// Called only for a time far from the newest sample, so the fast path reads no clock.
void noteCallersClock(int64_t request) {
    const int64_t now = brixMonotonicNanos();
    if (within(request, now, kClockMistakeNanos)) return;  // the kit is only silent
    int64_t last = lastClockWarning.load(std::memory_order_relaxed);
    if (last != INT64_MIN && within(now, last, kClockWarningEveryNanos - 1)) return;
    // One thread of those that meet the mistake at once warns.
    if (!lastClockWarning.compare_exchange_strong(last, now, std::memory_order_relaxed)) return;
    struct timeval wall;
    brixClockNow(&wall);
    const int64_t wallNanos =
        static_cast<int64_t>(wall.tv_sec) * 1000000000 + static_cast<int64_t>(wall.tv_usec) * 1000;
    if (within(request, now / kNanosPerMilli, kClockMistakeNanos / kNanosPerMilli)) {
        brixLogWarn(
            "GetPoseAtTime: the time looks like milliseconds, not nanoseconds; pass "
            "System.nanoTime()");
    } else if (within(request, wallNanos / kNanosPerMilli, kDayNanos / kNanosPerMilli) ||
               within(request, wallNanos, kDayNanos)) {
        brixLogWarn(
            "GetPoseAtTime: the time looks like the wall clock (currentTimeMillis); pass "
            "System.nanoTime()");
    } else {
        brixLogWarn(
            "GetPoseAtTime: the time is more than 10 s from System.nanoTime(); pass "
            "System.nanoTime()");
    }
}

const PoseAtTimeSettings kSettings = poseAtTimeDefaultSettings();

// The motion last fitted to each device's newest sample, with the number of the history's
// state it was fitted in: every new state changes the newest sample (an append, or a revision,
// which always revises the newest), so the same number is the same samples. The fit depends on
// the samples only, not on the time asked, so the first query after a new state fits it and
// the others take a copy. Written by queries, rarely (once per state and device); a query that
// finds the cache being written or holding another state fits for itself, and stores its fit
// only when no other query is storing one: nobody waits.
struct CachedMotion {
    PoseMotion motion;
    uint32_t filled;   // 1 once motion was written
    uint32_t version;  // the state fitted
};
brixstore::SequencedRecord<CachedMotion> cachedMotions[POSE_HISTORY_DEVICES];

// The newest kept samples of one state of a device's history as the resolver's source.
struct HistorySource {
    PoseHistoryView view;
    uint32_t first;  // ordinal of index 0
    uint32_t size;

    uint32_t count() const { return size; }
    bool time(uint32_t i, int64_t* out) const {
        return poseHistoryViewTime(&view, first + i, out) != 0;
    }
    bool read(uint32_t i, PoseSample* out) const {
        return poseHistoryViewRead(&view, first + i, out) != 0;
    }
    int motion(uint32_t i, const PoseSample& newest, const PoseAtTimeSettings& settings,
               PoseMotion* out) {
        brixstore::SequencedRecord<CachedMotion>& record = cachedMotions[view.device];
        CachedMotion cached;
        if (brixstore::sequencedTryRead(record, &cached) && cached.filled != 0 &&
            cached.version == view.version && cached.motion.ordinal == newest.ordinal) {
            *out = cached.motion;
            return 1;
        }
        // Only a fit of samples all read whole from this state is kept.
        if (brixpredict::fitNewestRun(*this, i, newest, settings, out) < 0) return -1;
        brixstore::sequencedTryWrite(record, CachedMotion{*out, 1u, view.version});
        return 1;
    }
    int lastTrackedBefore(uint32_t i, PoseSample* out) const {
        const uint32_t ordinal = first + i;
        // The kept sample before the latest loss of tracking is older than every untracked
        // sample of that loss, and no tracked sample lies between them.
        const int kept = poseHistoryViewLastTracked(&view, out);
        if (kept < 0) return -1;
        if (kept != 0 && static_cast<int32_t>(out->ordinal - ordinal) < 0) return 1;
        // An earlier loss: look back through the ring.
        for (uint32_t j = i; j > 0; --j) {
            if (!read(j - 1, out)) return -1;
            if (poseSampleTracked(&out->pose)) return 1;
        }
        // Tracked before, but that pose has left the history: nothing to hold.
        return poseHistoryTrackedBefore(view.device, ordinal) != 0 ? brixpredict::kPoseHeldUnknown
                                                                   : 0;
    }
};

}  // namespace

extern "C" {

BRIX_HIDDEN int32_t brix_GetPoseAtTime(DeviceType deviceType, int64_t monotonicNanos,
                                       BrixTimedPose* out) {
    if (out == nullptr) return 0;
    // The first query after a frame fits the sample clock, off the frame path.
    sampleClockUpdate();
    if (getConnectedFlag() != 0) {
        const int64_t limit = horizonLimit.load(std::memory_order_relaxed);
        // A state that the writer laps during the search is left for the newest one, as often
        // as it takes: only writes during this query's own reads lap it, so the search ends
        // (docs/reliability.md measures how long it takes under load).
        PoseHistoryView view;
        while (poseHistoryView(deviceType, &view) != 0 && view.count != 0) {
            const uint32_t most = POSE_HISTORY_KEPT;
            const uint32_t kept = view.count < most ? view.count : most;
            HistorySource source{view, view.count - kept, kept};
            int64_t newest = 0;
            const int32_t flags = brixpredict::poseAtTimeResolve(source, monotonicNanos, limit,
                                                                 kSettings, out, &newest);
            if (flags < 0) continue;
            // Cheap: the newest sample's time is near the clock's while the kit sends.
            if (!within(monotonicNanos, newest, kClockMistakeNanos)) {
                noteCallersClock(monotonicNanos);
            }
            return flags;
        }
    }
    *out = BrixTimedPose{};
    return 0;
}
BRIX_EXPORT_ALIAS(GetPoseAtTime);

BRIX_HIDDEN void brix_SetPoseHorizonLimit(int64_t nanos) {
    const int64_t kept = nanos < 0 ? 0 : nanos > kMostHorizonNanos ? kMostHorizonNanos : nanos;
    horizonLimit.store(kept, std::memory_order_relaxed);
}
BRIX_EXPORT_ALIAS(SetPoseHorizonLimit);

int64_t GetPoseHorizonLimit(void) {
    return horizonLimit.load(std::memory_order_relaxed);
}

int64_t poseNewestSampleTimeNanos(DeviceType deviceType) {
    if (getConnectedFlag() == 0) return 0;
    PoseHistoryView view;
    while (poseHistoryView(deviceType, &view) != 0 && view.count != 0) {
        int64_t t;
        if (poseHistoryViewTime(&view, view.count - 1, &t) != 0) return t;
    }
    return 0;
}

}  // extern "C"
