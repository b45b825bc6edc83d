#include "driven_clock/driven_clock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "decode/hold.h"
#include "platform/clock.h"
#include "store/store.h"

namespace drivenclock {
namespace {

constexpr int64_t kMicrosPerSecond = 1000000;

// Each change of the time opens a new epoch. A thread other than the driver that reads the time
// twice within one epoch is counted once in it, so the driver knows how many threads have
// looked at the current time since it was set.
std::atomic<int64_t> clockMicros{0};
// The epoch in the high 48 bits; in the low 16, how many other threads read it twice.
std::atomic<uint64_t> clockEpoch{0};
constexpr int kEpochShift = 16;
constexpr uint64_t kReadersMask = (uint64_t{1} << kEpochShift) - 1;
std::atomic<int64_t> foreignReads{0};
std::atomic<int64_t> monotonic{0};

int64_t readMonotonic() {
    return monotonic.load(std::memory_order_acquire);
}
thread_local bool onDriverThread = false;
thread_local uint64_t readerEpoch = UINT64_MAX;
thread_local uint32_t readerReads = 0;

int32_t pendingEndsOfHold() {
    return holdEndPending(Side::Left) + holdEndPending(Side::Right);
}

}  // namespace

void read(struct timeval* now) {
    // Epoch first: a reader that sees the new epoch also sees the time stored before it.
    const uint64_t packed = clockEpoch.load(std::memory_order_acquire);
    const int64_t t = clockMicros.load(std::memory_order_acquire);
    now->tv_sec = static_cast<time_t>(t / kMicrosPerSecond);
    now->tv_usec = static_cast<suseconds_t>(t % kMicrosPerSecond);
    if (onDriverThread) return;
    foreignReads.fetch_add(1, std::memory_order_acq_rel);
    const uint64_t epoch = packed >> kEpochShift;
    if (readerEpoch != epoch) {
        readerEpoch = epoch;
        readerReads = 0;
    }
    if (++readerReads != 2) return;
    uint64_t expected = packed;
    while ((expected >> kEpochShift) == epoch &&
           !clockEpoch.compare_exchange_weak(expected, expected + 1, std::memory_order_acq_rel)) {
    }
}

void install(int64_t t) {
    onDriverThread = true;
    set(t);
    brixClockSetSource(&read);
}

void uninstall() {
    brixClockSetSource(nullptr);
}

void set(int64_t t) {
    clockMicros.store(t, std::memory_order_release);
    const uint64_t epoch = (clockEpoch.load(std::memory_order_relaxed) >> kEpochShift) + 1;
    clockEpoch.store(epoch << kEpochShift, std::memory_order_release);
}

void advance(int64_t delta) {
    set(clockMicros.load(std::memory_order_relaxed) + delta);
}

int64_t micros() {
    return clockMicros.load(std::memory_order_acquire);
}

int64_t foreignReadings() {
    return foreignReads.load(std::memory_order_acquire);
}

bool letEndsOfHoldSee(int deadlineMillis) {
    if (pendingEndsOfHold() == 0) return true;
    set(micros());  // a fresh epoch: only readings from now on count
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMillis);
    for (;;) {
        const int32_t pending = pendingEndsOfHold();
        if (pending == 0) return true;
        if (static_cast<int32_t>(clockEpoch.load(std::memory_order_acquire) & kReadersMask) >=
            pending) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
}

void installMonotonic(int64_t nanos) {
    setMonotonic(nanos);
    brixMonotonicSetSource(&readMonotonic);
}

void uninstallMonotonic() {
    brixMonotonicSetSource(nullptr);
}

void setMonotonic(int64_t nanos) {
    monotonic.store(nanos, std::memory_order_release);
}

void advanceMonotonic(int64_t nanos) {
    monotonic.fetch_add(nanos, std::memory_order_acq_rel);
}

int64_t monotonicNanos() {
    return readMonotonic();
}

}  // namespace drivenclock
