/*
 * Arrival models of the kit simulator beyond the steady one of the motion scenarios: timelines
 * that test how well the host recovers the kit's frame clock from arrivals alone.
 *  - stall: the reader stalls for 30 to 80 ms about every 0.67 s; the frames held meanwhile
 *    arrive together when it wakes, KIT_SIM_QUEUE_GAP_MICROS apart;
 *  - skew: the kit's clock runs KIT_SIM_DEFAULT_SKEW_PPM fast (any model takes a skew);
 *  - rates: the kit runs at the rate, then at half of it, switching every
 *    KIT_SIM_RATE_SWITCH_SECONDS;
 *  - pause: half way through every KIT_SIM_PAUSE_EVERY_SECONDS the kit sends nothing for
 *    KIT_SIM_PAUSE_SECONDS and resumes at another phase of its frame clock;
 *  - loss: KIT_SIM_LOSS_PERCENT of the frames never arrive (the capture lacks them);
 *  - tail: a long-tailed delay, the floor plus an exponential plus an occasional 10 ms;
 *  - stall-loss: the reader stalls for KIT_SIM_STALL_LOSS_MICROS about every 0.67 s and
 *    KIT_SIM_LOSS_PERCENT of the frames never arrive, so that some bursts lack a frame inside.
 * Every model keeps the motion scenario's delay (latency +- jitter, the floor of `tail`) and
 * its two-frame bursts, and delivers in order, as a USB queue does: a frame never arrives before
 * the one sent ahead of it. Draws come from the scenario's seed (kitSimMix64), so the same
 * settings give the same timeline.
 *
 * A timeline is built once (its own two arrays) and then read by any thread; the generator
 * over it (kitSimTimedGenerator) keeps pointers to the scenario and the timeline, which the
 * caller keeps alive.
 */
#ifndef BRIX_TOOLS_SIM_ARRIVAL_MODEL_H
#define BRIX_TOOLS_SIM_ARRIVAL_MODEL_H

#include <stdint.h>

#include "sim/generator.h"
#include "sim/motion_scenario.h"
#include "truth/truth.h"

enum {
    KIT_SIM_ARRIVAL_STEADY = 0, /* the motion scenario's own: latency, jitter, bursts */
    KIT_SIM_ARRIVAL_STALL = 1,
    KIT_SIM_ARRIVAL_SKEW = 2,
    KIT_SIM_ARRIVAL_RATES = 3,
    KIT_SIM_ARRIVAL_PAUSE = 4,
    KIT_SIM_ARRIVAL_LOSS = 5,
    KIT_SIM_ARRIVAL_TAIL = 6,
    KIT_SIM_ARRIVAL_STALL_LOSS = 7,
    KIT_SIM_ARRIVAL_COUNT = 8,
    KIT_SIM_QUEUE_GAP_MICROS = 20, /* frames queued behind another follow it this closely */
    KIT_SIM_DEFAULT_SKEW_PPM = 200,
    KIT_SIM_STALL_MIN_MICROS = 30000,
    KIT_SIM_STALL_MAX_MICROS = 80000,
    KIT_SIM_STALL_EVERY_MICROS = 670000, /* mean spacing of the stalls' starts */
    KIT_SIM_RATE_SWITCH_SECONDS = 3,
    KIT_SIM_PAUSE_EVERY_SECONDS = 6, /* a pause starts half way through each such span */
    KIT_SIM_PAUSE_SECONDS = 2,
    KIT_SIM_LOSS_PERCENT = 5,
    KIT_SIM_TAIL_LATE_ONE_IN = 50, /* one frame in so many is 10 ms later still */
    KIT_SIM_TAIL_LATE_MICROS = 10000,
    KIT_SIM_STALL_LOSS_MICROS = 40000
};

#ifdef __cplusplus
extern "C" {
#endif

/* "steady", "stall", "skew", "rates", "pause", "loss", "tail", "stall-loss"; null out of range. */
const char* kitSimArrivalName(int32_t kind);
/* The kind with that name, or -1. */
int32_t kitSimArrivalFind(const char* name);

/* A built timeline: the records that reach the host, in arrival order. */
typedef struct KitSimTimeline {
    int32_t kind;
    double skewPpm;
    char name[TRUTH_SCENARIO_SIZE + 1]; /* "<motion>/<arrival>", the truth's scenario name */
    int32_t count;
    int64_t* sampleMicros;
    int64_t* arrivalMicros;
} KitSimTimeline;

/* Builds the timeline of `kind` for the scenario (its length, rate, seed, latency, jitter and
 * bursts), the kit's clock running `skewPpm` fast (negative: slow, at most 1000 either way).
 * Returns 0 on a kind or skew out of range or when memory runs out (nothing to free then). */
int32_t kitSimTimelineBuild(const MotionScenario* scenario, int32_t kind, double skewPpm,
                            KitSimTimeline* out);
void kitSimTimelineFree(KitSimTimeline* timeline);

/* The scenario's motion played on the timeline (sim/generator.h). */
KitSimGenerator kitSimTimedGenerator(const MotionScenario* scenario,
                                     const KitSimTimeline* timeline);

#ifdef __cplusplus
}
#endif

#endif
