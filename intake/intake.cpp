#include "intake/intake.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/clock.h"
#include "platform/log.h"
#include "store/pose_history.h"

extern "C" {
uint8_t bufferStr1_qv7[REPORT_SIZE];
uint8_t bufferStr2_qv7[REPORT_SIZE];
const uint8_t* ggchar1_qv7 = bufferStr1_qv7;
const uint8_t* ggchar2_qv7 = bufferStr2_qv7;
}

namespace {

constexpr int32_t kDeferredCapacity = 8;

struct ReportPair {
    uint8_t a5[REPORT_SIZE];
    uint8_t a6[REPORT_SIZE];
};

std::atomic<int32_t> channelKey{0};

// Frame timer, shared by all derived-mode frames (both controllers alike).
struct timeval start_leftControl;
struct timeval stop_leftControl;
struct timeval diff_leftControl;

std::mutex intakeMutex;
thread_local bool insideIntake = false;

// Pairs handed in from inside the fan-out (only the thread that holds intakeMutex touches it).
ReportPair deferredPairs[kDeferredCapacity];
int32_t deferredCount = 0;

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

// Deciphers a private copy of the pair and decodes it, or drops it by the acceptance rules.
// The caller's bytes are never written.
void decodePair(const uint8_t* a5Source, const uint8_t* a6Source) {
    ReportPair pair;
    std::memcpy(pair.a5, a5Source, REPORT_SIZE);
    std::memcpy(pair.a6, a6Source, REPORT_SIZE);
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
    if (insideIntake) {
        // Called back from the fan-out on this thread (home callback): decode it after the
        // frame in progress, so that frame completes with its own reports.
        bump(counters.deferred);
        if (deferredCount == kDeferredCapacity) {
            bump(counters.droppedDeferred);
            return;
        }
        std::memcpy(deferredPairs[deferredCount].a5, a5, REPORT_SIZE);
        std::memcpy(deferredPairs[deferredCount].a6, a6, REPORT_SIZE);
        ++deferredCount;
        return;
    }
    std::lock_guard<std::mutex> lock(intakeMutex);
    insideIntake = true;
    decodePair(a5, a6);
    for (int32_t next = 0; next < deferredCount; ++next) {
        decodePair(deferredPairs[next].a5, deferredPairs[next].a6);
    }
    deferredCount = 0;
    insideIntake = false;
}

void setQv7FrameData(const uint8_t* a5, const uint8_t* a6, uint8_t frameMode,
                     int32_t frameIntervalMicros) {
    ggchar1_qv7 = a5;
    ggchar2_qv7 = a6;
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
