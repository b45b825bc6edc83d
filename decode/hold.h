/*
 * Release-velocity hold: the grip step and emulation window that the controller pose decoders
 * run in derived mode, and the end-of-hold threads.
 *
 * Owns the per-controller hold state. The flags shared between threads are atomic bytes:
 *  - holdActiveL/R: written by the grip step (intake thread) and the end-of-hold thread, read
 *    once per frame by the controller pose decoder.
 *  - gripDownL/R: written by the grip step, read by the end-of-hold thread.
 * Everything else (latch, window flags and times, saved buttons) is intake-thread only.
 * Left and right never touch each other's state.
 */
#ifndef BRIX_DECODE_HOLD_H
#define BRIX_DECODE_HOLD_H

#include <atomic>
#include <cstdint>

extern std::atomic<uint8_t> holdActiveL;
extern std::atomic<uint8_t> holdActiveR;
extern std::atomic<uint8_t> gripDownL;
extern std::atomic<uint8_t> gripDownR;

// The grip step of one derived-mode frame, with the controller's decoded buttons byte.
void gripStepL(int32_t buttons);
void gripStepR(int32_t buttons);

#endif
