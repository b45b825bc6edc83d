/*
 * The clock seams. Every reading of the wall clock in the library goes through brixClockNow,
 * which calls gettimeofday unless a test has installed a source of its own; every reading of
 * the monotonic clock (the frames' sample times) goes through brixMonotonicNanos, which calls
 * clock_gettime(CLOCK_MONOTONIC), the clock behind System.nanoTime() on Android and on the JVM
 * on Linux, unless a test has installed a source.
 *
 * Threads: brixClockNow and brixMonotonicNanos may be called from any thread (intake,
 * end-of-hold threads). The Set*Source calls are for tests and tools; the source pointers are
 * swapped atomically.
 */
#ifndef BRIX_PLATFORM_CLOCK_H
#define BRIX_PLATFORM_CLOCK_H

#include <stdint.h>
#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*BrixClockSource)(struct timeval* now);

void brixClockNow(struct timeval* now);
/* nullptr restores gettimeofday. */
void brixClockSetSource(BrixClockSource source);

typedef int64_t (*BrixMonotonicSource)(void);

/* Nanoseconds of the monotonic clock. */
int64_t brixMonotonicNanos(void);
/* nullptr restores clock_gettime(CLOCK_MONOTONIC). */
void brixMonotonicSetSource(BrixMonotonicSource source);

#ifdef __cplusplus
}
#endif

#endif
