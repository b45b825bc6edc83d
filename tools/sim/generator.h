/*
 * The simulator's scenarios behind one interface. A generator is:
 *  - its settings (KitSimScenario: length, rate, mode, variant, channel, seed, start, faults);
 *  - a motion: the state the kit reports when it samples at a time, and the true state then;
 *  - an arrival model: when record i is sampled and when it reaches the host.
 * The records as sent, their truth records and the truth file come from here alike for every
 * scenario: a new scenario supplies a motion (with its own constructor beside its header), a new
 * arrival model its two times and its count (sim/arrival_model.h), and any motion plays with any
 * arrival model.
 * Pure functions of the generator and its contexts, which the caller keeps alive; any thread
 * (a foreign key briefly swaps the library's key, see kitSimEncipherForeign).
 */
#ifndef BRIX_TOOLS_SIM_GENERATOR_H
#define BRIX_TOOLS_SIM_GENERATOR_H

#include <stdint.h>

#include "sim/kit_sim.h"
#include "sim/motion_scenario.h"
#include "sim/scenario.h"
#include "truth/truth.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KitSimMotion {
    const void* context;
    /* What the kit reports when it samples at `seconds` from the start. */
    KitSimFrame (*reported)(const void* context, double seconds);
    /* The true state then (the truth file's poses). */
    KitSimFrame (*truth)(const void* context, double seconds);
} KitSimMotion;

typedef struct KitSimArrival {
    const void* context;
    /* When the kit measured record `index`, and when the host received it: microseconds since
     * the epoch. */
    int64_t (*sampleMicros)(const void* context, int32_t index);
    int64_t (*arrivalMicros)(const void* context, int32_t index);
    /* How many records reach the host; null: one per frame period within the length. */
    int32_t (*count)(const void* context);
} KitSimArrival;

typedef struct KitSimGenerator {
    const char* name; /* the truth file's scenario name */
    const KitSimScenario* settings;
    int32_t hmdType; /* the host's setHmdType the head's truth assumes, -1 none */
    KitSimMotion motion;
    KitSimArrival arrival;
} KitSimGenerator;

/* The six-second choreography (sim/scenario.h): its motion, and its arrivals at the sample plus
 * the uniform jitter. */
KitSimGenerator kitSimChoreography(const KitSimScenario* settings);
/* A motion scenario (sim/motion_scenario.h), with its latency, jitter and bursts. */
KitSimGenerator kitSimMotionGenerator(const MotionScenario* scenario);

/* Number of records: the arrival model's count, else one per frame period within the length
 * (at least 1). */
int32_t kitSimGeneratorRecordCount(const KitSimGenerator* generator);

/* Record `index`: its arrival timestamp and its two reports as the kit sends them (the reported
 * state at its sample time, enciphered, faults applied). Returns the number of inexact fields
 * (see kitSimWritePlain). */
int32_t kitSimGeneratorRecord(const KitSimGenerator* generator, int32_t index,
                              int64_t* timestampMicros, uint8_t a5[REPORT_SIZE],
                              uint8_t a6[REPORT_SIZE]);

/* The truth's record of `index`: arrival and sample time, and whether this build decodes it
 * (not a wrong marker, not another key). */
TruthRecord kitSimGeneratorTruthRecord(const KitSimGenerator* generator, int32_t index);

/* The truth file of the generator's capture, whose records are given: the true states at 1 ms
 * steps, the scenario's name and the head tracking centre of its headset type. Returns 1 when
 * the whole file was written. */
int32_t kitSimGeneratorWriteTruth(const KitSimGenerator* generator, const char* path,
                                  const TruthRecord* records, uint32_t count);
/* The same into an open file, which stays open (the tools' output guard). */
int32_t kitSimGeneratorWriteTruthTo(const KitSimGenerator* generator, FILE* file,
                                    const TruthRecord* records, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif
