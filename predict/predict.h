/*
 * Controller position prediction: the 3 ms thread that advances the two predicted ("Machining")
 * controller poses between reports with a Kalman-filtered velocity.
 *
 * Owns: connectStatus and the thread control (handle, running flag, control mutex); the pre-raw
 * records (the published pose last taken over per side); the per-side velocities and last
 * positions; the three per-axis filter states, shared by both sides.
 *
 * Threads:
 *  - startUpdateDataThread / endUpdateDataThread (BrixCore.h): any thread; neither waits for a
 *    running prediction thread. connectStatus is one atomic int32.
 *  - the prediction thread (UpdateData) is the only writer of everything else here and of the
 *    Machining records; each side step holds the store lock from the tracked test to the end of
 *    the advance, and never while sleeping.
 *  - predictionSideStep: the prediction thread; tests call it directly while no thread runs.
 */
#ifndef BRIX_PREDICT_H
#define BRIX_PREDICT_H

#include "brix/BrixCore.h"

/* One side's step of one iteration (STORE_SIDE_LEFT or STORE_SIDE_RIGHT of store.h): takes a
 * changed tracked pose over, or advances the predicted pose with the held velocity. Takes and
 * releases the store lock itself. */
void predictionSideStep(int32_t side);

#endif
