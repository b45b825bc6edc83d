/*
 * The scripted scenario of the kit simulator: a six-second choreography, repeated for as long
 * as the recording lasts, that exercises every decoded field:
 *  - the head sways and turns about y; the base station stands at y = 0.35 m;
 *  - the left controller circles in front of the user and pitches; the right one draws a
 *    figure of eight and rolls;
 *  - left grip held 0.8-1.8 s and right grip 2.0-2.6 s (each release starts a hold in derived
 *    mode); left home button alone 2.7-2.95 s; right touchpad touched 1.0-2.0 s, pressed
 *    1.3-1.6 s towards +y; left touchpad touched 4.0-5.0 s, pressed 4.4-4.7 s towards -x;
 *  - the right controller loses tracking 5.0-5.4 s (status 0);
 *  - battery bytes 90 (left, level 3), 40 (right, level 2), 200 (base, level 3).
 *
 * Device states are taken at the nominal frame times (index / rate, to the microsecond); record
 * timestamps carry a uniform delivery jitter from a fixed-seed generator, so the same settings
 * always give the same bytes. The records and the truth come through sim/generator.h like every
 * scenario's. Pure functions; any thread.
 */
#ifndef BRIX_TOOLS_SCENARIO_H
#define BRIX_TOOLS_SCENARIO_H

#include <stdint.h>

#include "sim/kit_sim.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KitSimScenario {
    double seconds;         /* length of the recording */
    double rateHz;          /* frames per second */
    uint8_t frameMode;      /* 0 measured, 1 derived */
    uint8_t variant;        /* A6 byte 21 */
    int32_t channelKey;     /* written into every A6 report */
    int32_t jitterMicros;   /* record timestamps move by up to +-jitterMicros */
    uint32_t seed;          /* seed of the jitter */
    int64_t startMicros;    /* nominal timestamp of the first record */
    int32_t badMarkerEvery; /* 0: none; N: every Nth record carries a wrong A6 marker */
    uint8_t foreignKey;     /* 1: encipher with a key that is not this build's */
} KitSimScenario;

/* The simulator's fixed generator (splitmix64): the same draws on every platform. */
uint64_t kitSimMix64(uint64_t x);

/* Record `index`'s share of the uniform jitter: -jitterMicros to +jitterMicros, drawn from
 * the seed and the index alone (0 without jitter). */
int64_t kitSimJitterMicros(const KitSimScenario* scenario, int32_t index);

/* 6 s at 60 Hz in derived mode, variant 3, channel 0, jitter +-300 us, seed 1, starting at
 * 1,700,000,000 s, no faults, the build's key. */
KitSimScenario kitSimScenarioDefaults(void);

/* Settings a scenario can be played with: a positive length and rate, a jitter below half the
 * frame period (so timestamps keep their order), a fault period that is not negative. */
int32_t kitSimScenarioValid(const KitSimScenario* scenario);

/* Number of records: one per frame period within the length (at least 1). */
int32_t kitSimScenarioRecordCount(const KitSimScenario* scenario);

/* When the kit measured the state of record `index` (its nominal time, before the jitter),
 * microseconds since the epoch. */
int64_t kitSimScenarioSampleMicros(const KitSimScenario* scenario, int32_t index);

/* The kit's state at a time, in seconds from the start. */
KitSimFrame kitSimScenarioFrame(const KitSimScenario* scenario, double seconds);

/* When record `index` reached the host: its sample time moved by the uniform jitter. */
int64_t kitSimScenarioArrivalMicros(const KitSimScenario* scenario, int32_t index);

/* Record `index` as sent: kitSimGeneratorRecord of kitSimChoreography (sim/generator.h). */
int32_t kitSimScenarioRecord(const KitSimScenario* scenario, int32_t index,
                             int64_t* timestampMicros, uint8_t a5[REPORT_SIZE],
                             uint8_t a6[REPORT_SIZE]);

#ifdef __cplusplus
}
#endif

#endif
