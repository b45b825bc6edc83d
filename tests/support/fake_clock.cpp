#include "support/fake_clock.h"

#include <atomic>

#include "platform/clock.h"

namespace brixtest {
namespace {
// Microseconds since the epoch; one atomic so that threads polling the clock see whole values.
std::atomic<int64_t> fakeMicros{0};
std::atomic<int64_t> fakeMonotonic{0};

int64_t fakeMonotonicSource() {
    return fakeMonotonic.load(std::memory_order_acquire);
}

void fakeSource(struct timeval* now) {
    const int64_t t = fakeMicros.load(std::memory_order_acquire);
    now->tv_sec = static_cast<time_t>(t / 1000000);
    now->tv_usec = static_cast<suseconds_t>(t % 1000000);
}
}  // namespace

void fakeClockInstall(int64_t seconds, int64_t micros) {
    fakeClockSet(seconds, micros);
    brixClockSetSource(&fakeSource);
}

void fakeClockUninstall() {
    brixClockSetSource(nullptr);
}

void fakeClockSet(int64_t seconds, int64_t micros) {
    fakeMicros.store(seconds * 1000000 + micros, std::memory_order_release);
}

void fakeClockAdvance(int64_t micros) {
    fakeMicros.fetch_add(micros, std::memory_order_acq_rel);
}

struct timeval fakeClockNow() {
    struct timeval now;
    fakeSource(&now);
    return now;
}

void fakeMonotonicInstall(int64_t nanos) {
    fakeMonotonicSet(nanos);
    brixMonotonicSetSource(&fakeMonotonicSource);
}

void fakeMonotonicUninstall() {
    brixMonotonicSetSource(nullptr);
}

void fakeMonotonicSet(int64_t nanos) {
    fakeMonotonic.store(nanos, std::memory_order_release);
}

void fakeMonotonicAdvance(int64_t nanos) {
    fakeMonotonic.fetch_add(nanos, std::memory_order_acq_rel);
}

}  // namespace brixtest
