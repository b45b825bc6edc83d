#include "store/pose_history.h"

#include <atomic>
#include <cmath>

#include "store/pose_status.h"

#include "store/record_seqlock.h"
#include "store/store.h"

namespace {

using brixstore::sequencedRead;
using brixstore::SequencedRecord;
using brixstore::sequencedWriteExclusive;

// Each device's ring starts on a cache line of its own, so that readers of one device never
// share a line with the writer's stores to another: the padding that costs is intended.
// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding)
struct DeviceRing {
    alignas(64) std::atomic<uint32_t> count{0};
    SequencedRecord<PoseSample> lastTracked;
    // 1 once lastTracked holds a sample; written before the count that follows it.
    std::atomic<uint32_t> hasLastTracked{0};
    // 1 once a tracked sample was appended; then a tracked sample lies at or before the ordinal
    // trackedBy, which follows the count at a distance that modular comparisons still order.
    std::atomic<uint32_t> hasTracked{0};
    std::atomic<uint32_t> trackedBy{0};
    // The slot times again, one word each, so that a search reads 8 bytes per probe.
    std::atomic<int64_t> times[POSE_HISTORY_CAPACITY] = {};
    SequencedRecord<PoseSample> slots[POSE_HISTORY_CAPACITY];
};

// The writer's own memory of each device's previous sample (intake thread only).
struct WriterState {
    PoseSample previous;
    bool any;
    bool previousTracked;
};

constexpr uint32_t kTrackedByDistance = 1u << 30;

DeviceRing rings[POSE_HISTORY_DEVICES];
WriterState writers[POSE_HISTORY_DEVICES];

DeviceRing* ringOf(DeviceType deviceType) {
    if (deviceType < 0 || deviceType >= POSE_HISTORY_DEVICES) return nullptr;
    return &rings[deviceType];
}

uint32_t slotOf(uint32_t ordinal) {
    return ordinal % POSE_HISTORY_CAPACITY;
}

}  // namespace

extern "C" {

int32_t poseSampleFinite(const TrackedDevicePose* pose) {
    const float values[] = {pose->pos.x, pose->pos.y, pose->pos.z, pose->rot.x,
                            pose->rot.y, pose->rot.z, pose->rot.w};
    for (float v : values) {
        if (!std::isfinite(v)) return 0;
    }
    return 1;
}

int32_t poseSampleTracked(const TrackedDevicePose* pose) {
    return statusIsTracked(pose->status) && poseSampleFinite(pose) != 0 ? 1 : 0;
}

void poseHistoryAppend(DeviceType deviceType, const TrackedDevicePose* pose, int64_t nowNanos) {
    DeviceRing* ring = ringOf(deviceType);
    if (ring == nullptr) return;
    WriterState& writer = writers[deviceType];
    const bool tracked = poseSampleTracked(pose) != 0;
    // A loss of tracking begins: keep the last tracked sample beyond the ring's reach, so that
    // a long loss still holds it.
    if (writer.previousTracked && !tracked) {
        sequencedWriteExclusive(ring->lastTracked, writer.previous);
        ring->hasLastTracked.store(1, std::memory_order_release);
    }
    const uint32_t ordinal = ring->count.load(std::memory_order_relaxed);
    if (tracked && ring->hasTracked.load(std::memory_order_relaxed) == 0) {
        ring->trackedBy.store(ordinal, std::memory_order_relaxed);
        ring->hasTracked.store(1, std::memory_order_release);
    } else if (ring->hasTracked.load(std::memory_order_relaxed) != 0 &&
               ordinal - ring->trackedBy.load(std::memory_order_relaxed) > kTrackedByDistance) {
        ring->trackedBy.store(ordinal - kTrackedByDistance, std::memory_order_relaxed);
    }
    PoseSample& sample = writer.previous;
    if (!writer.any || nowNanos >= sample.timeNanos) sample.timeNanos = nowNanos;
    sample.ordinal = ordinal;
    sample.pose = *pose;
    writer.any = true;
    writer.previousTracked = tracked;
    const uint32_t slot = slotOf(ordinal);
    sequencedWriteExclusive(ring->slots[slot], sample);
    ring->times[slot].store(sample.timeNanos, std::memory_order_relaxed);
    ring->count.store(ordinal + 1u, std::memory_order_release);
}

void poseHistoryRestampNewest(const int64_t* times, int32_t count) {
    for (DeviceType d = 0; d < POSE_HISTORY_DEVICES; ++d) {
        DeviceRing& ring = rings[d];
        WriterState& writer = writers[d];
        const uint32_t total = ring.count.load(std::memory_order_relaxed);
        const uint32_t n =
            static_cast<uint32_t>(count) < total ? static_cast<uint32_t>(count) : total;
        // Oldest first: each new time is earlier than the old one and later than the sample
        // before it, so the ring's times rise at every step.
        for (uint32_t j = 0; j < n; ++j) {
            const uint32_t ordinal = total - n + j;
            const uint32_t slot = slotOf(ordinal);
            PoseSample sample = sequencedRead(ring.slots[slot]);
            sample.timeNanos = times[static_cast<uint32_t>(count) - n + j];
            sequencedWriteExclusive(ring.slots[slot], sample);
            ring.times[slot].store(sample.timeNanos, std::memory_order_relaxed);
            if (ordinal + 1u == total) writer.previous.timeNanos = sample.timeNanos;
        }
        // A loss that began inside the burst kept its last tracked sample with the old time.
        if (n > 0 && ring.hasLastTracked.load(std::memory_order_relaxed) != 0) {
            PoseSample kept = sequencedRead(ring.lastTracked);
            const uint32_t age = total - 1u - kept.ordinal;
            if (age < n) {
                kept.timeNanos = times[static_cast<uint32_t>(count) - 1u - age];
                sequencedWriteExclusive(ring.lastTracked, kept);
            }
        }
    }
}

void poseHistoryRecordFrame(const TrackedDevicePose poses[POSE_HISTORY_DEVICES], int64_t nowNanos) {
    for (DeviceType d = 0; d < POSE_HISTORY_DEVICES; ++d) poseHistoryAppend(d, &poses[d], nowNanos);
}

uint32_t poseHistoryCount(DeviceType deviceType) {
    const DeviceRing* ring = ringOf(deviceType);
    return ring == nullptr ? 0 : ring->count.load(std::memory_order_acquire);
}

int64_t poseHistoryTimeOf(DeviceType deviceType, uint32_t ordinal) {
    const DeviceRing* ring = ringOf(deviceType);
    return ring == nullptr ? 0 : ring->times[slotOf(ordinal)].load(std::memory_order_relaxed);
}

int32_t poseHistoryRead(DeviceType deviceType, uint32_t ordinal, PoseSample* out) {
    const DeviceRing* ring = ringOf(deviceType);
    if (ring == nullptr) return 0;
    *out = sequencedRead(ring->slots[slotOf(ordinal)]);
    return out->ordinal == ordinal ? 1 : 0;
}

int32_t poseHistoryLastTracked(DeviceType deviceType, PoseSample* out) {
    const DeviceRing* ring = ringOf(deviceType);
    if (ring == nullptr || ring->hasLastTracked.load(std::memory_order_acquire) == 0) return 0;
    *out = sequencedRead(ring->lastTracked);
    return 1;
}

int32_t poseHistoryTrackedBefore(DeviceType deviceType, uint32_t ordinal) {
    const DeviceRing* ring = ringOf(deviceType);
    if (ring == nullptr || ring->hasTracked.load(std::memory_order_acquire) == 0) return 0;
    const uint32_t by = ring->trackedBy.load(std::memory_order_relaxed);
    return static_cast<int32_t>(by - ordinal) < 0 ? 1 : 0;
}

}  // extern "C"
