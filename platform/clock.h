/*
 * The clock seams. Every reading of the wall clock in the library goes through brixClockNow,
 * which calls gettimeofday unless a test has installed a source of its own; every reading of
 * the monotonic clock (the frames' sample times) goes through brixMonotonicNanos, which calls
 * clock_gettime(CLOCK_MONOTONIC), the clock behind System.nanoTime() on Android and on the JVM
 * on Linux, unless a test has installed a source. Also the difference of two wall-clock
 * readings, brix_tim_subtract: the body of the exported tim_subtract (BrixCore.h), under the
 * name the library's own code calls (platform/export_alias.h).
 *
 * Threads: brixClockNow and brixMonotonicNanos may be called from any thread (intake,
 * end-of-hold threads). The Set*Source calls are for tests and tools; the source pointers are
 * swapped atomically. brix_tim_subtract touches only its arguments, any thread.
 */
#ifndef BRIX_PLATFORM_CLOCK_H
#define BRIX_PLATFORM_CLOCK_H

#include <stdint.h>
#include <sys/time.h>

#include "platform/export_alias.h"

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
/* Raised by every brixMonotonicSetSource: a time read before a change and one read after it
 * are of different clocks, whose difference means nothing. */
uint32_t brixMonotonicSourceGeneration(void);

/* result = later - earlier; 0, or -1 with result untouched when later is before earlier. */
BRIX_HIDDEN int32_t brix_tim_subtract(struct timeval* result, const struct timeval* earlier,
                                      const struct timeval* later);

#ifdef __cplusplus
}
#endif

#endif
