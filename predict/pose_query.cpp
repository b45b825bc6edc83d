#include "predict/pose_query.h"

#include <atomic>

#include "platform/export_alias.h"
#include "predict/pose_at_time.h"
#include "store/pose_history.h"
#include "store/record_seqlock.h"
#include "store/sample_clock.h"
#include "store/store.h"

namespace {

constexpr int64_t kDefaultHorizonNanos = 50000000;
constexpr int64_t kMostHorizonNanos = 200000000;
// A search that the writer overtook is started again; the writer would have to append
// POSE_HISTORY_CAPACITY - POSE_HISTORY_KEPT samples during one search, so a few tries are
// plenty. After them the query answers nothing rather than wait.
constexpr int kTries = 8;

std::atomic<int64_t> horizonLimit{kDefaultHorizonNanos};

const PoseAtTimeSettings kSettings = poseAtTimeDefaultSettings();

// The motion last fitted to each device's newest sample. The fit depends on the samples only,
// not on the time asked, so the first query after a new sample fits it and the others take a
// copy; a query that finds another sample's motion fits its own and replaces it. Written by
// queries (rarely: once per sample and device), so several writers take turns.
struct CachedMotion {
    PoseMotion motion;
    uint32_t filled;  // 1 once motion was written
    uint32_t unused;
};
brixstore::SequencedRecord<CachedMotion> cachedMotions[POSE_HISTORY_DEVICES];

// The newest kept samples of one device's ring as the resolver's source.
struct HistorySource {
    DeviceType device;
    uint32_t first;  // ordinal of index 0
    uint32_t size;

    uint32_t count() const { return size; }
    int64_t time(uint32_t i) const { return poseHistoryTimeOf(device, first + i); }
    bool read(uint32_t i, PoseSample* out) const {
        return poseHistoryRead(device, first + i, out) != 0;
    }
    int motion(uint32_t i, const PoseSample& newest, const PoseAtTimeSettings& settings,
               PoseMotion* out) {
        brixstore::SequencedRecord<CachedMotion>& record = cachedMotions[device];
        const CachedMotion cached = brixstore::sequencedRead(record);
        if (cached.filled != 0 && cached.motion.ordinal == newest.ordinal) {
            *out = cached.motion;
            return 1;
        }
        if (brixpredict::fitNewestRun(*this, i, newest, settings, out) < 0) return -1;
        brixstore::sequencedWrite(record, CachedMotion{*out, 1u, 0u});
        return 1;
    }
    int lastTrackedBefore(uint32_t i, PoseSample* out) const {
        const uint32_t ordinal = first + i;
        // The kept sample before the latest loss of tracking is older than every untracked
        // sample of that loss, and no tracked sample lies between them.
        if (poseHistoryLastTracked(device, out) != 0 &&
            static_cast<int32_t>(out->ordinal - ordinal) < 0) {
            return 1;
        }
        // An earlier loss: look back through the ring.
        for (uint32_t j = i; j > 0; --j) {
            if (!read(j - 1, out)) return -1;
            if (poseSampleTracked(&out->pose)) return 1;
        }
        // Tracked before, but that pose has left the history: nothing to hold.
        return poseHistoryTrackedBefore(device, ordinal) != 0 ? brixpredict::kPoseHeldUnknown : 0;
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
        for (int attempt = 0; attempt < kTries; ++attempt) {
            const uint32_t total = poseHistoryCount(deviceType);
            if (total == 0) break;
            const uint32_t most = POSE_HISTORY_KEPT;
            const uint32_t kept = total < most ? total : most;
            HistorySource source{deviceType, total - kept, kept};
            const int32_t flags =
                brixpredict::poseAtTimeResolve(source, monotonicNanos, limit, kSettings, out);
            if (flags >= 0) return flags;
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
    const uint32_t total = poseHistoryCount(deviceType);
    return total == 0 ? 0 : poseHistoryTimeOf(deviceType, total - 1);
}

}  // extern "C"
