#include "platform/clock.h"

#include <atomic>

namespace {
std::atomic<BrixClockSource> clockSource{nullptr};
}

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
