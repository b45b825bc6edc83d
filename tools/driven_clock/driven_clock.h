// The wall clock and the monotonic clock that a driver sets (a test, the fuzz harness, the replay
// in fast mode), and a wait that keeps the library's end-of-hold threads in step with the wall
// clock.
//
// Installed, it is the library's clock source: every reading of the wall clock (frame timer,
// hold window, end-of-hold threads, home timers) takes the time set here. The end-of-hold
// threads poll the clock on their own; letEndsOfHoldSee lets the driver wait, after a change of
// the time or a frame, until every pending end of hold (the hold's holdEndPending) has acted on
// the current time or is over, so that a hold ends at the same frame on every run.
//
// The monotonic clock (the frames' stamps, the time base of GetPoseAtTime) is installed on its
// own: only the frames read it, on the driver's thread, so it needs no waiting.
//
// Threads: the driver is the thread that installed the clock; it alone sets the time and
// waits. Any thread may read it. Not part of the library: tests, fuzzing and tools only.
#ifndef BRIX_DRIVEN_CLOCK_H
#define BRIX_DRIVEN_CLOCK_H

#include <sys/time.h>

#include <cstdint>

namespace drivenclock {

// Installs the clock at the given time (microseconds since the epoch); the calling thread
// becomes the driver. uninstall restores the system clock.
void install(int64_t micros);
void uninstall();

void set(int64_t micros);
// Moves the time on by a number of microseconds (negative moves it back).
void advance(int64_t micros);
int64_t micros();

// The clock source itself, for a test that wraps it in a source of its own.
void read(struct timeval* now);
// How many times threads other than the driver have read the clock so far.
int64_t foreignReadings();

// Waits until every pending end-of-hold thread has read the current time twice (the second
// reading shows that the comparison after the first is done) or has ended its hold. Returns
// false when one did not follow within the deadline (a starved machine); the driver then goes
// on without it.
bool letEndsOfHoldSee(int deadlineMillis = 1000);

// The library's monotonic clock (brixMonotonicNanos), in nanoseconds, set by the driver; any
// thread reads whole values. uninstallMonotonic restores clock_gettime(CLOCK_MONOTONIC).
void installMonotonic(int64_t nanos);
void uninstallMonotonic();
void setMonotonic(int64_t nanos);
void advanceMonotonic(int64_t nanos);
int64_t monotonicNanos();

}  // namespace drivenclock

#endif
