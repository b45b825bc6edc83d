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
#include "sim/motion_scenario.h"
#include "sim/scenario.h"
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
 * type; the step, times and counts are filled in here. Returns 1 when the whole file was
 * written. */
int32_t kitSimWriteTruth(const char* path, const TruthHeader* header, int64_t startMicros,
                         KitSimStateAt stateAt, const void* context, const TruthRecord* records,
                         uint32_t count);

/* A scenario as brix-simulate plays it with its truth: the choreography (`motion` null) or a
 * motion scenario (`timing` then points at its timing). */
typedef struct KitSimSource {
    const KitSimScenario* timing;
    const MotionScenario* motion;
} KitSimSource;

/* Record `index` as sent; see kitSimScenarioRecord and motionScenarioRecord. */
int32_t kitSimSourceRecord(const KitSimSource* source, int32_t index, int64_t* timestampMicros,
                           uint8_t a5[REPORT_SIZE], uint8_t a6[REPORT_SIZE]);

/* The true state at a time, in seconds from the start (a KitSimStateAt for the source). */
KitSimFrame kitSimSourceState(const void* source, double seconds);

/* The truth's record of `index` that arrived at `arrivalMicros`: its sample time, and whether
 * the library decodes it (not a wrong marker, not another key). */
TruthRecord kitSimSourceTruthRecord(const KitSimSource* source, int32_t index,
                                    int64_t arrivalMicros);

/* The truth file of the source's capture, whose records are given; the header names the
 * scenario and the head tracking centre of its headset type. */
int32_t kitSimSourceWriteTruth(const KitSimSource* source, const char* path,
                               const TruthRecord* records, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif
