/*
 * The end-of-hold waits of the intake input, run in turns with the harness.
 *
 * Every executable that links the harness is linked with --wrap=pthread_create. While the
 * driver is on, a start of the library's end-of-hold thread (holdEndOfHoldBody) does not
 * start a thread: the routine is handed to a worker of a small pool that lives as long as the
 * process, and it runs only in the turns the harness gives it. In a turn the routine goes on
 * until it reads the clock a second time; a reading is therefore acted on before the harness
 * moves on, and the hold's outcome follows from the inputs alone, on every machine.
 *
 * Threads: the driver's functions are called on the harness's thread only (the intake thread);
 * holdDriverBeforeClockRead on a worker, from the harness's clock source. A worker runs only
 * while the harness waits for it, so the harness and the routines never run at once.
 */
#ifndef BRIX_FUZZ_HOLD_DRIVER_H
#define BRIX_FUZZ_HOLD_DRIVER_H

namespace brixfuzz {

// Diverts the end-of-hold thread starts of this process to the driver, from now on.
void holdDriverOn();
// Gives every routine started and not yet returned one turn, in the order they were started.
void holdDriverTurns();
// How many routines have been started and have not returned.
int holdDriverRunning();
// True on a worker of the driver.
bool holdDriverOnWorker();
// Called by the clock source on a worker before each reading: from the second reading of a
// turn on, it ends the turn and waits for the next one.
void holdDriverBeforeClockRead();

}  // namespace brixfuzz

#endif
