/*
 * The maths of poses at a moment: linear and spherical interpolation between two samples, the
 * predictor over an array of samples, and the whole answer of GetPoseAtTime over any source of
 * samples (the history rings, or a plain array for tests and tuning).
 *
 * Owns nothing: every function touches only its arguments, any thread. The predictor's tuning
 * constants are all in PoseAtTimeSettings; poseAtTimeDefaultSettings gives the library's own.
 */
#ifndef BRIX_PREDICT_POSE_AT_TIME_H
#define BRIX_PREDICT_POSE_AT_TIME_H

#include "brix/BrixCore.h"
#include "store/pose_history.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    /* The most samples a prediction fits. */
    POSE_FIT_MAX_SAMPLES = 32
};

/* Motion is estimated by a least-squares fit of position and of rotation (as rotation vectors
 * relative to the newest sample) against time, over the newest run of tracked samples. Where
 * the samples carry velocities and angular rates that agree with their own poses, an axis's
 * velocity and acceleration come from those rates instead (docs/pose-at-time.md). */
/* How the rates that agree enter: a constant-acceleration Kalman filter over the newest
 * samples (the library's), or a least-squares fit of a polynomial through the positions with
 * the rates as its derivative (kept for comparison). */
enum { POSE_RATES_FILTER = 0, POSE_RATES_WINDOW_FIT = 1 };

typedef struct PoseAtTimeSettings {
    int64_t fitWindowNanos;           /* samples at most this much older than the newest */
    int32_t fitMaxSamples;            /* at most this many, newest first (1 to 32): the
                                         velocities' check runs over all of them */
    int64_t shortCheckWindowNanos;    /* the angular rates' check and the still band run over
                                         the newest samples this far back */
    int32_t shortCheckMaxSamples;     /* ... at most this many */
    int64_t poseFitWindowNanos;       /* the poses' own fit: the newest samples this far back */
    int32_t poseFitMaxSamples;        /* ... at most this many */
    int64_t minFitSpanNanos;          /* a shorter span of times gives no motion at all */
    int32_t minAccelerationSamples;   /* the fit has a quadratic term from this many samples */
    int64_t minAccelerationSpanNanos; /* ... and from this span */
    double accelerationGain;          /* share of the fitted acceleration used (0: constant rate) */
    int64_t accelerationDecayNanos; /* the acceleration fades with this time constant (0: never) */
    double anchorToFit;             /* 0: extrapolate from the newest sample; 1: from the fit */
    int64_t burstNanos;             /* a sample stamped this close before the next one arrived
                                       late with it, and is moved half way (0: never) */
    double maxLinearSpeed;          /* m/s, bound of the fitted velocity */
    double maxAngularSpeed;         /* rad/s, bound of the fitted angular velocity */
    double maxLinearAcceleration;   /* m/s^2, bound of the fitted acceleration */
    double maxAngularAcceleration;  /* rad/s^2, bound of the fitted angular acceleration */
    /* The reported rates. A channel (velocity, angular rate) is checked over the whole window:
     * each step's mean rate against the step the poses made. It is considered when it moves
     * (rateMin*Speed), lags the poses by at most rateMaxLagNanos, has at least rateMinSteps
     * steps and not every rate exactly zero; an axis of it then agrees, with either sign, when
     * the RMS difference is at most the floor plus the share of the axis's RMS step rate, or
     * the median difference at most half of that, and takes the rates the more, the better
     * they agree (rateBlendFrom, rateBlendTo). */
    int32_t useRates;             /* 0: poses alone */
    int32_t rateMinSteps;         /* steps compared at least */
    int64_t rateMinStepNanos;     /* steps shorter than this are not compared (bursts) */
    double rateAgreementShare;    /* of the RMS step rate */
    double angularAgreementShare; /* as rateAgreementShare, for angular rates */
    int64_t rateMaxLagNanos;      /* rates that lag (or lead) the poses by more disagree */
    double linearRateFloor;       /* m/s */
    double angularRateFloor;      /* rad/s */
    double rateMinLinearSpeed;    /* m/s: a channel moving slower (RMS) uses the poses alone */
    double rateMinAngularSpeed;   /* rad/s: ... */
    int64_t rateWindowNanos;      /* the window fit with rates spans at most this much */
    int32_t rateFitOrder;         /* ... with this polynomial order (1 to 3) */
    double linearPositionNoise;   /* m: a position's noise in the fit or filter with rates */
    double linearRateNoise;       /* m/s: the least noise a velocity is given */
    double angularPositionNoise;  /* rad: ... of an orientation */
    double angularRateNoise;      /* rad/s: ... of an angular rate */
    int32_t rateMethod;           /* POSE_RATES_FILTER or POSE_RATES_WINDOW_FIT */
    int32_t rateFilterSamples;    /* the filter runs over the newest this many samples */
    double linearJerkDensity;     /* the filter's white jerk, (m/s^3)^2 s */
    double angularJerkDensity;    /* ... (rad/s^3)^2 s */
    double rateBlendFrom;         /* an axis whose disagreement is at most this share of its
                                     limit takes its rates whole ... */
    double rateBlendTo;           /* ... and from there to this share less and less: the motion
                                     then blends the rates' fit with the poses' (1, 1: a switch) */
    double rateAccelerationGain;  /* as accelerationGain, for a fit with rates */
    int64_t rateAccelerationDecayNanos; /* as accelerationDecayNanos, for a fit with rates */
    double stillPositionBand;           /* m: positions within this of each other on every axis
                                           over the whole window are still: no acceleration,
                                           no rates (0: never) */
} PoseAtTimeSettings;

PoseAtTimeSettings poseAtTimeDefaultSettings(void);

/* Spherical interpolation along the shorter arc, normalised; u = 0 gives a. A quaternion of
 * (nearly) zero norm cannot be interpolated: a is answered as it is. */
BrixQuatXYZW poseSlerp(BrixQuatXYZW a, BrixQuatXYZW b, double u);

/* The pose between two tracked samples, u in [0, 1]: position linear, orientation slerp. */
void poseInterpolate(const TrackedDevicePose* a, const TrackedDevicePose* b, double u,
                     BrixVector3* pos, BrixQuatXYZW* rot);

/* The motion fitted to a run of tracked samples: the fit's offset at the newest sample, rate
 * and half acceleration (bounded), of the position relative to the newest sample's and of the
 * orientation as a rotation vector applied before the newest sample's (q = exp(r) * newest),
 * and the share and fading of the acceleration the extrapolation uses: [0] on the axes the
 * poses alone fitted, [1] on those fitted with rates (`rates`). */
enum { POSE_MOTION_POSITION = 1, POSE_MOTION_ROTATION = 2 };
/* Which rates the fit used: velocity axes x, y, z (bits 0 to 2), angular rate axes (3 to 5);
 * a velocity axis taken with its sign inverted (6 to 8), an angular one (9 to 11); the
 * angular rates taken as about the device's own axes (12). */
enum {
    POSE_RATES_VELOCITY = 0x7,
    POSE_RATES_ANGULAR = 0x38,
    POSE_RATES_VELOCITY_INVERTED = 0x1C0,
    POSE_RATES_ANGULAR_INVERTED = 0xE00,
    POSE_RATES_BODY_FRAME = 0x1000
};
typedef struct PoseMotion {
    uint32_t ordinal; /* of the newest sample fitted */
    int32_t parts;    /* POSE_MOTION_*: what could be fitted; 0 is no motion */
    int32_t rates;    /* POSE_RATES_*: the reported rates the fit used */
    BrixVector3 positionOffset;
    BrixVector3 velocity;
    BrixVector3 halfAcceleration;     /* the poses' fit's (its share of an axis with rates) */
    BrixVector3 halfRateAcceleration; /* the fit with rates' (its share of the axis) */
    BrixVector3 rotationOffset;
    BrixVector3 angularVelocity;
    BrixVector3 halfAngularAcceleration;
    BrixVector3 halfAngularRateAcceleration;
    float accelerationGain[2];         /* the poses' fit, the fit with rates */
    float accelerationDecaySeconds[2]; /* 0: never fades */
} PoseMotion;

/* The fit of the predictor: samples oldest first, all tracked, the last one the newest. Once
 * per sample (the first query after it), never per query. */
void poseFitMotion(const PoseSample* samples, int32_t count, const PoseAtTimeSettings* settings,
                   PoseMotion* motion);
/* The same for a run that began after a loss of tracking: `earlier` (oldest first, all tracked;
 * null when unknown) is the run that ended at the loss. While the run has fewer steps than its
 * own check of the rates needs, it takes that run's verdict on which rates agree (never its
 * motion), so that a device found again moves with its reported rates from its first sample. */
void poseFitMotionAfterLoss(const PoseSample* samples, int32_t count, const PoseSample* earlier,
                            int32_t earlierCount, const PoseAtTimeSettings* settings,
                            PoseMotion* motion);
/* The pose horizonNanos after the newest sample, moved by the fitted motion. */
void poseExtrapolate(const TrackedDevicePose* newest, const PoseMotion* motion,
                     int64_t horizonNanos, const PoseAtTimeSettings* settings, BrixVector3* pos,
                     BrixQuatXYZW* rot);

/* The predictor (fit, then extrapolation): samples oldest first, all tracked, the last one the
 * newest; the pose horizonNanos after the newest. Finite for finite samples. */
void posePredict(const PoseSample* samples, int32_t count, int64_t horizonNanos,
                 const PoseAtTimeSettings* settings, BrixVector3* pos, BrixQuatXYZW* rot);

/* GetPoseAtTime's answer over an array of samples, oldest first, times non-decreasing, as
 * GetPoseAtTime gives it over the history (the connected flag aside). An empty array or one
 * whose times go back answers zeros and 0. */
int32_t poseAtTimeFromSamples(const PoseSample* samples, int32_t count, int64_t requestNanos,
                              int64_t horizonLimitNanos, const PoseAtTimeSettings* settings,
                              BrixTimedPose* out);

#ifdef __cplusplus
}

// The answer over any source of samples. A source is one state of the samples (or says that
// it can no longer give that state: the history's writer lapped it). It has count() samples,
// indices 0 (oldest) to count() - 1 (newest), and gives
//   bool time(uint32_t i, int64_t* out)   a sample's time, false if the state is gone;
//   bool read(uint32_t i, PoseSample* out)   the sample whole, false if the state is gone;
//   int lastTrackedBefore(uint32_t i, PoseSample* out)   the newest tracked sample older than
//                                  sample i: 1, never tracked before: 0, state gone: -1,
//                                  tracked before but no longer known: kPoseHeldUnknown;
//   int motion(uint32_t i, const PoseSample& newest, settings, PoseMotion* out)   the motion of
//                                  the run of tracked samples ending at sample i (newest is that
//                                  sample): fitNewestRun, or a copy kept from an earlier fit of
//                                  the same state; 1, or -1 when the state is gone.
// Every value it gives belongs to its one state, so the answer is one that state gives; it
// returns the flags, or kPoseAtTimeRetry when the state went (take the newest and ask again).
namespace brixpredict {

constexpr int32_t kPoseAtTimeRetry = -1;
constexpr int kPoseHeldUnknown = 2;
constexpr int64_t kStaleNanos = 100000000;

inline int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

// later - earlier for later >= earlier, exact in 64 unsigned bits.
inline uint64_t elapsed(int64_t earlier, int64_t later) {
    return static_cast<uint64_t>(later) - static_cast<uint64_t>(earlier);
}

inline int32_t answerNothing(BrixTimedPose* out) {
    *out = BrixTimedPose{};
    return 0;
}

// The newest sample at or before t, given time(0) <= t < time(count - 1) is false; false
// when the state went.
template <typename Source>
bool newestAtOrBefore(Source& source, uint32_t count, int64_t t, uint32_t* at) {
    uint32_t low = 0;           // time(low) <= t
    uint32_t high = count - 1;  // time(high) > t
    while (high - low > 1) {
        const uint32_t middle = low + (high - low) / 2;
        int64_t time;
        if (!source.time(middle, &time)) return false;
        if (time <= t) {
            low = middle;
        } else {
            high = middle;
        }
    }
    *at = low;
    return true;
}

// Gathers the newest run of tracked samples within the fit window, ending at sample s, and
// fits its motion; for a run that a loss cut too short to check its own rates, also the run
// before the loss, for its verdict on them.
template <typename Source>
int fitNewestRun(Source& source, uint32_t s, const PoseSample& newest,
                 const PoseAtTimeSettings& settings, PoseMotion* motion) {
    PoseSample window[POSE_FIT_MAX_SAMPLES];
    int32_t most = settings.fitMaxSamples;
    if (most < 1) most = 1;
    if (most > POSE_FIT_MAX_SAMPLES) most = POSE_FIT_MAX_SAMPLES;
    int32_t first = most - 1;
    window[first] = newest;
    const auto beyond = [&](const PoseSample& older) {
        return older.timeNanos > newest.timeNanos ||
               elapsed(older.timeNanos, newest.timeNanos) >
                   static_cast<uint64_t>(settings.fitWindowNanos);
    };
    uint32_t i = s;
    bool lost = false;  // the run began after an untracked sample
    for (; i > 0 && first > 0; --i) {
        PoseSample older;
        if (!source.read(i - 1, &older)) return -1;
        if (beyond(older)) break;
        if (!poseSampleTracked(&older.pose)) {
            lost = true;
            break;
        }
        window[--first] = older;
    }
    const int32_t count = most - first;
    if (!lost || settings.useRates == 0 || count - 1 >= settings.rateMinSteps) {
        poseFitMotion(window + first, count, &settings, motion);
        return 1;
    }
    // Found again after a loss: the run before it, within the fit window, tells whether the
    // kit's rates agree until this run can tell itself. Only here, so a rare path.
    PoseSample earlier[POSE_FIT_MAX_SAMPLES];
    int32_t from = POSE_FIT_MAX_SAMPLES;
    for (--i; i > 0 && from > 0; --i) {
        PoseSample older;
        if (!source.read(i - 1, &older)) return -1;
        if (beyond(older)) break;
        const bool tracked = poseSampleTracked(&older.pose) != 0;
        if (!tracked && from < POSE_FIT_MAX_SAMPLES) break;  // the run before it ended
        if (tracked) earlier[--from] = older;
    }
    poseFitMotionAfterLoss(window + first, count,
                           from < POSE_FIT_MAX_SAMPLES ? earlier + from : nullptr,
                           POSE_FIT_MAX_SAMPLES - from, &settings, motion);
    return 1;
}

// *newestTime, when given, gets the newest sample's time of the state answered from.
template <typename Source>
int32_t poseAtTimeResolve(Source& source, int64_t request, int64_t horizonLimit,
                          const PoseAtTimeSettings& settings, BrixTimedPose* out,
                          int64_t* newestTime = nullptr) {
    const uint32_t count = source.count();
    int64_t newest;
    if (!source.time(count - 1, &newest)) return kPoseAtTimeRetry;
    if (newestTime != nullptr) *newestTime = newest;
    int32_t flags = BRIX_POSE_VALID;
    int64_t t = request;
    const int64_t latest = saturatingAdd(newest, horizonLimit);
    // Only a time before the newest sample can lie before the oldest: a display time reads one
    // sample's time, not two.
    int64_t oldest = newest;
    if (t < newest && !source.time(0, &oldest)) return kPoseAtTimeRetry;
    if (t < oldest) {
        t = oldest;
        flags |= BRIX_POSE_CLAMPED;
    } else if (t > latest) {
        t = latest;
        flags |= BRIX_POSE_CLAMPED;
    }
    if (request > newest && elapsed(newest, request) > static_cast<uint64_t>(kStaleNanos)) {
        flags |= BRIX_POSE_STALE;
    }

    // Display times lie after the newest sample nearly always: that needs no search.
    uint32_t s = count - 1;
    if (newest > t && !newestAtOrBefore(source, count, t, &s)) return kPoseAtTimeRetry;
    PoseSample at;
    if (!source.read(s, &at)) return kPoseAtTimeRetry;
    TrackedDevicePose pose = at.pose;
    int64_t sampleTime = at.timeNanos;
    if (!poseSampleTracked(&at.pose)) {
        PoseSample held;
        const int found = source.lastTrackedBefore(s, &held);
        if (found < 0) return kPoseAtTimeRetry;
        // A time inside a loss whose pose before it is no longer known: the lost report is not
        // a pose of the device.
        if (found == kPoseHeldUnknown) return answerNothing(out);
        if (found == 1) {
            pose.pos = held.pose.pos;
            pose.rot = held.pose.rot;
            flags |= BRIX_POSE_HELD;
        }
    } else if (t > at.timeNanos && s + 1 < count) {
        PoseSample next;
        if (!source.read(s + 1, &next)) return kPoseAtTimeRetry;
        // Towards an untracked sample nothing is known of the motion: the earlier pose stays.
        if (poseSampleTracked(&next.pose)) {
            const double u = static_cast<double>(elapsed(at.timeNanos, t)) /
                             static_cast<double>(elapsed(at.timeNanos, next.timeNanos));
            poseInterpolate(&at.pose, &next.pose, u, &pose.pos, &pose.rot);
            flags |= BRIX_POSE_INTERPOLATED;
            sampleTime = next.timeNanos;
        }
    } else if (t > at.timeNanos) {
        PoseMotion motion;
        if (source.motion(s, at, settings, &motion) < 0) return kPoseAtTimeRetry;
        poseExtrapolate(&at.pose, &motion, static_cast<int64_t>(elapsed(at.timeNanos, t)),
                        &settings, &pose.pos, &pose.rot);
        flags |= BRIX_POSE_PREDICTED;
    }
    // Only an untracked sample can be other than finite (an all-zero orientation decodes to
    // NaN); no input makes the answer NaN.
    if (poseSampleFinite(&pose) == 0) return answerNothing(out);
    out->pose = pose;
    out->flags = flags;
    out->poseTimeNanos = t;
    out->sampleTimeNanos = sampleTime;
    return flags;
}

}  // namespace brixpredict
#endif

#endif
