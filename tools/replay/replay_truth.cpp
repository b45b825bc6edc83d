#include "replay/replay_truth.h"

#include <cmath>
#include <cstring>

#include "brix/BrixCore.h"
#include "decode/pose_head.h"
#include "decode/report_layout.h"
#include "predict/pose_at_time.h"
#include "replay/csv.h"
#include "store/pose_status.h"

namespace {

const char* const kDevices[TRUTH_DEVICES] = {"hmd", "left", "right", "base"};

struct Answer {
    TruthPose pose{};
    bool valid = false;
};

// The answers of every record, device and horizon, taken once right after the record was fed,
// so that both views compare the same answers.
struct Measurement {
    ReplayRun* run = nullptr;
    const std::vector<int32_t>* horizons = nullptr;
    std::vector<Answer> answers;  // [record][device][horizon]
    std::vector<Answer> held;     // [record][device]
    uint32_t instant = 0;
    bool decodedYet = false;
};

TruthPose truthPoseOf(const TrackedDevicePose& p) {
    TruthPose t{};
    t.pos = p.pos;
    t.rot = p.rot;
    t.tracked = statusIsTracked(p.status) ? 1 : 0;
    return t;
}

size_t horizonIndex(const Measurement& m, int64_t horizon) {
    for (size_t h = 0; h < m.horizons->size(); ++h) {
        if ((*m.horizons)[h] == horizon) return h;
    }
    return 0;  // the comparator asks only the horizons it was given
}

// Feeds record `index` and asks the library at its arrival + each horizon.
void feedAndAsk(void* context, uint32_t index) {
    Measurement& m = *static_cast<Measurement*>(context);
    m.instant = index;
    ReplayRow row;
    if (!replayFeed(m.run, &row)) return;
    m.decodedYet = m.decodedYet || row.outcome == REPLAY_DECODED_MEASURED ||
                   row.outcome == REPLAY_DECODED_DERIVED;
    const int64_t arrival = static_cast<int64_t>((*m.run->records)[index].timestampMicros);
    const size_t count = m.horizons->size();
    for (int32_t d = 0; d < TRUTH_DEVICES; ++d) {
        Answer& held = m.held[index * TRUTH_DEVICES + d];
        held.valid = m.decodedYet;
        held.pose = truthPoseOf(row.published[d]);
        for (size_t h = 0; h < count; ++h) {
            BrixTimedPose answer;
            const int64_t target =
                replayMonotonicAt(*m.run, brixpredict::saturatingAdd(arrival, (*m.horizons)[h]));
            const int32_t flags = GetPoseAtTime(static_cast<DeviceType>(d), target, &answer);
            Answer& a = m.answers[(index * TRUTH_DEVICES + d) * count + h];
            a.valid = (flags & BRIX_POSE_VALID) != 0;
            a.pose = truthPoseOf(answer.pose);
        }
    }
}

void selectInstant(void* context, uint32_t index) {
    static_cast<Measurement*>(context)->instant = index;
}

int32_t answerOf(void* context, int32_t device, int64_t now, int64_t target, TruthPose* pose) {
    const Measurement& m = *static_cast<Measurement*>(context);
    const size_t count = m.horizons->size();
    const Answer& a =
        m.answers[(m.instant * TRUTH_DEVICES + device) * count + horizonIndex(m, target - now)];
    if (!a.valid) return 0;
    *pose = a.pose;
    return 1;
}

int32_t heldOf(void* context, int32_t device, TruthPose* pose) {
    const Measurement& m = *static_cast<Measurement*>(context);
    const Answer& a = m.held[m.instant * TRUTH_DEVICES + device];
    if (!a.valid) return 0;
    *pose = a.pose;
    return 1;
}

std::string figure(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

int32_t horizonColumn(const ReplayTruth& t, int32_t micros) {
    for (size_t h = 0; h < t.horizonsMicros.size(); ++h) {
        if (t.horizonsMicros[h] == micros) return static_cast<int32_t>(h);
    }
    return -1;
}

// "p95 a of holding's b (share), goal at most g"
ReplayGoal shareGoal(const std::string& what, const TruthErrorStats& query,
                     const TruthErrorStats& held, double most, const char* unit) {
    ReplayGoal g;
    const double share = held.p95 > 0 ? query.p95 / held.p95 : INFINITY;
    g.met = query.count > 0 && held.count > 0 && share <= most;
    g.text = what + ": p95 " + figure("%.2f", query.p95) + " " + unit + " against holding's " +
             figure("%.2f", held.p95) + ", " + figure("%.3f", share) + " of it (at most " +
             figure("%.3f", most) + ")";
    return g;
}

}  // namespace

bool replayTruthDescribes(const TruthView& truth, const std::vector<CaptureRecord>& records,
                          std::string* error) {
    if (truth.header.recordCount != records.size()) {
        *error = "the truth describes " + std::to_string(truth.header.recordCount) +
                 " records, the capture holds " + std::to_string(records.size());
        return false;
    }
    for (size_t k = 0; k < records.size(); ++k) {
        const TruthRecord r = truthRecord(&truth, static_cast<uint32_t>(k));
        if (r.arrivalMicros < 0 ||
            static_cast<uint64_t>(r.arrivalMicros) != records[k].timestampMicros) {
            *error = "record " + std::to_string(k) + " arrived at another time than the truth says";
            return false;
        }
        TruthPose want;
        const CaptureRecord& c = records[k];
        if ((r.flags & TRUTH_RECORD_DECODED) == 0 || c.a6Length < REPORT_SIZE ||
            c.a6[A6_MARKER] != REPORT_MARKER_A6 || !truthPoseAt(&truth, 0, r.sampleMicros, &want) ||
            !want.tracked) {
            continue;
        }
        // Records whose times match can still come from another session with the same timing:
        // their head is somewhere else.
        uint8_t a6[REPORT_SIZE];
        std::memcpy(a6, c.a6, REPORT_SIZE);
        btea_decrpyt(a6 + REPORT_CIPHER_OFFSET);
        const TruthPose got = truthPoseOf(hmdPoseFromReport(a6, truth.header.hmdTrackingCenter));
        const double mm = truthPositionErrorMm(&got, &want);
        const double deg = truthOrientationErrorDeg(&got, &want);
        if (!(mm <= kTruthMatchPositionMm) || !(deg <= kTruthMatchOrientationDeg)) {
            *error = "record " + std::to_string(k) + ": its head is " + figure("%.2f", mm) +
                     " mm and " + figure("%.2f", deg) +
                     " degrees from the truth at its sample time: the truth is another session's";
            return false;
        }
    }
    return true;
}

bool replayRunWithTruth(const std::vector<CaptureRecord>& records, const ReplayOptions& options,
                        bool passLog, const TruthView& truth, const std::vector<int32_t>& horizons,
                        ReplaySummary* summary, ReplayTruth* result, std::string* error) {
    if (horizons.empty() || horizons.size() > TRUTH_COMPARE_MAX_HORIZONS) {
        *error = "from 1 to " + std::to_string(TRUTH_COMPARE_MAX_HORIZONS) + " horizons";
        return false;
    }
    for (int32_t h : horizons) {
        if (h < 0) {
            *error = "a horizon is negative";
            return false;
        }
    }
    std::vector<int64_t> arrivals(records.size());
    std::vector<int64_t> samples(records.size());
    for (size_t k = 0; k < records.size(); ++k) {
        const TruthRecord r = truthRecord(&truth, static_cast<uint32_t>(k));
        arrivals[k] = r.arrivalMicros;
        samples[k] = r.sampleMicros;
    }
    *result = ReplayTruth();
    result->horizonsMicros = horizons;

    ReplayRun run;
    Measurement m;
    m.run = &run;
    m.horizons = &result->horizonsMicros;
    m.answers.resize(records.size() * TRUTH_DEVICES * horizons.size());
    m.held.resize(records.size() * TRUTH_DEVICES);
    replayBegin(&run, records, options, passLog, summary);
    const TruthCompareHooks live{&m, &feedAndAsk, &answerOf, &heldOf};
    const int32_t count = static_cast<int32_t>(horizons.size());
    const uint32_t n = static_cast<uint32_t>(records.size());
    // The arguments are checked above, so both comparisons run.
    truthCompare(&truth, arrivals.data(), n, horizons.data(), count, &live, &result->arrival);
    replayEnd(&run);
    const TruthCompareHooks kept{&m, &selectInstant, &answerOf, &heldOf};
    truthCompare(&truth, samples.data(), n, horizons.data(), count, &kept, &result->sample);
    return true;
}

std::vector<ReplayGoal> replayTruthGoals(const ReplayTruth& t) {
    std::vector<ReplayGoal> goals;
    const int32_t at20 = horizonColumn(t, kGoalHorizonMicros);
    const int32_t at0 = horizonColumn(t, 0);
    if (at20 < 0 || at0 < 0) return goals;
    const TruthCell& head = t.arrival.cells[0][at20];
    goals.push_back(shareGoal("head orientation at 20 ms", head.orientationDeg,
                              head.heldOrientationDeg, kGoalHeadOrientationShare, "deg"));
    for (int32_t d = 1; d <= 2; ++d) {
        const TruthCell& c = t.arrival.cells[d][at20];
        const std::string what = std::string(kDevices[d]) + " position at 20 ms";
        if (c.heldPositionMm.count > 0 && c.heldPositionMm.p95 <= kQuantisationPositionMm) {
            // A hand that does not move beyond the reports' rounding: no share of holding to
            // beat, but the query must not move it by more than that rounding.
            ReplayGoal g;
            g.met = c.positionMm.count > 0 &&
                    c.positionMm.p95 <= c.heldPositionMm.p95 + kQuantisationPositionMm;
            g.text = what + ", still: p95 " + figure("%.3f", c.positionMm.p95) +
                     " mm against holding's " + figure("%.3f", c.heldPositionMm.p95) +
                     " (at most that plus the quantisation)";
            goals.push_back(g);
            continue;
        }
        goals.push_back(
            shareGoal(what, c.positionMm, c.heldPositionMm, kGoalControllerPositionShare, "mm"));
    }
    for (int32_t d = 0; d < 3; ++d) {
        const TruthCell& c = t.sample.cells[d][at0];
        ReplayGoal g;
        g.met = c.positionMm.count > 0 && c.positionMm.max <= kQuantisationPositionMm &&
                c.orientationDeg.max <= kQuantisationOrientationDeg;
        g.text = std::string(kDevices[d]) + " at 0 ms, sample view: max " +
                 figure("%.4f", c.positionMm.max) + " mm, " + figure("%.4f", c.orientationDeg.max) +
                 " deg (quantisation: " + figure("%.4f", kQuantisationPositionMm) + " mm, " +
                 figure("%.2f", kQuantisationOrientationDeg) + " deg)";
        goals.push_back(g);
    }
    return goals;
}

void replayPrintTruth(FILE* out, const ReplayTruth& t) {
    truthComparisonPrint(out, &t.arrival, "truth",
                         "the time asked (arrival, as an app asks for now)");
    truthComparisonPrint(out, &t.sample, "  sample", "the newest frame's sample time");
    const std::vector<ReplayGoal> goals = replayTruthGoals(t);
    for (size_t k = 0; k < goals.size(); ++k) {
        std::fprintf(out, "%-11s %s: %s\n", k == 0 ? "goals" : "", goals[k].met ? "met" : "MISSED",
                     goals[k].text.c_str());
    }
}

void replayTruthCsv(FILE* out, const ReplayTruth& t) {
    std::fprintf(out,
                 "view,device,horizon_ms,compared,pos_p50,pos_p95,pos_max,rot_p50,rot_p95,rot_max,"
                 "held_pos_p50,held_pos_p95,held_pos_max,held_rot_p50,held_rot_p95,held_rot_max\n");
    const TruthComparison* views[2] = {&t.arrival, &t.sample};
    const char* names[2] = {"arrival", "sample"};
    for (int v = 0; v < 2; ++v) {
        for (int32_t d = 0; d < TRUTH_DEVICES; ++d) {
            for (int32_t h = 0; h < views[v]->horizonCount; ++h) {
                const TruthCell& c = views[v]->cells[d][h];
                std::fprintf(out,
                             "%s,%s,%g,%u,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,"
                             "%.4f,%.4f\n",
                             names[v], kDevices[d], c.horizonMicros / 1000.0, c.compared,
                             c.positionMm.median, c.positionMm.p95, c.positionMm.max,
                             c.orientationDeg.median, c.orientationDeg.p95, c.orientationDeg.max,
                             c.heldPositionMm.median, c.heldPositionMm.p95, c.heldPositionMm.max,
                             c.heldOrientationDeg.median, c.heldOrientationDeg.p95,
                             c.heldOrientationDeg.max);
            }
        }
    }
}
