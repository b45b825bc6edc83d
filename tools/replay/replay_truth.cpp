/*
 * Measures how far the library's answered poses lie from a truth file while a capture is replayed.
 * After the caller has matched the two with replayTruthDescribes, replayRunWithTruth runs measure
 * twice, first in a forked child whose frames carry their true sample times, then in this process.
 * Within measure, truthCompare drives the replay through feedAndAsk, which stores each answer in
 * one Measurement; the later comparisons read those stored answers and no longer the library. The
 * goals, the printed report and the CSV are all derived from the finished ReplayTruth.
 */
#include "replay/replay_truth.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "brix/BrixCore.h"
#include "common/device_names.h"
#include "decode/pose_head.h"
#include "decode/report_layout.h"
#include "predict/pose_at_time.h"
#include "replay/csv.h"
#include "sim/sim_math.h"
#include "store/pose_history.h"
#include "store/pose_status.h"
#include "store/sample_clock.h"

namespace {

// Render frames this soon after the first record are not counted: the first frames fill the
// predictor's window and lock the kit clock, a start that steady use does not see.
constexpr int64_t kJudderWarmUpMicros = 500000;
// Decoded frames whose stamps are read again after each feed: a burst's earlier members may be
// revised while it lasts, and the clock revises no more than this many.
constexpr uint32_t kStampLookback = SAMPLE_CLOCK_MAX_BURST;

struct Answer {
    TruthPose pose{};
    bool valid = false;
    bool held = false;  // BRIX_POSE_HELD: a lost device's last pose
};

// Quaternions in double (sim/sim_math.h): the small rotations between render frames need more
// than a float's acos can resolve.
using kitsim::Q;

Q rotationOf(const BrixQuatXYZW& q) {
    return Q{q.x, q.y, q.z, q.w};
}

// This equals the inverse only for a unit quaternion. For others the product is off by a scale
// factor, which angleBetweenDeg cancels.
Q conjugate(const Q& q) {
    return Q{-q.x, -q.y, -q.z, q.w};
}

// The rotation from `before` to `after`, in the world frame.
Q stepOf(const BrixQuatXYZW& before, const BrixQuatXYZW& after) {
    return kitsim::mul(rotationOf(after), conjugate(rotationOf(before)));
}

// The angle of the rotation between two (not necessarily unit) rotations, degrees.
double angleBetweenDeg(const Q& a, const Q& b) {
    const Q d = kitsim::mul(a, conjugate(b));
    const double v = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // The ratio inside atan2 cancels the length of d, and fabs makes q and -q, the same rotation,
    // give the same angle, so the result lies between 0 and 180. A d of (0, 0, 0.5, 0.866) gives 2
    // * atan2(0.5, 0.866), or 60 degrees. Unlike acos, this stays accurate for angles near zero.
    return 2 * std::atan2(v, std::fabs(d.w)) * (180.0 / 3.14159265358979323846);
}

// Compares motions and not places, so a constant offset of the answers costs nothing. If the
// answer moves from x = 0.010 to 0.013 m while the truth moves from 0 to 0.001 m, the steps differ
// by 0.002 m and the result is 2 mm.
double stepDifferenceMm(const TruthPose& a0, const TruthPose& a1, const TruthPose& t0,
                        const TruthPose& t1) {
    const double dx = (static_cast<double>(a1.pos.x) - a0.pos.x) - (t1.pos.x - t0.pos.x);
    const double dy = (static_cast<double>(a1.pos.y) - a0.pos.y) - (t1.pos.y - t0.pos.y);
    const double dz = (static_cast<double>(a1.pos.z) - a0.pos.z) - (t1.pos.z - t0.pos.z);
    return 1000.0 * std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Four zeros are no rotation. A truth that holds them is left out of the orientation sums in
// render, while its position still counts.
bool zeroRotation(const BrixQuatXYZW& q) {
    return q.x == 0 && q.y == 0 && q.z == 0 && q.w == 0;
}

// One render frame's answer, truth and held pose of a device at one horizon.
struct RenderPoint {
    TruthPose answer{};
    TruthPose truth{};
    TruthPose held{};
    TruthPose velocity{};  // the state oracles
    TruthPose acceleration{};
    bool usable =
        false;  // answered, not a lost device's, held, the truth tracked, the oracles there
};

// A judder cell's sums of squares, before the means and roots.
struct JudderSums {
    // Despite the field names, these hold sums of squares until judderOf divides them and takes
    // the roots. Orientations need a count of their own because a truth without a rotation adds to
    // the position sums only.
    JudderCell squares;
    uint32_t orientationCount = 0;
};

// The answers of every record, device and horizon, taken once right after the record was fed,
// so that the views compare the same answers; the render clock's queries between the records.
struct Measurement {
    ReplayRun* run = nullptr;
    const std::vector<int32_t>* horizons = nullptr;
    const TruthView* truth = nullptr;
    const std::vector<int64_t>* samples = nullptr;  // the truth's sample times (the oracle's)
    bool oracle = false;
    // The tables are flat: the cell is (record * devices + device) * horizons + horizon. With 4
    // devices and 3 horizons, record 2, device 1 would start at (2 * 4 + 1) * 3 = 27. Writers and
    // readers must keep to the same order.
    std::vector<Answer> answers;        // [record][device][horizon], asked at arrival + horizon
    std::vector<Answer> atStamp;        // [record][device][horizon], asked at the newest stamp + it
    std::vector<Answer> held;           // [record][device]
    std::vector<int64_t> newestSample;  // [record]: the newest decoded frame's true sample time
    // The true sample time of the newest decoded frame. A dropped record leaves it alone, and it
    // means nothing until decodedYet is set.
    int64_t newest = 0;
    bool sampleView = false;  // answerOf reads atStamp
    uint32_t instant = 0;
    bool decodedYet = false;
    TruthPose published[TRUTH_DEVICES] = {};
    // The stamps: each decoded record's latest stamp and whether the clock was locked then.
    uint32_t firstOrdinal = 0;
    // Entry o names the record behind the history's sample firstOrdinal + o. This holds as long as
    // each decoded record adds exactly one head sample to the history, in feeding order.
    std::vector<uint32_t> recordOfOrdinal;
    std::vector<int64_t> stampNanos;
    std::vector<uint8_t> stamped;
    std::vector<uint8_t> locked;
    // The render clock.
    int64_t renderOrigin = 0;
    uint32_t renderNext = 0;
    // The point of the previous render frame, kept per device and horizon because a judder step
    // needs both of its ends.
    std::vector<RenderPoint> renderBefore;  // [device][horizon]
    std::vector<JudderSums> judder;         // [device][horizon]
};

// The oracle's stamps: the true sample time of the record being fed.
int64_t trueSampleTime(void* context, int64_t) {
    const Measurement& m = *static_cast<const Measurement*>(context);
    // By the time a stamp is asked for, the run's next index has already moved past the record in
    // the intake, hence the minus one: with next at 5, the stamp is that of record 4. The time the
    // library offers is ignored.
    const size_t fed = m.run->next - 1;
    return replayMonotonicAt(*m.run, (*m.samples)[fed]);
}

// The library keeps the address of the Measurement, so removeOracleStamps must be called before
// that object goes away.
void installOracleStamps(Measurement* m) {
    sampleClockSetStampSource(&trueSampleTime, m);
}

void removeOracleStamps() {
    sampleClockSetStampSource(nullptr, nullptr);
}

TruthPose truthPoseOf(const TrackedDevicePose& p) {
    TruthPose t{};
    t.pos = p.pos;
    t.rot = p.rot;
    t.tracked = statusIsTracked(p.status) ? 1 : 0;
    return t;
}

// The comparator passes times and not indices, so the horizon is recovered as target minus now and
// matched exactly.
size_t horizonIndex(const Measurement& m, int64_t horizon) {
    for (size_t h = 0; h < m.horizons->size(); ++h) {
        if ((*m.horizons)[h] == horizon) return h;
    }
    return 0;  // the comparator asks only the horizons it was given
}

Answer ask(const Measurement& m, int32_t device, int64_t monotonicNanos) {
    BrixTimedPose answer;
    Answer a;
    const int32_t flags = GetPoseAtTime(static_cast<DeviceType>(device), monotonicNanos, &answer);
    // The two flags are stored separately because their readers differ: render refuses a held
    // answer, while answerOf looks at valid alone.
    a.valid = (flags & BRIX_POSE_VALID) != 0;
    a.held = (flags & BRIX_POSE_HELD) != 0;
    a.pose = truthPoseOf(answer.pose);
    (void)m;
    return a;
}

int64_t renderMicros(const Measurement& m, uint32_t frame) {
    // Each time is computed from the frame number, so rounding does not add up. At a rate of 90
    // Hz, frame 9 would fall at 100000 us, where nine steps of a rounded 11111 would give 99999.
    return m.renderOrigin + std::llround(frame * (1e6 / kRenderRateHz));
}

// A render frame at `micros`: every moving device at each horizon, against the frame before.
void render(Measurement& m, int64_t micros) {
    const size_t count = m.horizons->size();
    // The last device is left out here, and so in judderOf, the judder printout and the judder
    // columns of the CSV.
    for (int32_t d = 0; d < TRUTH_DEVICES - 1; ++d) {
        for (size_t h = 0; h < count; ++h) {
            const int64_t target = micros + (*m.horizons)[h];
            RenderPoint now;
            const Answer a = ask(m, d, replayMonotonicAt(*m.run, target));
            now.answer = a.pose;
            // Holding knows no horizon: the last published pose stands for each of them, however
            // far ahead the target lies.
            now.held = m.published[d];
            // The order of the tests matters. decodedYet must hold before m.newest means anything,
            // and truthPoseAt must have filled now.truth before its tracked flag is read. Both
            // oracles must succeed too, so that all the methods are judged on the same set of
            // frames.
            now.usable = a.valid && !a.held && m.decodedYet &&
                         truthPoseAt(m.truth, d, target, &now.truth) && now.truth.tracked &&
                         truthStateExtrapolate(m.truth, d, m.newest, target, 1, &now.velocity) &&
                         truthStateExtrapolate(m.truth, d, m.newest, target, 2, &now.acceleration);
            RenderPoint& before = m.renderBefore[d * count + h];
            // A step counts only when both of its ends are usable, and the warm-up is judged by
            // the later end.
            if (now.usable && before.usable && micros >= m.renderOrigin + kJudderWarmUpMicros) {
                JudderSums& j = m.judder[d * count + h];
                const double p =
                    stepDifferenceMm(before.answer, now.answer, before.truth, now.truth);
                const double q = stepDifferenceMm(before.held, now.held, before.truth, now.truth);
                const double v =
                    stepDifferenceMm(before.velocity, now.velocity, before.truth, now.truth);
                const double c = stepDifferenceMm(before.acceleration, now.acceleration,
                                                  before.truth, now.truth);
                j.squares.positionMm += p * p;
                j.squares.heldPositionMm += q * q;
                j.squares.velocityPositionMm += v * v;
                j.squares.accelerationPositionMm += c * c;
                if (!zeroRotation(now.truth.rot)) {
                    const Q truthStep = stepOf(before.truth.rot, now.truth.rot);
                    // Rotations are compared as steps too: the turn between two answers is set
                    // against the turn of the truth, so a constant world-frame error applied to
                    // both answers changes only the axis of the step and not its size.
                    const double o =
                        angleBetweenDeg(stepOf(before.answer.rot, now.answer.rot), truthStep);
                    const double r =
                        angleBetweenDeg(stepOf(before.held.rot, now.held.rot), truthStep);
                    const double ov =
                        angleBetweenDeg(stepOf(before.velocity.rot, now.velocity.rot), truthStep);
                    const double oc = angleBetweenDeg(
                        stepOf(before.acceleration.rot, now.acceleration.rot), truthStep);
                    j.squares.orientationDeg += o * o;
                    j.squares.heldOrientationDeg += r * r;
                    j.squares.velocityOrientationDeg += ov * ov;
                    j.squares.accelerationOrientationDeg += oc * oc;
                    ++j.orientationCount;
                }
                ++j.squares.count;
            }
            // Stored even when unusable, so that a step spans one render period and no more. If
            // frame 7 has no usable answer, the steps 6 to 7 and 7 to 8 both drop out, and 6 is
            // never compared with 8.
            before = now;
        }
    }
}

// The render frames due before `micros`, with the library as it stands.
void renderUntil(Measurement& m, int64_t micros) {
    // The limit is exclusive, so a frame due exactly at a record's arrival is rendered after that
    // record was fed. With records at 0 and 20000 us and a 90 Hz clock, frames 0 and 11111 would
    // run just before the second record and 22222 would wait. renderNext survives between calls,
    // so no frame runs twice.
    for (int64_t t = renderMicros(m, m.renderNext); t < micros;
         t = renderMicros(m, ++m.renderNext)) {
        render(m, t);
    }
}

// The stamps of the newest decoded frames as the history keeps them now.
void readStamps(Measurement& m) {
    const uint32_t count = poseHistoryCount(DEVICE_TYPE_HMD);
    const uint32_t seen = count - m.firstOrdinal;
    // Only the tail is read again. With 10 frames seen and a lookback of 4, these would be
    // ordinals 6 to 9; with fewer seen than the lookback, it starts at 0.
    for (uint32_t o = seen > kStampLookback ? seen - kStampLookback : 0; o < seen; ++o) {
        PoseSample sample;
        // An ordinal without a known record, or one the history cannot give, is passed over, and
        // the stamp stored for it earlier stays.
        if (o >= m.recordOfOrdinal.size() ||
            !poseHistoryRead(DEVICE_TYPE_HMD, m.firstOrdinal + o, &sample)) {
            continue;
        }
        // A later reading overwrites an earlier one, so each record ends up with its last revised
        // stamp.
        m.stampNanos[m.recordOfOrdinal[o]] = sample.timeNanos;
    }
}

// Feeds record `index` and asks the library at its arrival + each horizon, and at the newest
// stamp + each horizon; first the render frames due before it.
void feedAndAsk(void* context, uint32_t index) {
    Measurement& m = *static_cast<Measurement*>(context);
    m.instant = index;
    const int64_t arrival = static_cast<int64_t>((*m.run->records)[index].timestampMicros);
    // The first arrival anchors the render clock, so it must be set before renderUntil is first
    // called.
    if (index == 0) m.renderOrigin = arrival;
    // These frames must run before the feed: they fall before this arrival, so their answers may
    // not know the record yet.
    renderUntil(m, arrival);
    ReplayRow row;
    // When the feed fails, the record's answers and held poses keep their defaults, which are
    // invalid, and the comparisons see no answer there.
    if (!replayFeed(m.run, &row)) return;
    const bool decoded =
        row.outcome == REPLAY_DECODED_MEASURED || row.outcome == REPLAY_DECODED_DERIVED;
    m.decodedYet = m.decodedYet || decoded;
    if (decoded) {
        m.newest = (*m.samples)[index];
        // This must come before readStamps, which looks up the new frame's ordinal here and would
        // otherwise skip its stamp.
        m.recordOfOrdinal.push_back(index);
        m.stamped[index] = 1;
        m.locked[index] = row.clock.locked != 0 ? 1 : 0;
        readStamps(m);
    }
    // A dropped record repeats the time of the frame before it, which is what the state oracles
    // have to start from at that instant.
    m.newestSample[index] = m.newest;
    const size_t count = m.horizons->size();
    for (int32_t d = 0; d < TRUTH_DEVICES; ++d) {
        // Updated for dropped records too, from the row the feed filled. Render frames use it as
        // the held pose until the next feed.
        m.published[d] = truthPoseOf(row.published[d]);
        Answer& held = m.held[index * TRUTH_DEVICES + d];
        held.valid = m.decodedYet;
        held.pose = m.published[d];
        const uint32_t samples = poseHistoryCount(static_cast<DeviceType>(d));
        // Each device is asked from its own newest stamp. An empty history gives 0, so the
        // question is still put and the library's flags decide whether the answer counts.
        const int64_t stamp =
            samples > 0 ? poseHistoryTimeOf(static_cast<DeviceType>(d), samples - 1) : 0;
        for (size_t h = 0; h < count; ++h) {
            const int32_t horizon = (*m.horizons)[h];
            // The horizon is added in microseconds on the capture's clock and then mapped to
            // monotonic time. The stamp below is already in monotonic nanoseconds, so there a
            // horizon of 20000 us is added as 20000000 ns. The saturating sum keeps an extreme
            // time from overflowing.
            m.answers[(index * TRUTH_DEVICES + d) * count + h] =
                ask(m, d, replayMonotonicAt(*m.run, brixpredict::saturatingAdd(arrival, horizon)));
            m.atStamp[(index * TRUTH_DEVICES + d) * count + h] =
                ask(m, d, brixpredict::saturatingAdd(stamp, int64_t{1000} * horizon));
        }
    }
}

// Stands in for feedAndAsk once the replay is over: it only moves the index, so a comparison can
// be repeated without touching the library.
void selectInstant(void* context, uint32_t index) {
    static_cast<Measurement*>(context)->instant = index;
}

int32_t answerOf(void* context, int32_t device, int64_t now, int64_t target, TruthPose* pose) {
    const Measurement& m = *static_cast<Measurement*>(context);
    const size_t count = m.horizons->size();
    // The sample view reads answers asked at the newest stamp, the arrival view those asked at the
    // arrival. Both tables were filled during the feed, so the choice changes no answer.
    const std::vector<Answer>& table = m.sampleView ? m.atStamp : m.answers;
    const Answer& a =
        table[(m.instant * TRUTH_DEVICES + device) * count + horizonIndex(m, target - now)];
    if (!a.valid) return 0;
    *pose = a.pose;
    return 1;
}

// The state oracles from the newest decoded frame at the instant; none before the first.
template <int32_t Order>
int32_t stateOf(void* context, int32_t device, int64_t, int64_t target, TruthPose* pose) {
    const Measurement& m = *static_cast<Measurement*>(context);
    // The held entry turns valid with the first decoded frame, which is also when newestSample
    // starts to hold a real time.
    if (!m.held[m.instant * TRUTH_DEVICES + device].valid) return 0;
    return truthStateExtrapolate(m.truth, device, m.newestSample[m.instant], target, Order, pose);
}

int32_t heldOf(void* context, int32_t device, TruthPose* pose) {
    const Measurement& m = *static_cast<Measurement*>(context);
    const Answer& a = m.held[m.instant * TRUTH_DEVICES + device];
    if (!a.valid) return 0;
    *pose = a.pose;
    return 1;
}

JudderTable judderOf(const Measurement& m) {
    JudderTable t;
    const size_t count = m.horizons->size();
    t.horizonCount = static_cast<int32_t>(count);
    // renderNext is the number of the next frame, and numbering starts at 0, so it equals the
    // number of frames rendered, warm-up included.
    t.renderFrames = m.renderNext;
    for (int32_t d = 0; d < TRUTH_DEVICES - 1; ++d) {
        for (size_t h = 0; h < count; ++h) {
            const JudderSums& j = m.judder[d * count + h];
            JudderCell& c = t.cells[d][h];
            const JudderCell& q = j.squares;
            c.count = q.count;
            // A cell without samples is left as it was made, which avoids a division by zero.
            // Three steps with squares summing to 12 give a root mean square of 2 mm.
            if (q.count > 0) {
                c.positionMm = std::sqrt(q.positionMm / q.count);
                c.heldPositionMm = std::sqrt(q.heldPositionMm / q.count);
                c.velocityPositionMm = std::sqrt(q.velocityPositionMm / q.count);
                c.accelerationPositionMm = std::sqrt(q.accelerationPositionMm / q.count);
            }
            if (j.orientationCount > 0) {
                const double n = j.orientationCount;
                c.orientationDeg = std::sqrt(q.orientationDeg / n);
                c.heldOrientationDeg = std::sqrt(q.heldOrientationDeg / n);
                c.velocityOrientationDeg = std::sqrt(q.velocityOrientationDeg / n);
                c.accelerationOrientationDeg = std::sqrt(q.accelerationOrientationDeg / n);
            }
        }
    }
    return t;
}

// Needs two passes, because the reference depends on the least delay of the whole capture. With
// samples at 0 and 10000 us arriving at 3000 and 15000, the delays are 3000 and 5000; the least,
// 3000, puts the second reference at 13000, and a stamp equivalent to 13500 is 0.5 ms off. Must
// run before replayEnd, while the time map is valid.
StampErrors stampErrorsOf(const Measurement& m, const std::vector<int64_t>& arrivals) {
    StampErrors e;
    const std::vector<int64_t>& samples = *m.samples;
    bool any = false;
    for (size_t k = 0; k < samples.size(); ++k) {
        if (!m.stamped[k]) continue;
        const int64_t delay = arrivals[k] - samples[k];
        // The first delay seeds the minimum, whatever its sign; a start value of 0 would win over
        // every positive delay.
        e.leastDelayMicros = any ? std::min(e.leastDelayMicros, delay) : delay;
        any = true;
    }
    std::vector<double> all;
    std::vector<double> locked;
    for (size_t k = 0; k < samples.size(); ++k) {
        if (!m.stamped[k]) continue;
        const int64_t envelope = replayMonotonicAt(*m.run, samples[k] + e.leastDelayMicros);
        const double ms = std::fabs(static_cast<double>(m.stampNanos[k] - envelope)) / 1e6;
        all.push_back(ms);
        // The lock state is the one seen when the record was fed, while the stamp may have been
        // revised since.
        if (m.locked[k]) locked.push_back(ms);
    }
    e.all = truthErrorStats(all.data(), static_cast<uint32_t>(all.size()));
    e.locked = truthErrorStats(locked.data(), static_cast<uint32_t>(locked.size()));
    return e;
}

// One measured replay in this process; `oracle`: its frames stamped with their true sample
// times.
void measure(const std::vector<CaptureRecord>& records, const ReplayOptions& options, bool passLog,
             const TruthView& truth, const std::vector<int64_t>& arrivals,
             const std::vector<int64_t>& samples, bool oracle, ReplaySummary* summary,
             ReplayTruth* result) {
    // The horizons come in through the result, so the caller must set them there before the call.
    const std::vector<int32_t>& horizons = result->horizonsMicros;
    ReplayRun run;
    Measurement m;
    m.run = &run;
    m.horizons = &horizons;
    m.truth = &truth;
    m.samples = &samples;
    m.oracle = oracle;
    m.answers.resize(records.size() * TRUTH_DEVICES * horizons.size());
    m.atStamp.resize(m.answers.size());
    m.held.resize(records.size() * TRUTH_DEVICES);
    m.newestSample.assign(records.size(), 0);
    m.stampNanos.assign(records.size(), 0);
    m.stamped.assign(records.size(), 0);
    m.locked.assign(records.size(), 0);
    m.renderBefore.resize(TRUTH_DEVICES * horizons.size());
    m.judder.resize(TRUTH_DEVICES * horizons.size());
    replayBegin(&run, records, options, passLog, summary);
    // Set after replayBegin has prepared the library and before the first feed, so that the first
    // frame already gets its true time.
    if (oracle) installOracleStamps(&m);
    // Ordinals are counted from here, so this must be read before a record is fed.
    m.firstOrdinal = poseHistoryCount(DEVICE_TYPE_HMD);
    // With these hooks truthCompare itself drives the replay, as its step to each instant feeds
    // one record. This comparison can therefore run only once per process, and it has to be the
    // first.
    const TruthCompareHooks live{&m, &feedAndAsk, &answerOf, &heldOf};
    const int32_t count = static_cast<int32_t>(horizons.size());
    const uint32_t n = static_cast<uint32_t>(records.size());
    // The arguments are checked by the caller, so both comparisons run.
    truthCompare(&truth, arrivals.data(), n, horizons.data(), count, &live, &result->arrival);
    // Renders what is left after the last feed. The limit is exclusive, so the added 1 lets in a
    // frame due exactly at the last arrival.
    if (n > 0) renderUntil(m, arrivals[n - 1] + 1);
    result->judder = judderOf(m);
    if (!oracle) result->stamps = stampErrorsOf(m, arrivals);
    if (oracle) removeOracleStamps();
    replayEnd(&run);
    // From here on the answers come from the tables, so the comparisons may follow replayEnd. This
    // one takes the true sample times as its instants.
    m.sampleView = true;
    const TruthCompareHooks kept{&m, &selectInstant, &answerOf, &heldOf};
    truthCompare(&truth, samples.data(), n, horizons.data(), count, &kept, &result->sample);
    // The oracle run sends only its judder and arrival figures back, so the state comparisons are
    // made in the plain run alone. They start from the truth and would not change with the stamps.
    if (!oracle) {
        const TruthCompareHooks velocity{&m, &selectInstant, &stateOf<1>, &heldOf};
        const TruthCompareHooks acceleration{&m, &selectInstant, &stateOf<2>, &heldOf};
        truthCompare(&truth, arrivals.data(), n, horizons.data(), count, &velocity,
                     &result->stateVelocity);
        truthCompare(&truth, arrivals.data(), n, horizons.data(), count, &acceleration,
                     &result->stateAcceleration);
    }
}

// What the oracle's child sends back.
struct OracleFigures {
    // Crosses the pipe as raw bytes, so its members must stay plain values: a container or pointer
    // would arrive as an address in the child's memory.
    JudderTable judder;
    TruthComparison arrival;
};

// The oracle in a child process: the library's state is static and never reset, so a second
// replay needs a fresh one. False when the child could not run.
bool measureOracle(const std::vector<CaptureRecord>& records, const ReplayOptions& options,
                   const TruthView& truth, const std::vector<int64_t>& arrivals,
                   const std::vector<int64_t>& samples, ReplayTruth* result) {
    int ends[2];
    if (pipe(ends) != 0) return false;
    // Text still buffered at the fork would exist in both processes and could be written twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    if (child == 0) {
        close(ends[0]);
        ReplayOptions quiet = options;
        // The child shares the parent's open files, and its rows would mix with those of the main
        // replay.
        quiet.csv = nullptr;
        ReplaySummary summary;
        ReplayTruth figures;
        figures.horizonsMicros = result->horizonsMicros;
        measure(records, quiet, false, truth, arrivals, samples, true, &summary, &figures);
        OracleFigures out{figures.judder, figures.arrival};
        const char* bytes = reinterpret_cast<const char*>(&out);
        size_t done = 0;
        while (done < sizeof out) {
            // A pipe may take fewer bytes than offered, so writing goes on from where the last
            // call stopped.
            const ssize_t w = write(ends[1], bytes + done, sizeof out - done);
            if (w <= 0) _exit(1);
            done += static_cast<size_t>(w);
        }
        // Ends without flushing streams or running exit handlers, which belong to the parent.
        _exit(0);
    }
    // As long as the parent held a write end itself, the read below would never see the end of the
    // stream if the child stopped early.
    close(ends[1]);
    OracleFigures in;
    char* bytes = reinterpret_cast<char*>(&in);
    size_t done = 0;
    while (done < sizeof in) {
        const ssize_t r = read(ends[0], bytes + done, sizeof in - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<size_t>(r);
    }
    close(ends[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Both are required: the full size shows that nothing was cut off, the exit status that the
    // child finished. On failure the result is left untouched and the caller records that there is
    // no oracle.
    if (done != sizeof in || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    result->oracleJudder = in.judder;
    result->oracleArrival = in.arrival;
    return true;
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
    // With no held error to divide by, the share becomes infinite and the goal counts as missed. A
    // query p95 of 0.3 against a held 1.2 gives 0.25.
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
    // Has to come first, since the loop below fetches one truth record for each capture record by
    // index.
    if (truth.header.recordCount != records.size()) {
        *error = "the truth describes " + std::to_string(truth.header.recordCount) +
                 " records, the capture holds " + std::to_string(records.size());
        return false;
    }
    // The reader bounds the steps well inside the clock, so record times near them leave room
    // for every difference and horizon taken of them. An arrival may precede the first step (a
    // frame measured at the start, delivered early by its jitter): a second either side.
    const TruthHeader& h = truth.header;
    // For a first step at 1000000 us and 101 steps of 1000 us, the allowed span runs from 0 to
    // 2100000 us.
    const int64_t from = h.firstMicros - TRUTH_MAX_STEP_MICROS;
    const int64_t to = h.firstMicros + static_cast<int64_t>(h.stepCount - 1) * h.stepMicros +
                       TRUTH_MAX_STEP_MICROS;
    for (size_t k = 0; k < records.size(); ++k) {
        const TruthRecord r = truthRecord(&truth, static_cast<uint32_t>(k));
        for (const int64_t t : {r.arrivalMicros, r.sampleMicros}) {
            if (t < from || t > to) {
                *error = "record " + std::to_string(k) + ": its " +
                         (t == r.arrivalMicros ? "arrival" : "sample") + " time " +
                         std::to_string(t) + " us lies beyond a second of the truth's steps";
                return false;
            }
        }
        if (static_cast<uint64_t>(r.arrivalMicros) != records[k].timestampMicros) {
            *error = "record " + std::to_string(k) + " arrived at another time than the truth says";
            return false;
        }
        TruthPose want;
        const CaptureRecord& c = records[k];
        // A record whose head cannot be compared, because it was not decoded, is too short, lacks
        // the marker or has no tracked truth, passes on its times alone.
        if ((r.flags & TRUTH_RECORD_DECODED) == 0 || c.a6Length < REPORT_SIZE ||
            c.a6[A6_MARKER] != REPORT_MARKER_A6 || !truthPoseAt(&truth, 0, r.sampleMicros, &want) ||
            !want.tracked) {
            continue;
        }
        // Records whose times match can still come from another session with the same timing:
        // their head is somewhere else.
        uint8_t a6[REPORT_SIZE];
        // Deciphering works in place, and the replay still needs the capture's bytes as they were
        // recorded, so it is done on a copy.
        std::memcpy(a6, c.a6, REPORT_SIZE);
        btea_decrpyt(a6 + REPORT_CIPHER_OFFSET);
        const TruthPose got = truthPoseOf(hmdPoseFromReport(a6, truth.header.hmdTrackingCenter));
        const double mm = truthPositionErrorMm(&got, &want);
        const double deg = truthOrientationErrorDeg(&got, &want);
        // Written as negated comparisons so that a NaN error is also refused.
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
    // The comparison tables have a fixed number of horizon columns, so the list is bounded before
    // anything runs.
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
    // Expects that replayTruthDescribes has accepted the pair, so that each record has its truth
    // record.
    for (size_t k = 0; k < records.size(); ++k) {
        const TruthRecord r = truthRecord(&truth, static_cast<uint32_t>(k));
        arrivals[k] = r.arrivalMicros;
        samples[k] = r.sampleMicros;
    }
    *result = ReplayTruth();
    // Must follow the reset above and precede both runs, which take their horizons from here.
    result->horizonsMicros = horizons;
    // The oracle first, while this process has run nothing of the library: the child starts
    // from the library as loaded.
    result->haveOracle = measureOracle(records, options, truth, arrivals, samples, result);
    measure(records, options, passLog, truth, arrivals, samples, false, summary, result);
    return true;
}

std::vector<ReplayGoal> replayTruthGoals(const ReplayTruth& t) {
    std::vector<ReplayGoal> goals;
    const int32_t at20 = horizonColumn(t, kGoalHorizonMicros);
    const int32_t at0 = horizonColumn(t, 0);
    // The goals are defined at these two horizons, so a run that lacks either gets an empty list
    // and not a set of missed goals.
    if (at20 < 0 || at0 < 0) return goals;
    const TruthCell& head = t.arrival.cells[0][at20];
    goals.push_back(shareGoal("head orientation at 20 ms", head.orientationDeg,
                              head.heldOrientationDeg, kGoalHeadOrientationShare, "deg"));
    for (int32_t d = 1; d <= 2; ++d) {
        const TruthCell& c = t.arrival.cells[d][at20];
        const std::string what = std::string(kDeviceNames[d]) + " position at 20 ms";
        // A hand that was never compared has a count of 0 and falls through to shareGoal, where
        // the goal is missed.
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
        g.kind = REPLAY_GOAL_AT_ZERO;
        // Judged by the maximum and not the p95: asked at a frame's own stamp, the answer should
        // be that frame, so no sample may be off by more than the rounding of the reports.
        g.met = c.positionMm.count > 0 && c.positionMm.max <= kQuantisationPositionMm &&
                c.orientationDeg.max <= kQuantisationOrientationDeg;
        g.text = std::string(kDeviceNames[d]) + " at 0 ms, sample view: max " +
                 figure("%.4f", c.positionMm.max) + " mm, " + figure("%.4f", c.orientationDeg.max) +
                 " deg (quantisation: " + figure("%.4f", kQuantisationPositionMm) + " mm, " +
                 figure("%.2f", kQuantisationOrientationDeg) + " deg)";
        goals.push_back(g);
    }
    {
        ReplayGoal g;
        g.kind = REPLAY_GOAL_STAMPS;
        const TruthErrorStats& locked = t.stamps.locked;
        // A clock that never locked has no samples here, and that counts as a miss.
        g.met = locked.count > 0 && locked.p95 <= kGoalStampErrorP95Ms;
        g.text = locked.count > 0 ? "stamps once locked: p95 " + figure("%.3f", locked.p95) +
                                        " ms (at most " + figure("%.1f", kGoalStampErrorP95Ms) + ")"
                                  : std::string("stamps once locked: the clock never locked");
        goals.push_back(g);
    }
    // Judder at 20 ms: the head's orientation and the hands' positions.
    for (int32_t d = 0; d < 3; ++d) {
        const JudderCell& c = t.judder.cells[d][at20];
        const JudderCell& o = t.oracleJudder.cells[d][at20];
        const bool isHead = d == 0;
        const double query = isHead ? c.orientationDeg : c.positionMm;
        const double held = isHead ? c.heldOrientationDeg : c.heldPositionMm;
        const double oracle = isHead ? o.orientationDeg : o.positionMm;
        const double rounding = isHead ? kQuantisationOrientationDeg : kQuantisationPositionMm;
        const char* unit = isHead ? "deg" : "mm";
        const std::string what = (isHead ? std::string("head orientation")
                                         : std::string(kDeviceNames[d]) + " position") +
                                 " judder at 20 ms";
        ReplayGoal share;
        share.kind = REPLAY_GOAL_JUDDER_SHARE;
        // This branch also keeps the share below from dividing by zero. A cell without steps has a
        // held value of 0 and lands here, where the count makes it a miss.
        if (held <= rounding) {
            // Still: holding does not move beyond the rounding, nor may the query.
            share.met = c.count > 0 && query <= held + rounding;
            share.text = what + ", still: RMS " + figure("%.4f", query) + " " + unit +
                         " against holding's " + figure("%.4f", held) +
                         " (at most that plus the rounding)";
        } else {
            share.met = c.count > 0 && query <= kGoalJudderShare * held;
            share.text = what + ": RMS " + figure("%.4f", query) + " " + unit +
                         " against holding's " + figure("%.4f", held) + ", " +
                         figure("%.3f", query / held) + " of it (at most " +
                         figure("%.2f", kGoalJudderShare) + ")";
        }
        goals.push_back(share);
        ReplayGoal best;
        best.kind = REPLAY_GOAL_JUDDER_ORACLE;
        // The rounding is added so that a very small oracle figure does not set an unreachable
        // limit. With a factor of 1.5, an oracle at 0.2 mm and a rounding of 0.1 mm, the limit
        // would be 0.4 mm. Without an oracle run the goal is missed.
        best.met =
            t.haveOracle && c.count > 0 && query <= kGoalJudderOracleTimes * oracle + rounding;
        best.text = t.haveOracle ? what + ": RMS " + figure("%.4f", query) + " " + unit +
                                       " against the oracle's " + figure("%.4f", oracle) +
                                       " (at most " + figure("%.1f", kGoalJudderOracleTimes) +
                                       " times that plus " + figure("%.4f", rounding) + ")"
                                 : what + ": no oracle run";
        goals.push_back(best);
    }
    return goals;
}

namespace {

void printStampRow(FILE* out, const char* name, const TruthErrorStats& e) {
    std::fprintf(out, "  %-7s %6u | %7.3f %7.3f %7.3f\n", name, e.count, e.median, e.p95, e.max);
}

void printJudder(FILE* out, const ReplayTruth& t) {
    std::fprintf(out,
                 "judder      render frames at %d Hz (%u), RMS of how far each frame's answered "
                 "motion departs from the true one: position mm, orientation degrees; hold: the "
                 "last sample; oracle: stamped with the true sample times%s; cv, ca: the newest "
                 "frame's true state with constant velocity, constant acceleration\n",
                 kRenderRateHz, t.judder.renderFrames, t.haveOracle ? "" : " (no oracle run)");
    std::fprintf(out,
                 "  device  ms      n |   pos     hold   oracle       cv       ca |    rot     "
                 "hold   oracle       cv       ca\n");
    for (int32_t d = 0; d < TRUTH_DEVICES - 1; ++d) {
        for (int32_t h = 0; h < t.judder.horizonCount; ++h) {
            const JudderCell& c = t.judder.cells[d][h];
            // Without an oracle run these cells were never filled in; the heading then says so,
            // and the column is still printed to keep the table aligned.
            const JudderCell& o = t.oracleJudder.cells[d][h];
            std::fprintf(out,
                         "  %-6s %4.0f %6u | %7.4f %8.4f %8.4f %8.4f %8.4f | %7.4f %8.4f %8.4f "
                         "%8.4f %8.4f\n",
                         kDeviceNames[d], t.horizonsMicros[h] / 1000.0, c.count, c.positionMm,
                         c.heldPositionMm, o.positionMm, c.velocityPositionMm,
                         c.accelerationPositionMm, c.orientationDeg, c.heldOrientationDeg,
                         o.orientationDeg, c.velocityOrientationDeg, c.accelerationOrientationDeg);
        }
    }
}

}  // namespace

void replayPrintTruth(FILE* out, const ReplayTruth& t) {
    truthComparisonPrint(out, &t.arrival, "truth",
                         "the time asked (arrival, as an app asks for now)");
    truthComparisonPrint(out, &t.sample, "  sample",
                         "the newest frame's sample time, asked at its stamp,");
    std::fprintf(out,
                 "stamps      error against the truth's sample time plus the capture's least "
                 "delay (%.3f ms), ms\n",
                 t.stamps.leastDelayMicros / 1000.0);
    std::fprintf(out, "  frames       n |     p50     p95     max\n");
    printStampRow(out, "all", t.stamps.all);
    printStampRow(out, "locked", t.stamps.locked);
    printJudder(out, t);
    if (t.haveOracle) {
        truthComparisonPrint(out, &t.oracleArrival, "  oracle",
                             "the time asked, the frames stamped with their sample times,");
    }
    truthComparisonPrint(out, &t.stateVelocity, "  state cv",
                         "the time asked, the newest frame's true state at constant velocity,");
    truthComparisonPrint(out, &t.stateAcceleration, "  state ca",
                         "the time asked, the newest frame's true state at constant acceleration,");
    const std::vector<ReplayGoal> goals = replayTruthGoals(t);
    // Only the first goal carries the label; the others leave that column blank so that the list
    // reads as one block.
    for (size_t k = 0; k < goals.size(); ++k) {
        std::fprintf(out, "%-11s %s: %s\n", k == 0 ? "goals" : "", goals[k].met ? "met" : "MISSED",
                     goals[k].text.c_str());
    }
}

// Writes one row per view, device and horizon, assembled from several prints. Each branch has to
// write as many fields as its alternative, or the later columns of that row shift against the
// header.
void replayTruthCsv(FILE* out, const ReplayTruth& t) {
    std::fprintf(out,
                 "view,device,horizon_ms,compared,pos_p50,pos_p95,pos_max,rot_p50,rot_p95,rot_max,"
                 "held_pos_p50,held_pos_p95,held_pos_max,held_rot_p50,held_rot_p95,held_rot_max,"
                 "judder_pos,judder_rot,held_judder_pos,held_judder_rot,oracle_judder_pos,"
                 "oracle_judder_rot,oracle_pos_p95,oracle_rot_p95,cv_pos_p95,cv_rot_p95,"
                 "ca_pos_p95,ca_rot_p95,cv_judder_pos,cv_judder_rot,ca_judder_pos,"
                 "ca_judder_rot\n");
    const TruthComparison* views[2] = {&t.arrival, &t.sample};
    const char* names[2] = {"arrival", "sample"};
    for (int v = 0; v < 2; ++v) {
        for (int32_t d = 0; d < TRUTH_DEVICES; ++d) {
            for (int32_t h = 0; h < views[v]->horizonCount; ++h) {
                const TruthCell& c = views[v]->cells[d][h];
                std::fprintf(out,
                             "%s,%s,%g,%u,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,"
                             "%.4f,%.4f,",
                             names[v], kDeviceNames[d], c.horizonMicros / 1000.0, c.compared,
                             c.positionMm.median, c.positionMm.p95, c.positionMm.max,
                             c.orientationDeg.median, c.orientationDeg.p95, c.orientationDeg.max,
                             c.heldPositionMm.median, c.heldPositionMm.p95, c.heldPositionMm.max,
                             c.heldOrientationDeg.median, c.heldOrientationDeg.p95,
                             c.heldOrientationDeg.max);
                // Render judder and the oracles belong to the time asked: on the arrival rows.
                const bool arrival = v == 0;
                const bool judder = arrival && d < TRUTH_DEVICES - 1;
                const JudderCell& j = t.judder.cells[d][h];
                const JudderCell& o = t.oracleJudder.cells[d][h];
                if (judder) {
                    std::fprintf(out, "%.4f,%.4f,%.4f,%.4f,", j.positionMm, j.orientationDeg,
                                 j.heldPositionMm, j.heldOrientationDeg);
                } else {
                    // Figures that do not apply are left empty and not written as 0, which would
                    // read as a perfect result.
                    std::fprintf(out, ",,,,");
                }
                if (judder && t.haveOracle) {
                    std::fprintf(out, "%.4f,%.4f,", o.positionMm, o.orientationDeg);
                } else {
                    std::fprintf(out, ",,");
                }
                if (arrival && t.haveOracle) {
                    const TruthCell& k = t.oracleArrival.cells[d][h];
                    std::fprintf(out, "%.4f,%.4f,", k.positionMm.p95, k.orientationDeg.p95);
                } else {
                    std::fprintf(out, ",,");
                }
                if (arrival) {
                    const TruthCell& cv = t.stateVelocity.cells[d][h];
                    const TruthCell& ca = t.stateAcceleration.cells[d][h];
                    std::fprintf(out, "%.4f,%.4f,%.4f,%.4f,", cv.positionMm.p95,
                                 cv.orientationDeg.p95, ca.positionMm.p95, ca.orientationDeg.p95);
                } else {
                    std::fprintf(out, ",,,,");
                }
                if (judder) {
                    std::fprintf(out, "%.4f,%.4f,%.4f,%.4f\n", j.velocityPositionMm,
                                 j.velocityOrientationDeg, j.accelerationPositionMm,
                                 j.accelerationOrientationDeg);
                } else {
                    // Three commas separate the last four empty fields; the row ends here, so
                    // there is no trailing comma as in the groups before.
                    std::fprintf(out, ",,,\n");
                }
            }
        }
    }
}
