#include "platform/clock.h"

#include <atomic>
#include <ctime>

#include "brix/BrixCore.h"

namespace {
std::atomic<BrixClockSource> clockSource{nullptr};
std::atomic<BrixMonotonicSource> monotonicSource{nullptr};
std::atomic<uint32_t> monotonicGeneration{0};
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
    monotonicGeneration.fetch_add(1, std::memory_order_release);
}

extern "C" uint32_t brixMonotonicSourceGeneration(void) {
    return monotonicGeneration.load(std::memory_order_acquire);
}

extern "C" BRIX_HIDDEN int32_t brix_tim_subtract(struct timeval* result,
                                                 const struct timeval* earlier,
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

BRIX_EXPORT_ALIAS(tim_subtract);
