#include "store/pose_history.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "store/pose_status.h"
#include "store/record_seqlock.h"
#include "store/versioned_ring.h"

namespace {

using brixstore::RingState;
using brixstore::StdAtomics;
using brixstore::WideWord;

static_assert(sizeof(PoseSample) == 72, "a sample is nine 64-bit words");
using Ring = brixstore::VersionedRing<PoseSample, WideWord, POSE_HISTORY_CAPACITY, StdAtomics>;
// The kept sample with a flag, so that "none yet" is a version like any other.
struct KeptSample {
    PoseSample sample;
    uint32_t present;
    uint32_t unused;
};
using KeptCell = brixstore::VersionedCell<KeptSample, WideWord, StdAtomics>;
// The words that hold a sample's time and ordinal: all a search reads.
constexpr size_t kKeyWords =
    (offsetof(PoseSample, ordinal) + sizeof(uint32_t) + sizeof(WideWord) - 1) / sizeof(WideWord);
// A version of the kept sample unchanged for this many states is written again: a reader's
// tags compare modulo 2^32, so no version a reader may need may be 2^31 states old. (The ring's
// own versions are written at least every other lap.)
constexpr uint64_t kRefreshStates = uint64_t{1} << 20;

// Each device's ring starts on a cache line of its own, so that readers of one device never
// share a line with the writer's stores to another: the padding that costs is intended.
// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding)
struct alignas(64) DeviceRing {
    Ring ring;
    // The last tracked sample before the latest loss of tracking, in the ring's states.
    KeptCell lastTracked;
    // 1 once a tracked sample was appended, the ordinal of the first one in firstTracked;
    // written once, before the state that holds that sample.
    std::atomic<uint32_t> hasTracked{0};
    std::atomic<uint32_t> firstTracked{0};
};

// The writer's own memory of each device's previous sample (intake thread only); the sample
// itself is in the ring.
struct WriterState {
    int64_t previousTime;  // INT64_MIN before the first sample
    uint32_t count;
    bool previousTracked;
    bool trackedEver;
};

DeviceRing rings[POSE_HISTORY_DEVICES];
WriterState writers[POSE_HISTORY_DEVICES] = {{INT64_MIN, 0, false, false},
                                             {INT64_MIN, 0, false, false},
                                             {INT64_MIN, 0, false, false},
                                             {INT64_MIN, 0, false, false}};

// The seven floats of position and orientation tested at once (it runs for every device of
// every frame): a float is not finite exactly when its exponent bits are all ones. The two
// loads of four lanes overlap in rot.x.
bool finite(const TrackedDevicePose& pose) {
    static_assert(offsetof(TrackedDevicePose, pos) == 0 && offsetof(TrackedDevicePose, rot) == 12,
                  "position and orientation are seven floats in a row");
    using Lanes = uint32_t __attribute__((vector_size(16)));
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&pose);
    Lanes low;
    Lanes high;
    std::memcpy(&low, bytes, sizeof low);
    std::memcpy(&high, bytes + offsetof(TrackedDevicePose, rot), sizeof high);
    const Lanes exponent = {0x7f800000u, 0x7f800000u, 0x7f800000u, 0x7f800000u};
    const Lanes bad = ((low & exponent) == exponent) | ((high & exponent) == exponent);
    uint64_t halves[2];
    std::memcpy(halves, &bad, sizeof halves);
    return (halves[0] | halves[1]) == 0;
}

bool tracked(const TrackedDevicePose& pose) {
    return statusIsTracked(pose.status) && finite(pose);
}

DeviceRing* ringOf(DeviceType deviceType) {
    if (deviceType < 0 || deviceType >= POSE_HISTORY_DEVICES) return nullptr;
    return &rings[deviceType];
}

RingState stateOf(const PoseHistoryView& view) {
    return RingState{view.count, view.version};
}

// The kept sample's version in a state: 1, none: 0, lapped: -1.
int readLastTracked(const DeviceRing& ring, const PoseHistoryView& view, PoseSample* out) {
    KeptSample kept;
    if (!ring.lastTracked.read(brixstore::stateTag(view.version), &kept, KeptCell::kWords)) {
        return -1;
    }
    if (kept.present == 0) return 0;
    *out = kept.sample;
    return 1;
}

// The rare steps of an append, out of line: a loss of tracking begins (keep the last tracked
// sample beyond the ring's reach, so that a long loss still holds it), the first tracked
// sample comes, or a lap begins (a kept sample long unchanged is written again,
// kRefreshStates).
__attribute__((noinline)) void appendRareSteps(DeviceRing* ring, WriterState& writer,
                                               bool isTracked, uint64_t serial) {
    if (writer.previousTracked && !isTracked) {
        KeptSample kept{};
        ring->ring.readOwn(writer.count - 1u, &kept.sample);
        kept.present = 1u;
        ring->lastTracked.stage(serial, kept);
    } else if ((writer.count & (POSE_HISTORY_CAPACITY - 1)) == 0 &&
               serial - ring->lastTracked.stagedAt > kRefreshStates) {
        KeptSample kept;
        ring->lastTracked.readOwn(&kept);
        ring->lastTracked.stage(serial, kept);
    }
    if (isTracked && !writer.trackedEver) {
        writer.trackedEver = true;
        ring->firstTracked.store(writer.count, std::memory_order_relaxed);
        ring->hasTracked.store(1, std::memory_order_release);
    }
}

// One device's append; inlined into the frame's four, whose devices are then constants.
__attribute__((always_inline)) inline void appendTo(DeviceRing* ring, WriterState& writer,
                                                    const TrackedDevicePose* pose,
                                                    int64_t nowNanos) {
    const bool isTracked = tracked(*pose);
    const uint32_t ordinal = writer.count;
    // Tracking that comes or goes, or a new lap: one test on the common path.
    if (__builtin_expect(
            isTracked != writer.previousTracked || (ordinal & (POSE_HISTORY_CAPACITY - 1)) == 0,
            0)) {
        appendRareSteps(ring, writer, isTracked, ring->ring.staging());
    }
    PoseSample sample;
    // The first sample's previous time is INT64_MIN: any time is at or after it.
    sample.timeNanos = nowNanos >= writer.previousTime ? nowNanos : writer.previousTime;
    sample.ordinal = ordinal;
    sample.pose = *pose;
    writer.previousTime = sample.timeNanos;
    writer.previousTracked = isTracked;
    writer.count = ordinal + 1u;
    ring->ring.stage(ordinal, sample);
    ring->ring.publish(writer.count);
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
    if (ring != nullptr) appendTo(ring, writers[deviceType], pose, nowNanos);
}

void poseHistoryRestampNewest(const int64_t* times, int32_t count) {
    if (count <= 0) return;
    for (DeviceType d = 0; d < POSE_HISTORY_DEVICES; ++d) {
        DeviceRing& ring = rings[d];
        WriterState& writer = writers[d];
        const uint32_t total = writer.count;
        uint32_t n = static_cast<uint32_t>(count) < total ? static_cast<uint32_t>(count) : total;
        // Revisions reach only the newest samples; the ring keeps them all.
        if (n > POSE_HISTORY_CAPACITY - 1) n = POSE_HISTORY_CAPACITY - 1;
        if (n == 0) continue;
        const uint32_t firstRevised = total - n;
        int64_t floor = INT64_MIN;
        if (total > n) {
            PoseSample before;
            ring.ring.readOwn(firstRevised - 1u, &before);
            floor = before.timeNanos;
        }
        const uint64_t serial = ring.ring.staging();
        // The kept sample of a loss that began inside the burst takes its new time too.
        KeptSample kept;
        ring.lastTracked.readOwn(&kept);
        const bool keptRevised = kept.present != 0 && kept.sample.ordinal - firstRevised < n;
        for (uint32_t j = 0; j < n; ++j) {
            const uint32_t ordinal = firstRevised + j;
            PoseSample sample;
            ring.ring.readOwn(ordinal, &sample);
            const int64_t revised = times[static_cast<uint32_t>(count) - n + j];
            // A revised time may be later than the old one; never before the sample before it.
            sample.timeNanos = revised < floor ? floor : revised;
            floor = sample.timeNanos;
            ring.ring.stage(ordinal, sample);
            if (keptRevised && kept.sample.ordinal == ordinal) {
                kept.sample.timeNanos = sample.timeNanos;
                ring.lastTracked.stage(serial, kept);
            }
        }
        writer.previousTime = floor;
        ring.ring.publish(total);
    }
}

void poseHistoryRecordFrame(const TrackedDevicePose* const poses[POSE_HISTORY_DEVICES],
                            int64_t nowNanos) {
    static_assert(POSE_HISTORY_DEVICES == 4, "one append a device");
    appendTo(&rings[0], writers[0], poses[0], nowNanos);
    appendTo(&rings[1], writers[1], poses[1], nowNanos);
    appendTo(&rings[2], writers[2], poses[2], nowNanos);
    appendTo(&rings[3], writers[3], poses[3], nowNanos);
}

int32_t poseHistoryView(DeviceType deviceType, PoseHistoryView* out) {
    const DeviceRing* ring = ringOf(deviceType);
    if (ring == nullptr) return 0;
    const RingState s = ring->ring.state();
    *out = PoseHistoryView{deviceType, s.count, s.number};
    return 1;
}

int32_t poseHistoryViewRead(const PoseHistoryView* view, uint32_t ordinal, PoseSample* out) {
    const DeviceRing* ring = ringOf(view->device);
    if (ring == nullptr || !Ring::holds(stateOf(*view), ordinal)) return 0;
    // The ordinal is checked too, though the tags alone decide (the model check proves it).
    return ring->ring.read(stateOf(*view), ordinal, out) && out->ordinal == ordinal ? 1 : 0;
}

int32_t poseHistoryViewTime(const PoseHistoryView* view, uint32_t ordinal, int64_t* timeNanos) {
    const DeviceRing* ring = ringOf(view->device);
    if (ring == nullptr || !Ring::holds(stateOf(*view), ordinal)) return 0;
    PoseSample head;
    if (!ring->ring.read(stateOf(*view), ordinal, &head, kKeyWords) || head.ordinal != ordinal) {
        return 0;
    }
    *timeNanos = head.timeNanos;
    return 1;
}

int32_t poseHistoryViewLastTracked(const PoseHistoryView* view, PoseSample* out) {
    const DeviceRing* ring = ringOf(view->device);
    return ring == nullptr ? 0 : readLastTracked(*ring, *view, out);
}

uint32_t poseHistoryCount(DeviceType deviceType) {
    const DeviceRing* ring = ringOf(deviceType);
    return ring == nullptr ? 0 : ring->ring.state().count;
}

// The getters of the newest state below start again from a new view when the writer laps
// theirs: only writes during their own reads do, so this ends.
int64_t poseHistoryTimeOf(DeviceType deviceType, uint32_t ordinal) {
    PoseHistoryView view;
    while (poseHistoryView(deviceType, &view) != 0 && Ring::holds(stateOf(view), ordinal)) {
        int64_t t;
        if (poseHistoryViewTime(&view, ordinal, &t) != 0) return t;
    }
    return 0;
}

int32_t poseHistoryRead(DeviceType deviceType, uint32_t ordinal, PoseSample* out) {
    PoseHistoryView view;
    while (poseHistoryView(deviceType, &view) != 0 && Ring::holds(stateOf(view), ordinal)) {
        if (poseHistoryViewRead(&view, ordinal, out) != 0) return 1;
    }
    return 0;
}

int32_t poseHistoryLastTracked(DeviceType deviceType, PoseSample* out) {
    PoseHistoryView view;
    while (poseHistoryView(deviceType, &view) != 0) {
        const int32_t found = poseHistoryViewLastTracked(&view, out);
        if (found >= 0) return found;
    }
    return 0;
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
