/*
 * Joins seconds and microseconds into the single microsecond count that the driven clock takes, so
 * 1000 s and 5 us become 1000000005. Reading the time splits that count again by division and
 * remainder. The monotonic functions pass nanoseconds on unchanged, and no state is kept here.
 */
#include "support/fake_clock.h"

#include <atomic>

#include "driven_clock/driven_clock.h"
#include "platform/clock.h"

namespace brixtest {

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
    drivenclock::installMonotonic(nanos);
}

void fakeMonotonicUninstall() {
    drivenclock::uninstallMonotonic();
}

void fakeMonotonicAdvance(int64_t nanos) {
    drivenclock::advanceMonotonic(nanos);
}

}  // namespace brixtest
