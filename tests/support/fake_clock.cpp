#include "support/fake_clock.h"

#include <atomic>

#include "driven_clock/driven_clock.h"
#include "platform/clock.h"

namespace brixtest {
namespace {
// Nanoseconds of the monotonic clock; one atomic so that any thread sees whole values.
std::atomic<int64_t> fakeMonotonic{0};

int64_t fakeMonotonicSource() {
    return fakeMonotonic.load(std::memory_order_acquire);
}
}  // namespace

void fakeClockInstall(int64_t seconds, int64_t micros) {
    drivenclock::install(seconds * 1000000 + micros);
}

void fakeClockUninstall() {
    drivenclock::uninstall();
}

void fakeClockSet(int64_t seconds, int64_t micros) {
    drivenclock::set(seconds * 1000000 + micros);
}

void fakeClockAdvance(int64_t micros) {
    drivenclock::advance(micros);
}

struct timeval fakeClockNow() {
    const int64_t t = drivenclock::micros();
    return {static_cast<time_t>(t / 1000000), static_cast<suseconds_t>(t % 1000000)};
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
