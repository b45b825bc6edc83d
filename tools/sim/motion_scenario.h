/*
 * Motion scenarios of the kit simulator: realistic, fast motion for measuring a pose query
 * against the truth. Every device moves along smooth closed-form functions of time (eased
 * keyframes and sines), so the true pose is exact at any moment; each scenario repeats after its
 * cycle. Named scenarios:
 *  - head-turns: fast head turns of 68 degrees at up to 300 degrees/s about tilted axes;
 *  - nods: nods, head shakes and tilts about the neck, the eyes moving on a sphere;
 *  - walk: a walk round a circle with the head's bob and sway, a glance aside, arms swinging;
 *  - swings: forehand and backhand swings of the right controller, an overhead chop of the left
 *    one, hands up to about 9 m/s, wrists turning about several axes, the head following;
 *  - throws: an overhand throw with the right hand and an underhand toss with the left, the grip
 *    held from the pick-up to the release at the fastest point;
 *  - mixed: all of these in one 30-second cycle, with a walk out and back;
 *  - spin: a steady turn on the spot at pi rad/s, every device moving at a constant rate (the
 *    case where a predictor with perfect timing has nothing left to miss).
 *
 * Timing: the kit measures every device on a regular grid (sample i at start + i / rate); the
 * host receives the frame at sample + latency +- jitter (fixed-seed generator); about one frame
 * in `burstOneIn` is held back and arrives MOTION_BURST_GAP_MICROS before the next one (a burst
 * of two). Each scenario but spin has short losses of tracking: the device's status is 0 and the
 * reports carry the pose it had when the loss began, frozen, while its true pose moves on.
 *
 * Rates: the reports carry each device's velocity and angular rate (the head's in every frame
 * mode, the controllers' in measured mode). A rate model says how far they are the truth's, as
 * a kit might fill them in: exact; noisy (2 % of the value and white noise, fixed seed); 8 ms
 * late; zeros; velocities along z in the kit's own sign (running against the z positions); or
 * angular rates about the device's own axes instead of the world's. The true frame always
 * carries the exact rates.
 *
 * The records and the truth come through sim/generator.h (kitSimMotionGenerator). Pure
 * functions; any thread.
 */
#ifndef BRIX_TOOLS_MOTION_SCENARIO_H
#define BRIX_TOOLS_MOTION_SCENARIO_H

#include <stdint.h>

#include "sim/kit_sim.h"
#include "sim/scenario.h"

enum {
    MOTION_HEAD_TURNS = 0,
    MOTION_NODS = 1,
    MOTION_WALK = 2,
    MOTION_SWINGS = 3,
    MOTION_THROWS = 4,
    MOTION_MIXED = 5,
    MOTION_SPIN = 6,
    MOTION_SCENARIO_COUNT = 7,
    MOTION_BURST_GAP_MICROS = 100,
    MOTION_DEFAULT_JITTER_MICROS = 2000,
    MOTION_DEFAULT_LATENCY_MICROS = 4000,
    MOTION_DEFAULT_BURST_ONE_IN = 40
};

/* How the reports' velocities and angular rates relate to the truth's. */
typedef enum MotionRateModel {
    MOTION_RATES_EXACT = 0,
    MOTION_RATES_NOISY = 1,
    MOTION_RATES_LATE = 2,
    MOTION_RATES_ZEROS = 3,
    MOTION_RATES_KIT_SIGN_Z = 4,
    MOTION_RATES_BODY_FRAME = 5,
    MOTION_RATE_MODEL_COUNT = 6
} MotionRateModel;

enum { MOTION_RATES_LATE_MICROS = 8000 };

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MotionScenario {
    int32_t kind; /* MOTION_HEAD_TURNS .. MOTION_SPIN */
    /* Length, rate, mode, variant, channel, seed, start and faults as for the choreography;
     * jitterMicros moves each arrival by up to +-jitter around sample + latency. */
    KitSimScenario timing;
    int32_t latencyMicros; /* nominal arrival after the sample, at least the jitter */
    int32_t burstOneIn;    /* 0: no bursts */
    int32_t hmdType;       /* the host's setHmdType, -1 none: the head tracking centre */
    int32_t rateModel;     /* MOTION_RATES_* */
} MotionScenario;

/* "head-turns", "nods", "walk", "swings", "throws", "mixed", "spin"; null out of range. */
const char* motionScenarioName(int32_t kind);
/* The kind with that name, or -1. */
int32_t motionScenarioFind(const char* name);

/* The scenario's defaults: one cycle at 60 Hz in derived mode, variant 3, channel 0, jitter
 * MOTION_DEFAULT_JITTER_MICROS around a latency of MOTION_DEFAULT_LATENCY_MICROS, a burst in
 * MOTION_DEFAULT_BURST_ONE_IN, seed 1, start 1,700,000,000 s, no headset type, exact rates. */
MotionScenario motionScenarioDefaults(int32_t kind);
double motionScenarioCycleSeconds(int32_t kind);

/* Settings it can be played with: a known kind and rate model, valid timing, a jitter below half
 * the frame period and no larger than the latency, a latency below one frame period, bursts not
 * negative. */
int32_t motionScenarioValid(const MotionScenario* scenario);

/* "exact", "noisy", "late", "zeros", "kit-sign-z", "body-frame"; null out of range. */
const char* motionRateModelName(int32_t model);
/* The model with that name, or -1. */
int32_t motionRateModelFind(const char* name);

/* The head tracking centre of the headset type (the library's presets; (0, 0, 0) for -1). */
BrixVector3 motionScenarioTrackingCenter(int32_t hmdType);

/* The true state at a time, in seconds from the start: every pose as the library publishes it,
 * status 3 where the kit tracks the device and 0 during a loss. */
KitSimFrame motionScenarioTrueFrame(const MotionScenario* scenario, double seconds);

/* What the kit reports when it samples at that time: the true state, except that a device whose
 * tracking is lost carries the pose of the loss's start with status 0, and that the rates are
 * as the scenario's rate model makes them. */
KitSimFrame motionScenarioFrame(const MotionScenario* scenario, double seconds);

/* Sample and arrival time of record `index`, microseconds since the epoch. */
int64_t motionScenarioSampleMicros(const MotionScenario* scenario, int32_t index);
int64_t motionScenarioArrivalMicros(const MotionScenario* scenario, int32_t index);

#ifdef __cplusplus
}
#endif

#endif
