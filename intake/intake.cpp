#include "intake/intake.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "decode/battery.h"
#include "decode/controller_states.h"
#include "decode/current_reports.h"
#include "decode/pose_controller.h"
#include "decode/pose_head.h"
#include "decode/report_bytes.h"
#include "input/input_events.h"
#include "intake/cipher.h"
#include "platform/clock.h"
#include "platform/export_alias.h"
#include "platform/log.h"
#include "store/pose_history.h"
#include "store/sample_clock.h"

namespace {

constexpr int32_t kQueueCapacity = INTAKE_QUEUE_CAPACITY;

struct ReportPair {
    uint8_t a5[REPORT_SIZE];
    uint8_t a6[REPORT_SIZE];
    int64_t arrivalNanos;  // monotonic, taken when the pair was handed in
};

std::atomic<int32_t> channelKey{0};
std::atomic<int32_t> frameLogEnabled{1};

// The decipher-failure window (INTAKE_DECIPHER_*): frames that reached the variant test, those
// of them dropped there, the windows still to stay quiet after a warning, and whether the
// warning stands (given, and every window since failed as well). The decoding thread only.
struct DecipherWindow {
    int32_t frames;
    int32_t variantDrops;
    int32_t quietWindows;
    bool warningStands;
} decipherWindow;

// Counts one frame that reached the variant test; at the end of a window, warns once when most
// of it failed to decipher, then stays quiet for a while.
void noteVariantTest(bool dropped) {
    DecipherWindow& w = decipherWindow;
    ++w.frames;
    if (dropped) ++w.variantDrops;
    if (w.frames < INTAKE_DECIPHER_WINDOW) return;
    const bool failing = w.variantDrops >= INTAKE_DECIPHER_WARN_DROPS;
    w.frames = 0;
    w.variantDrops = 0;
    if (!failing) w.warningStands = false;
    if (w.quietWindows > 0) {
        --w.quietWindows;
        return;
    }
    if (!failing) return;
    brixLogWarn(INTAKE_DECIPHER_WARNING);
    w.quietWindows = INTAKE_DECIPHER_QUIET_WINDOWS;
    w.warningStands = true;
}

// While the wrong-key warning stands, the pairs that pass the variant test do so by chance:
// what they decode to is noise (the decoding thread only).
bool decipherWarningStands() {
    return decipherWindow.warningStands;
}

// What the pose history takes for a device while the warning stands: a loss of tracking, not
// a sample. The orientation is NaN on purpose: a query inside the loss then answers the pose
// held before it, or nothing (flags 0), never these zeros as a pose.
// Out of line: the frame path pays only the test.
__attribute__((noinline)) void recordNoiseAsLoss(
    const TrackedDevicePose* const published[POSE_HISTORY_DEVICES], int64_t stamp) {
    TrackedDevicePose lost[POSE_HISTORY_DEVICES] = {};
    const TrackedDevicePose* losses[POSE_HISTORY_DEVICES];
    for (int d = 0; d < POSE_HISTORY_DEVICES; ++d) {
        lost[d].rot = {NAN, NAN, NAN, NAN};
        lost[d].bDeviceIsConnected = published[d]->bDeviceIsConnected;
        losses[d] = &lost[d];
    }
    poseHistoryRecordFrame(losses, stamp);
}

// Frame timer, shared by all derived-mode frames (both controllers alike).
struct timeval start_leftControl;
struct timeval stop_leftControl;
struct timeval diff_leftControl;

// Each frame is deciphered into the buffer the current-report pointers do not refer to, so the
// last decoded frame's reports stay readable until the next frame is decoded, a dropped frame
// in between included. Only the decoding thread touches them.
ReportPair frameBuffers[2];

// The handoff between callers. One thread at a time is the decoding thread (frameInProgress);
// a caller that finds a frame in progress leaves a copy of its pair in the queue, and the
// decoding thread drains the queue before it gives the role up. The mutex covers only these
// few fields and a 128-byte copy: it is never held while a frame is decoded, so never while
// the home callback runs Java.
std::mutex handoffMutex;
std::condition_variable queueRoom;
bool frameInProgress = false;
ReportPair queuedPairs[kQueueCapacity];
int32_t queueHead = 0;
int32_t queueCount = 0;
thread_local bool decodingHere = false;

// One atomic for each counter of the public record, in its order.
struct Counters {
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is a member's name
#define BRIX_COUNTER_ATOMIC(name, what) std::atomic<uint64_t> name{0};
    BRIX_INTAKE_COUNTERS(BRIX_COUNTER_ATOMIC)
#undef BRIX_COUNTER_ATOMIC
} counters;

void bump(std::atomic<uint64_t>& counter) {
    counter.fetch_add(1, std::memory_order_relaxed);
}

bool isDerivedTriple(const uint8_t* report, int32_t offset) {
    return report[offset] == DERIVED_TRIPLE_0 && report[offset + 1] == DERIVED_TRIPLE_1 &&
           report[offset + 2] == DERIVED_TRIPLE_2;
}

void decodeFanOut(const uint8_t* a5, const uint8_t* a6, uint8_t frameMode,
                  int32_t frameIntervalMicros, int64_t arrivalNanos);

ReportPair& spareFrameBuffer() {
    return currentReportA5() == frameBuffers[0].a5 ? frameBuffers[1] : frameBuffers[0];
}

// Deciphers the pair in its frame buffer and decodes it, or drops it by the acceptance rules.
void decodeFrame(ReportPair& pair) {
    brix_btea_decrpyt(pair.a5 + REPORT_CIPHER_OFFSET);
    brix_btea_decrpyt(pair.a6 + REPORT_CIPHER_OFFSET);

    // The channel test comes before the marker test: a foreign channel is dropped silently.
    const int32_t channel = channelKey.load(std::memory_order_relaxed);
    if (channel != 0 && brix_charToInt(pair.a6, A6_CHANNEL_KEY, 2) != channel) {
        bump(counters.droppedChannel);
        return;
    }
    if (pair.a5[A5_MARKER] != REPORT_MARKER_A5 || pair.a6[A6_MARKER] != REPORT_MARKER_A6) {
        brixLogInfo("jByteArrayToByteArrayA5A6");
        bump(counters.droppedMarker);
        return;
    }
    const uint8_t variant = pair.a6[A6_VARIANT];
    const bool variantDropped = variant != 2 && variant != 3 && variant != 4;
    noteVariantTest(variantDropped);
    if (variantDropped) {
        bump(counters.droppedVariant);
        return;
    }

    const bool derived = isDerivedTriple(pair.a6, A6_VARIANT) ||
                         isDerivedTriple(pair.a5, A5_LEFT_VARIANT) ||
                         isDerivedTriple(pair.a5, A5_RIGHT_VARIANT);
    if (!derived) {
        bump(counters.decodedMeasured);
        decodeFanOut(pair.a5, pair.a6, 0, 0, pair.arrivalNanos);
        return;
    }
    brixClockNow(&start_leftControl);
    // A clock that stepped back leaves the previous difference in place: that frame reuses the
    // previous interval. The previous time advances whatever tim_subtract returned.
    brix_tim_subtract(&diff_leftControl, &stop_leftControl, &start_leftControl);
    stop_leftControl = start_leftControl;
    // Only the microseconds field is the interval: whole seconds are dropped on purpose.
    const int32_t interval = static_cast<int32_t>(diff_leftControl.tv_usec);
    bump(counters.decodedDerived);
    decodeFanOut(pair.a5, pair.a6, 1, interval, pair.arrivalNanos);
}

void copyPair(ReportPair& to, const uint8_t* a5, const uint8_t* a6, int64_t arrivalNanos) {
    std::memcpy(to.a5, a5, REPORT_SIZE);
    std::memcpy(to.a6, a6, REPORT_SIZE);
    to.arrivalNanos = arrivalNanos;
}

// The caller holds handoffMutex and has seen room in the queue.
void queuePair(const std::unique_lock<std::mutex>&, const uint8_t* a5, const uint8_t* a6,
               int64_t arrivalNanos) {
    copyPair(queuedPairs[(queueHead + queueCount) % kQueueCapacity], a5, a6, arrivalNanos);
    ++queueCount;
}

// The decoding thread, between frames: moves the oldest queued pair into the spare frame
// buffer, or, with the queue empty, gives the decoding role up in the same critical section,
// so a pair queued at any moment is either taken here or finds no frame in progress.
bool takeQueuedPair(ReportPair& into) {
    std::unique_lock<std::mutex> lock(handoffMutex);
    const bool taken = queueCount > 0;
    // Only a full queue keeps callers waiting; with room they never wait.
    const bool wasFull = queueCount == kQueueCapacity;
    if (taken) {
        into = queuedPairs[queueHead];
        queueHead = (queueHead + 1) % kQueueCapacity;
        --queueCount;
    } else {
        frameInProgress = false;
    }
    lock.unlock();
    if (wasFull) queueRoom.notify_all();
    return taken;
}

// The fan-out of a decoded frame. Its poses enter the history before the controller states:
// a slow home callback (inside the state decoders) must not delay them.
void decodeFanOut(const uint8_t* a5, const uint8_t* a6, uint8_t frameMode,
                  int32_t frameIntervalMicros, int64_t arrivalNanos) {
    setCurrentReports(a5, a6);
    brix_qv7GetHmdTrackedDevicePose();
    brix_qv7GetElectricity();
    brix_qv7GetLeftControllerTrackedDevicePose(frameMode, frameIntervalMicros);
    brix_qv7GetRightControllerTrackedDevicePose(frameMode, frameIntervalMicros);
    brix_qv7GetBaseStationTrackedDevicePose();
    // What the pose decoders just published is still in their working records. The table of
    // their addresses is built once, not on every frame.
    static const TrackedDevicePose* const published[POSE_HISTORY_DEVICES] = {
        &Hmd_mmpose_qv7, &LeftControl_mmpose_qv7, &RightControl_mmpose_qv7,
        &BaseStation_mmpose_qv7};
    int64_t revised[SAMPLE_CLOCK_MAX_BURST];
    int32_t revisedCount = 0;
    // The poses tell the clock where a frame lost inside a burst was.
    const int64_t stamp = sampleClockStamp(arrivalNanos, published, revised, &revisedCount);
    // A burst member: the frames before it in the burst were measured earlier than they were
    // stamped when they came.
    if (revisedCount > 0) poseHistoryRestampNewest(revised, revisedCount);
    // The store above published the noise as the design has it; the history keeps a loss.
    if (__builtin_expect(decipherWarningStands(), 0)) {
        recordNoiseAsLoss(published, stamp);
    } else {
        poseHistoryRecordFrame(published, stamp);
    }
    brix_qv7GetLeftControllerStates();
    brix_qv7GetRightControllerStates();
    // The frame's input events, from the bytes the state decoders just read, with its stamp;
    // the revised stamps reach the events of the burst's earlier frames. While the wrong-key
    // warning stands the frame is noise, as it is for the pose history: it makes no event (its
    // stamp still counts for the revisions).
    inputEventsRecordFrame(a5, stamp, revised, revisedCount, decipherWarningStands() ? 0 : 1);
}

}  // namespace

extern "C" {

void setChannelKeyValue(int32_t value) {
    channelKey.store(value, std::memory_order_relaxed);
}
int32_t getChannelKeyValue(void) {
    return channelKey.load(std::memory_order_relaxed);
}

BRIX_HIDDEN void brix_SendReportPair(const uint8_t* a5, int32_t a5Length, const uint8_t* a6,
                                     int32_t a6Length) {
    if (frameLogEnabled.load(std::memory_order_relaxed) != 0) {
        brixLogInfo("Java_com_ostrel_bean_JNICore_sendDataToJNI");
    }
    bump(counters.received);
    if (a5 == nullptr || a6 == nullptr || a5Length < REPORT_SIZE || a6Length < REPORT_SIZE) {
        bump(counters.droppedArray);
        return;
    }
    // The arrival is the pair's own time, whichever thread decodes it and when: the sample
    // clock estimates the kit's clock from it.
    const int64_t arrivalNanos = brixMonotonicNanos();
    {
        std::unique_lock<std::mutex> lock(handoffMutex);
        if (decodingHere) {
            // Called back from the fan-out on the decoding thread (home callback): decoded after
            // the frame in progress, so that frame completes with its own reports. This thread
            // cannot wait for room, only its own return makes any: a full queue loses the pair.
            bump(counters.deferred);
            if (queueCount == kQueueCapacity) {
                bump(counters.droppedDeferred);
                return;
            }
            queuePair(lock, a5, a6, arrivalNanos);
            return;
        }
        // With a frame in progress on another thread, the pair is left to that thread. Only a
        // full queue makes this caller wait, for a pair to be taken out; it waits holding nothing.
        queueRoom.wait(lock, [] { return !frameInProgress || queueCount < kQueueCapacity; });
        if (frameInProgress) {
            // Counted: a kit's one reader thread never gets here; a second feeding thread does.
            bump(counters.queued);
            queuePair(lock, a5, a6, arrivalNanos);
            return;
        }
        frameInProgress = true;
    }
    decodingHere = true;
    ReportPair& first = spareFrameBuffer();
    copyPair(first, a5, a6, arrivalNanos);
    decodeFrame(first);
    for (;;) {
        ReportPair& next = spareFrameBuffer();
        if (!takeQueuedPair(next)) break;
        decodeFrame(next);
    }
    decodingHere = false;
}

BRIX_HIDDEN void brix_setQv7FrameData(const uint8_t* a5, const uint8_t* a6, uint8_t frameMode,
                                      int32_t frameIntervalMicros) {
    // Called directly, the frame arrives now.
    decodeFanOut(a5, a6, frameMode, frameIntervalMicros, brixMonotonicNanos());
}

BRIX_HIDDEN IntakeDiagnostics brix_GetIntakeDiagnostics(void) {
    IntakeDiagnostics d;
#define BRIX_COUNTER_LOAD(name, what) d.name = counters.name.load(std::memory_order_relaxed);
    BRIX_INTAKE_COUNTERS(BRIX_COUNTER_LOAD)
#undef BRIX_COUNTER_LOAD
    return d;
}

BRIX_HIDDEN void brix_SetFrameLogEnabled(int32_t enabled) {
    frameLogEnabled.store(enabled != 0 ? 1 : 0, std::memory_order_relaxed);
}

int32_t GetFrameLogEnabled(void) {
    return frameLogEnabled.load(std::memory_order_relaxed);
}

BRIX_EXPORT_ALIAS(SendReportPair);
BRIX_EXPORT_ALIAS(SetFrameLogEnabled);
BRIX_EXPORT_ALIAS(setQv7FrameData);
BRIX_EXPORT_ALIAS(GetIntakeDiagnostics);

}  // extern "C"
