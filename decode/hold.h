/*
 * Release-velocity hold: the grip step and emulation window that the controller pose decoders
 * run in derived mode, and the end-of-hold threads.
 *
 * Owns the per-controller hold state. The flags shared between threads are atomic bytes:
 *  - holdActiveL/R: written by the grip step (intake thread) and the end-of-hold thread, read
 *    once per frame by the controller pose decoder.
 *  - gripDownL/R: written by the grip step, read by the end-of-hold thread.
 * Each side also numbers its holds (hold.cpp): the release edge counts one on, under a lock of
 * the side that an end-of-hold thread takes for its one clear, so a thread ends only the hold
 * it was started for. A thread's argument is that number (0 before the first release).
 * Everything else (latch, window flags and times, saved buttons, thread handles) is
 * intake-thread only; each end-of-hold thread keeps its clock readings to itself.
 * Left and right never touch each other's state.
 * LeftControlEmulate_SendThread / RightControlEmulate_SendThread and ChangeStateThreadL/R are
 * declared in BrixCore.h.
 */
#ifndef BRIX_DECODE_HOLD_H
#define BRIX_DECODE_HOLD_H

#include <pthread.h>
#include <sys/time.h>

#include <atomic>
#include <cstdint>

extern std::atomic<uint8_t> holdActiveL;
extern std::atomic<uint8_t> holdActiveR;
extern std::atomic<uint8_t> gripDownL;
extern std::atomic<uint8_t> gripDownR;

// Intake-thread state of the grip step and the emulation window.
extern uint8_t gripLatchL;
extern uint8_t gripLatchR;
extern uint8_t emulateActiveL;
extern uint8_t emulateActiveR;
extern uint8_t emulateStartedL;
extern uint8_t emulateStartedR;
extern struct timeval emulateStartL;
extern struct timeval emulateStartR;
extern struct timeval emulateElapsedL;
extern struct timeval emulateElapsedR;
extern uint16_t preBtns;
extern uint16_t preBtnsR;
extern pthread_t threadIDEmulateL;
extern pthread_t threadIDEmulateR;

// Grip bit of the buttons byte; the emulation window and the end-of-hold wait, in microseconds.
constexpr int32_t kGripBit = 2;
constexpr long kEmulationWindowMicros = 32000;
constexpr long kEndOfHoldWaitMicros = 17000;

// The grip step of one derived-mode frame, with the controller's decoded buttons byte.
void gripStepL(int32_t buttons);
void gripStepR(int32_t buttons);

#endif
