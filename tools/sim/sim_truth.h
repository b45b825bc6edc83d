/*
 * The truth of a simulated capture: the simulator's device states turned into truth poses
 * (tools/truth/truth.h) and written beside the capture, sampled at regular steps from the
 * scenario's start to a little after its last record. The states are already in the published
 * frame, so the mapping only normalises, takes the tracked flag from the status and places the
 * base station as the library publishes it. Stateless; any thread.
 */
#ifndef BRIX_TOOLS_SIM_TRUTH_H
#define BRIX_TOOLS_SIM_TRUTH_H

#include <stdint.h>

#include "sim/kit_sim.h"
#include "truth/truth.h"

enum {
    KIT_SIM_TRUTH_STEP_MICROS = 1000,
    KIT_SIM_TRUTH_TAIL_MICROS = 100000 /* truth kept after the last arrival */
};

#ifdef __cplusplus
extern "C" {
#endif

/* Head, left, right, base station as published: rot normalised (the base station's (0, 0, 0,
 * 0)), tracked when status bits 0 and 1 are set (the base station always). */
void kitSimTruthPoses(const KitSimFrame* frame, TruthPose poses[TRUTH_DEVICES]);

/* The scenario's true state at a time, in seconds from its start. */
typedef KitSimFrame (*KitSimStateAt)(const void* context, double seconds);

/* Steps of a truth from `startMicros` to KIT_SIM_TRUTH_TAIL_MICROS after the last arrival. */
uint32_t kitSimTruthStepCount(int64_t startMicros, const TruthRecord* records, uint32_t count);

/* Writes the truth file: `header` gives the scenario's name, head tracking centre and headset
 * type; the step, times and counts are filled in here. The file stays open. Returns 1 when the
 * whole file was written. */
int32_t kitSimWriteTruth(FILE* file, const TruthHeader* header, int64_t startMicros,
                         KitSimStateAt stateAt, const void* context, const TruthRecord* records,
                         uint32_t count);

#ifdef __cplusplus
}
#endif

#endif
