// A wall clock that the test drives, in seconds and microseconds: the driven clock of tests,
// fuzzing and the replay (tools/driven_clock), which also keeps end-of-hold threads in step.
// Installing it routes every clock reading of the library (intake frame timer, hold window,
// end-of-hold threads, home timers) to the value set here; the installing thread drives it.
#ifndef BRIX_TEST_FAKE_CLOCK_H
#define BRIX_TEST_FAKE_CLOCK_H

#include <cstdint>
#include <sys/time.h>

namespace brixtest {

// Installs the fake clock at the given time (seconds, microseconds).
void fakeClockInstall(int64_t seconds = 1000, int64_t micros = 0);
void fakeClockUninstall();
void fakeClockSet(int64_t seconds, int64_t micros);
// Moves the clock on by a number of microseconds (negative moves it back).
void fakeClockAdvance(int64_t micros);
struct timeval fakeClockNow();

// A monotonic clock that the test drives (the frames' sample times), in nanoseconds: the driven
// clock's monotonic part.
void fakeMonotonicInstall(int64_t nanos = 5000000000);
void fakeMonotonicUninstall();
void fakeMonotonicAdvance(int64_t nanos);

}  // namespace brixtest

#endif
