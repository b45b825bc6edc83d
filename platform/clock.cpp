/*
 * Serves wall and monotonic time from a replaceable source: a reader loads the pointer once, calls
 * it if set, and otherwise asks the system. Acquire loads pair with the setters' release stores,
 * so a source sees what its installer wrote beforehand.
 */
#include "platform/clock.h"

#include <atomic>
#include <ctime>

namespace {
std::atomic<BrixClockSource> clockSource{nullptr};
std::atomic<BrixMonotonicSource> monotonicSource{nullptr};
}  // namespace

extern "C" void brixClockNow(struct timeval* now) {
    BrixClockSource source = clockSource.load(std::memory_order_acquire);
    if (source != nullptr) {
        source(now);
        return;
    }
    gettimeofday(now, nullptr);
}

extern "C" void brixClockSetSource(BrixClockSource source) {
    clockSource.store(source, std::memory_order_release);
}

extern "C" int64_t brixMonotonicNanos(void) {
    BrixMonotonicSource source = monotonicSource.load(std::memory_order_acquire);
    if (source != nullptr) return source();
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widening tv_sec first keeps the product in 64 bits: 3 s and 5 ns give 3000000005.
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + static_cast<int64_t>(now.tv_nsec);
}

extern "C" void brixMonotonicSetSource(BrixMonotonicSource source) {
    monotonicSource.store(source, std::memory_order_release);
}
