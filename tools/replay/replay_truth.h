// A replay measured against the simulator's truth: at each record's arrival, right after the
// record is handed to the intake, GetPoseAtTime is asked for every device at the arrival plus
// each horizon (the library's monotonic time of it), and the comparator (truth/compare.h)
// measures the answers and the last published pose held as it is.
//
// Two views of the same answers (docs/pose-at-time.md says why both):
//  - arrival: against the truth at the time asked, arrival + horizon: what an app asking for
//    now + horizon gets, the frames' transport latency included;
//  - sample: against the truth at the newest frame's sample time + horizon: the query as if the
//    library knew when each frame was measured.
//  - sample: the library asked at the newest frame's stamp + each horizon, against the truth at
//    that frame's sample time + horizon: the query as the library places its frames.
// Beside them:
//  - the stamps' error: each decoded frame's stamp (as the history keeps it at last, bursts
//    revised) against the truth's sample time plus the capture's least delay, which no host can
//    tell from arrivals;
//  - render judder: a 90 Hz render clock of its own asks every device at each horizon; per
//    render frame, how far the answered motion from the previous render frame departs from the
//    true one (positions: |dp answered - dp true|; orientations: the angle between the two
//    rotations), as RMS from 0.5 s after the first record on, beside holding the last sample;
//  - an oracle: the same measurement in a child process whose library stamps every frame with
//    its true sample time (the clock seam), the best this predictor can do with perfect timing;
//  - the state oracles: the newest decoded frame's true state (at its true sample time)
//    extrapolated to the time asked with constant velocity and with constant acceleration
//    (truthStateExtrapolate), what a predictor could do that knew the motion at the newest
//    sample exactly; for error and render judder.
// Render judder leaves out the pairs of render frames where either answer holds a lost
// device's pose: the jump at re-acquisition is no prediction's.
// The goals of the pose query are checked on these figures (replayTruthGoals).
//
// Runs on the replay's thread; the oracle in a child process (fork) that sends its figures
// back through a pipe.
#ifndef BRIX_TOOLS_REPLAY_TRUTH_H
#define BRIX_TOOLS_REPLAY_TRUTH_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "replay/replay.h"
#include "truth/compare.h"
#include "truth/truth.h"

// The goals: at kGoalHorizonMicros the 95th percentile of the head's orientation error at most
// this share of holding the last sample, that of the controllers' position error at most this
// share (a hand that holding follows within the quantisation does not move: the query may then
// err by holding's error plus the quantisation); at 0 ms, in the sample view, no error beyond
// the reports' quantisation.
constexpr int32_t kGoalHorizonMicros = 20000;
constexpr double kGoalHeadOrientationShare = 1.0 / 3.0;
constexpr double kGoalControllerPositionShare = 0.5;
// The reports round positions to 0.1 mm on each axis and orientation components to 1/16384
// of the quaternion's norm: the largest errors that rounding leaves, with room for the float
// arithmetic of decoding and normalising.
constexpr double kQuantisationPositionMm = 0.0866 + 0.001;
constexpr double kQuantisationOrientationDeg = 0.02;
// How far a record's head may lie from the truth for the truth to be the record's: ten times
// the rounding (a record of the session lies within it, another session's metres away).
constexpr double kTruthMatchPositionMm = 10 * kQuantisationPositionMm;
constexpr double kTruthMatchOrientationDeg = 10 * kQuantisationOrientationDeg;

// Render judder: the render clock's rate; the goals at kGoalHorizonMicros: at most this share of
// holding's judder, and at most this many times the oracle's plus the reports' rounding.
constexpr int32_t kRenderRateHz = 90;
constexpr double kGoalJudderShare = 0.1;
constexpr double kGoalJudderOracleTimes = 1.5;
// The stamps' goal once the clock is locked: the 95th percentile of their error.
constexpr double kGoalStampErrorP95Ms = 0.3;

// RMS over the render frames where both answers and the truth at both times are there.
struct JudderCell {
    uint32_t count = 0;
    double positionMm = 0;
    double orientationDeg = 0;
    double heldPositionMm = 0;
    double heldOrientationDeg = 0;
    // The state oracles': constant velocity, constant acceleration.
    double velocityPositionMm = 0;
    double velocityOrientationDeg = 0;
    double accelerationPositionMm = 0;
    double accelerationOrientationDeg = 0;
};

struct JudderTable {
    int32_t horizonCount = 0;
    uint32_t renderFrames = 0;
    JudderCell cells[TRUTH_DEVICES][TRUTH_COMPARE_MAX_HORIZONS];
};

// Milliseconds, absolute errors; `locked`: frames stamped while the clock was locked.
struct StampErrors {
    int64_t leastDelayMicros = 0;
    TruthErrorStats all{};
    TruthErrorStats locked{};
};

struct ReplayTruth {
    std::vector<int32_t> horizonsMicros;
    TruthComparison arrival{};
    TruthComparison sample{};
    StampErrors stamps;
    JudderTable judder;
    bool haveOracle = false;  // false: the child could not run
    JudderTable oracleJudder;
    TruthComparison oracleArrival{};
    // The state oracles against the truth at the time asked (their "held" columns are holding's).
    TruthComparison stateVelocity{};
    TruthComparison stateAcceleration{};
};

// Whether the truth was made for these records: as many records, each arriving at the time the
// truth gives it, its arrival and sample times within a second of the truth's steps, and in every
// record the truth marks decoded, where its head is tracked at the record's sample time, the head's
// pose decoded from the record (with the truth's tracking centre) is the truth's within the
// reports' rounding. False with the first mismatch.
bool replayTruthDescribes(const TruthView& truth, const std::vector<CaptureRecord>& records,
                          std::string* error);

// replayRun with the measurement, for a truth that replayTruthDescribes accepted. False with a
// message when the horizons are not usable (1 to TRUTH_COMPARE_MAX_HORIZONS, none negative);
// nothing is replayed then.
bool replayRunWithTruth(const std::vector<CaptureRecord>& records, const ReplayOptions& options,
                        bool passLog, const TruthView& truth,
                        const std::vector<int32_t>& horizonsMicros, ReplaySummary* summary,
                        ReplayTruth* result, std::string* error);

enum ReplayGoalKind {
    REPLAY_GOAL_ERROR_SHARE,   // p95 error at 20 ms against holding's
    REPLAY_GOAL_AT_ZERO,       // the sample view at 0 ms within the rounding
    REPLAY_GOAL_STAMPS,        // the stamps' p95 error once locked
    REPLAY_GOAL_JUDDER_SHARE,  // render judder at 20 ms against holding's
    REPLAY_GOAL_JUDDER_ORACLE  // render judder at 20 ms against the oracle's
};

struct ReplayGoal {
    ReplayGoalKind kind = REPLAY_GOAL_ERROR_SHARE;
    std::string text;  // what was asked and what was measured, for people
    bool met = false;
};

// The goals over a measurement; empty when it holds no 0 ms or no 20 ms horizon.
std::vector<ReplayGoal> replayTruthGoals(const ReplayTruth& truth);

// The tables and the goals, for the summary.
void replayPrintTruth(FILE* out, const ReplayTruth& truth);

// One CSV row per view, device and horizon with every figure (for plotting).
void replayTruthCsv(FILE* out, const ReplayTruth& truth);

#endif
