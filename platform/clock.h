/*
 * The wall clock seam. Every reading of the wall clock in the library goes through
 * brixClockNow, which calls gettimeofday unless a test has installed a source of its own.
 *
 * Threads: brixClockNow may be called from any thread (intake, end-of-hold threads).
 * brixClockSetSource is for tests and tools; the source pointer is swapped atomically.
 */
#ifndef BRIX_PLATFORM_CLOCK_H
#define BRIX_PLATFORM_CLOCK_H

#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*BrixClockSource)(struct timeval* now);

void brixClockNow(struct timeval* now);
/* nullptr restores gettimeofday. */
void brixClockSetSource(BrixClockSource source);

#ifdef __cplusplus
}
#endif

#endif
