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
// The goals of the pose query are checked on these figures (replayTruthGoals).
//
// Runs on the replay's thread; nothing shared.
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

struct ReplayTruth {
    std::vector<int32_t> horizonsMicros;
    TruthComparison arrival{};
    TruthComparison sample{};
};

// Whether the truth was made for these records: as many records, each arriving at the time the
// truth gives it, and in every record the truth marks decoded, where its head is tracked at
// the record's sample time, the head's pose decoded from the record (with the truth's tracking
// centre) is the truth's within the reports' rounding. False with the first mismatch.
bool replayTruthDescribes(const TruthView& truth, const std::vector<CaptureRecord>& records,
                          std::string* error);

// replayRun with the measurement, for a truth that replayTruthDescribes accepted. False with a
// message when the horizons are not usable (1 to TRUTH_COMPARE_MAX_HORIZONS, none negative);
// nothing is replayed then.
bool replayRunWithTruth(const std::vector<CaptureRecord>& records, const ReplayOptions& options,
                        bool passLog, const TruthView& truth,
                        const std::vector<int32_t>& horizonsMicros, ReplaySummary* summary,
                        ReplayTruth* result, std::string* error);

struct ReplayGoal {
    std::string text;  // what was asked and what was measured, for people
    bool met = false;
};

// The goals over a measurement; empty when it holds no 0 ms or no 20 ms horizon.
std::vector<ReplayGoal> replayTruthGoals(const ReplayTruth& truth);

// Both tables and the goals, for the summary.
void replayPrintTruth(FILE* out, const ReplayTruth& truth);

// One CSV row per view, device and horizon with every figure (for plotting).
void replayTruthCsv(FILE* out, const ReplayTruth& truth);

#endif
