/*
 * Release-velocity hold: the grip step and emulation window that the controller pose decoders
 * run in derived mode, and the end-of-hold threads.
 *
 * Owns one HoldSide per controller side (store/side.h), private to hold.cpp, with all of the
 * side's hold state.
 * Shared between threads (atomics):
 *  - holdActive: written by the grip step (intake thread) and the end-of-hold thread, read
 *    once per frame by the controller pose decoder (holdIsActive).
 *  - gripDown: written by the grip step, read by the end-of-hold thread.
 *  - holdGeneration: the number of the side's latest hold, counted on at the release edge
 *    under the side's holdEndLock, which an end-of-hold thread takes for its one clear, so a
 *    thread ends only the hold it was started for. A thread's argument is that number (0
 *    before the first release).
 *  - endsPending: end-of-hold threads started that have not yet ended their hold.
 * Everything else (gripLatch, the window flags and times, preBtns, threadIDEmulate) is
 * intake-thread only; each end-of-hold thread keeps its clock readings to itself.
 * Left and right never touch each other's state.
 * LeftControlEmulate_SendThread / RightControlEmulate_SendThread and ChangeStateThreadL/R are
 * declared in BrixCore.h; decode/controller_side.h names them as the sides' own.
 */
#ifndef BRIX_DECODE_HOLD_H
#define BRIX_DECODE_HOLD_H

#include <sys/time.h>

#include <cstdint>

#include "platform/export_alias.h"
#include "store/side.h"

// The emulation window and the end-of-hold wait, in microseconds.
constexpr long kEmulationWindowMicros = 32000;
constexpr long kEndOfHoldWaitMicros = 17000;

// The library's own names of the exported hold functions (platform/export_alias.h).
extern "C" {
BRIX_HIDDEN void brix_LeftControlEmulate_SendThread(void);
BRIX_HIDDEN void brix_RightControlEmulate_SendThread(void);
BRIX_HIDDEN void* brix_ChangeStateThreadL(void* generation);
BRIX_HIDDEN void* brix_ChangeStateThreadR(void* generation);
}

// The grip step of one derived-mode frame, with the controller's decoded buttons byte.
void holdGripStep(Side side, int32_t buttons);

// The side's hold flag. Any thread; the pose decoder reads it once per frame, after the grip
// step, because an end-of-hold thread may clear it at any moment.
bool holdIsActive(Side side);

// How many end-of-hold threads of the side have been started and have not yet ended their
// hold (nonzero: an end of hold is pending). Any thread. Counted before the thread is created,
// so it is up to date when the frame that ends the window returns.
int32_t holdEndPending(Side side);

// The body the side's end-of-hold thread is started with (the side's ChangeStateThread, then
// its pending count), for a harness that runs the end-of-hold bodies itself instead of on
// threads (the fuzz harness). Any thread.
void* (*holdEndOfHoldBody(Side side))(void*);

// A copy of one side's hold state, for tests and tools. The intake thread only, between
// frames (the atomic fields are read one by one).
struct HoldSnapshot {
    uint8_t holdActive;
    uint8_t gripDown;
    uint8_t gripLatch;
    uint8_t emulateActive;
    uint8_t emulateStarted;
    struct timeval emulateStart;
    struct timeval emulateElapsed;
    uint16_t preBtns;
    uint32_t holdGeneration;
};
HoldSnapshot holdSnapshot(Side side);

// Sets the side's hold flag alone, as a release edge does but without a window or a new hold
// number: for tests of the decoders' part of a hold and of the end-of-hold thread body.
void holdSetActive(Side side, bool active);

#endif
