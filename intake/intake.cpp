#include "intake/intake.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "decode/current_reports.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "store/pose_history.h"

namespace {

constexpr int32_t kQueueCapacity = 8;

struct ReportPair {
    uint8_t a5[REPORT_SIZE];
    uint8_t a6[REPORT_SIZE];
};

std::atomic<int32_t> channelKey{0};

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

struct Counters {
    std::atomic<uint64_t> received{0};
    std::atomic<uint64_t> decodedMeasured{0};
    std::atomic<uint64_t> decodedDerived{0};
    std::atomic<uint64_t> droppedArray{0};
    std::atomic<uint64_t> droppedChannel{0};
    std::atomic<uint64_t> droppedMarker{0};
    std::atomic<uint64_t> droppedVariant{0};
    std::atomic<uint64_t> deferred{0};
    std::atomic<uint64_t> droppedDeferred{0};
} counters;

void bump(std::atomic<uint64_t>& counter) {
    counter.fetch_add(1, std::memory_order_relaxed);
}

bool isDerivedTriple(const uint8_t* report, int32_t offset) {
    return report[offset] == DERIVED_TRIPLE_0 && report[offset + 1] == DERIVED_TRIPLE_1 &&
           report[offset + 2] == DERIVED_TRIPLE_2;
}

ReportPair& spareFrameBuffer() {
    return currentReportA5() == frameBuffers[0].a5 ? frameBuffers[1] : frameBuffers[0];
}

// Deciphers the pair in its frame buffer and decodes it, or drops it by the acceptance rules.
void decodeFrame(ReportPair& pair) {
    btea_decrpyt(pair.a5 + REPORT_CIPHER_OFFSET);
    btea_decrpyt(pair.a6 + REPORT_CIPHER_OFFSET);

    // The channel test comes before the marker test: a foreign channel is dropped silently.
    const int32_t channel = channelKey.load(std::memory_order_relaxed);
    if (channel != 0 && charToInt(pair.a6, A6_CHANNEL_KEY, 2) != channel) {
        bump(counters.droppedChannel);
        return;
    }
    if (pair.a5[A5_MARKER] != REPORT_MARKER_A5 || pair.a6[A6_MARKER] != REPORT_MARKER_A6) {
        brixLogInfo("jByteArrayToByteArrayA5A6");
        bump(counters.droppedMarker);
        return;
    }
    const uint8_t variant = pair.a6[A6_VARIANT];
    if (variant != 2 && variant != 3 && variant != 4) {
        bump(counters.droppedVariant);
        return;
    }

    const bool derived = isDerivedTriple(pair.a6, A6_VARIANT) ||
                         isDerivedTriple(pair.a5, A5_LEFT_VARIANT) ||
                         isDerivedTriple(pair.a5, A5_RIGHT_VARIANT);
    if (!derived) {
        bump(counters.decodedMeasured);
        setQv7FrameData(pair.a5, pair.a6, 0, 0);
        return;
    }
    brixClockNow(&start_leftControl);
    // A clock that stepped back leaves the previous difference in place: that frame reuses the
    // previous interval. The previous time advances whatever tim_subtract returned.
    tim_subtract(&diff_leftControl, &stop_leftControl, &start_leftControl);
    stop_leftControl = start_leftControl;
    // Only the microseconds field is the interval: whole seconds are dropped on purpose.
    const int32_t interval = static_cast<int32_t>(diff_leftControl.tv_usec);
    bump(counters.decodedDerived);
    setQv7FrameData(pair.a5, pair.a6, 1, interval);
}

void copyPair(ReportPair& to, const uint8_t* a5, const uint8_t* a6) {
    std::memcpy(to.a5, a5, REPORT_SIZE);
    std::memcpy(to.a6, a6, REPORT_SIZE);
}

// The caller holds handoffMutex and has seen room in the queue.
void queuePair(const std::unique_lock<std::mutex>&, const uint8_t* a5, const uint8_t* a6) {
    copyPair(queuedPairs[(queueHead + queueCount) % kQueueCapacity], a5, a6);
    ++queueCount;
}

// The decoding thread, between frames: moves the oldest queued pair into the spare frame
// buffer, or, with the queue empty, gives the decoding role up in the same critical section,
// so a pair queued at any moment is either taken here or finds no frame in progress.
bool takeQueuedPair(ReportPair& into) {
    std::unique_lock<std::mutex> lock(handoffMutex);
    const bool taken = queueCount > 0;
    if (taken) {
        into = queuedPairs[queueHead];
        queueHead = (queueHead + 1) % kQueueCapacity;
        --queueCount;
    } else {
        frameInProgress = false;
    }
    lock.unlock();
    queueRoom.notify_all();
    return taken;
}

}  // namespace

extern "C" {

void setChannelKeyValue(int32_t value) {
    channelKey.store(value, std::memory_order_relaxed);
}
int32_t getChannelKeyValue(void) {
    return channelKey.load(std::memory_order_relaxed);
}

void SendReportPair(const uint8_t* a5, int32_t a5Length, const uint8_t* a6, int32_t a6Length) {
    brixLogInfo("Java_com_ostrel_bean_JNICore_sendDataToJNI");
    bump(counters.received);
    if (a5 == nullptr || a6 == nullptr || a5Length < REPORT_SIZE || a6Length < REPORT_SIZE) {
        bump(counters.droppedArray);
        return;
    }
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
            queuePair(lock, a5, a6);
            return;
        }
        // With a frame in progress on another thread, the pair is left to that thread. Only a
        // full queue makes this caller wait, for a pair to be taken out; it waits holding nothing.
        queueRoom.wait(lock, [] { return !frameInProgress || queueCount < kQueueCapacity; });
        if (frameInProgress) {
            queuePair(lock, a5, a6);
            return;
        }
        frameInProgress = true;
    }
    decodingHere = true;
    ReportPair& first = spareFrameBuffer();
    copyPair(first, a5, a6);
    decodeFrame(first);
    for (;;) {
        ReportPair& next = spareFrameBuffer();
        if (!takeQueuedPair(next)) break;
        decodeFrame(next);
    }
    decodingHere = false;
}

void setQv7FrameData(const uint8_t* a5, const uint8_t* a6, uint8_t frameMode,
                     int32_t frameIntervalMicros) {
    setCurrentReports(a5, a6);
    qv7GetHmdTrackedDevicePose();
    qv7GetElectricity();
    qv7GetLeftControllerTrackedDevicePose(frameMode, frameIntervalMicros);
    qv7GetRightControllerTrackedDevicePose(frameMode, frameIntervalMicros);
    qv7GetBaseStationTrackedDevicePose();
    qv7GetLeftControllerStates();
    qv7GetRightControllerStates();
    poseHistoryRecordFrame(brixMonotonicNanos());
}

int32_t tim_subtract(struct timeval* result, const struct timeval* earlier,
                     const struct timeval* later) {
    if (later->tv_sec < earlier->tv_sec) return -1;
    if (later->tv_sec == earlier->tv_sec && later->tv_usec < earlier->tv_usec) return -1;
    result->tv_sec = later->tv_sec - earlier->tv_sec;
    result->tv_usec = later->tv_usec - earlier->tv_usec;
    if (result->tv_usec < 0) {
        result->tv_sec -= 1;
        result->tv_usec += 1000000;
    }
    return 0;
}

IntakeDiagnostics GetIntakeDiagnostics(void) {
    IntakeDiagnostics d;
    d.received = counters.received.load(std::memory_order_relaxed);
    d.decodedMeasured = counters.decodedMeasured.load(std::memory_order_relaxed);
    d.decodedDerived = counters.decodedDerived.load(std::memory_order_relaxed);
    d.droppedArray = counters.droppedArray.load(std::memory_order_relaxed);
    d.droppedChannel = counters.droppedChannel.load(std::memory_order_relaxed);
    d.droppedMarker = counters.droppedMarker.load(std::memory_order_relaxed);
    d.droppedVariant = counters.droppedVariant.load(std::memory_order_relaxed);
    d.deferred = counters.deferred.load(std::memory_order_relaxed);
    d.droppedDeferred = counters.droppedDeferred.load(std::memory_order_relaxed);
    return d;
}

}  // extern "C"
