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
    // 1 once a tracked sample was appended, the ordinal of the first one in firstTracked.
    std::atomic<uint32_t> hasTracked{0};
    std::atomic<uint32_t> firstTracked{0};
    // The slot times again, one word each, so that a search reads 8 bytes per probe.
    std::atomic<int64_t> times[POSE_HISTORY_CAPACITY] = {};
    SequencedRecord<PoseSample> slots[POSE_HISTORY_CAPACITY];
};

// The writer's own memory of each device's previous sample (intake thread only).
struct WriterState {
    PoseSample previous;
    bool any;
    bool previousTracked;
    bool trackedEver;
};

DeviceRing rings[POSE_HISTORY_DEVICES];
WriterState writers[POSE_HISTORY_DEVICES];

// One test instead of seven (it runs for every device of every frame): in double, a sum of
// seven floats cannot overflow, so it is finite exactly when all of them are.
bool finite(const TrackedDevicePose& pose) {
    const double sum = static_cast<double>(pose.pos.x) + pose.pos.y + pose.pos.z + pose.rot.x +
                       pose.rot.y + pose.rot.z + pose.rot.w;
    return std::isfinite(sum);
}

bool tracked(const TrackedDevicePose& pose) {
    return statusIsTracked(pose.status) && finite(pose);
}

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
    return finite(*pose) ? 1 : 0;
}

int32_t poseSampleTracked(const TrackedDevicePose* pose) {
    return tracked(*pose) ? 1 : 0;
}

void poseHistoryAppend(DeviceType deviceType, const TrackedDevicePose* pose, int64_t nowNanos) {
    DeviceRing* ring = ringOf(deviceType);
    if (ring == nullptr) return;
    WriterState& writer = writers[deviceType];
    const bool isTracked = tracked(*pose);
    // A loss of tracking begins: keep the last tracked sample beyond the ring's reach, so that
    // a long loss still holds it.
    if (writer.previousTracked && !isTracked) {
        sequencedWriteExclusive(ring->lastTracked, writer.previous);
        ring->hasLastTracked.store(1, std::memory_order_release);
    }
    const uint32_t ordinal = ring->count.load(std::memory_order_relaxed);
    if (isTracked && !writer.trackedEver) {
        writer.trackedEver = true;
        ring->firstTracked.store(ordinal, std::memory_order_relaxed);
        ring->hasTracked.store(1, std::memory_order_release);
    }
    PoseSample& sample = writer.previous;
    if (!writer.any || nowNanos >= sample.timeNanos) sample.timeNanos = nowNanos;
    sample.ordinal = ordinal;
    sample.pose = *pose;
    writer.any = true;
    writer.previousTracked = isTracked;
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

void poseHistoryRecordFrame(const TrackedDevicePose* const poses[POSE_HISTORY_DEVICES],
                            int64_t nowNanos) {
    for (DeviceType d = 0; d < POSE_HISTORY_DEVICES; ++d) poseHistoryAppend(d, poses[d], nowNanos);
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
    // Ordinals count modulo 2^32: a kept sample lies within the ring's capacity of the count,
    // so the first tracked one came before it unless it lies within that distance after it.
    // (Wrong only once 2^32 samples have followed the first tracked one: two years at 60 Hz.)
    const uint32_t since = ordinal - ring->firstTracked.load(std::memory_order_relaxed);
    return since != 0 && since < 0u - static_cast<uint32_t>(POSE_HISTORY_CAPACITY) ? 1 : 0;
}

}  // extern "C"
