#include "replay/replay.h"

#include <android/log.h>
#include <jni.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "replay/csv.h"
#include "decode/controller_states.h"
#include "decode/controls.h"
#include "decode/hold.h"
#include "driven_clock/driven_clock.h"
#include "decode/pose_math.h"
#include "decode/report_layout.h"
#include "platform/clock.h"
#include "predict/pose_at_time.h"
#include "predict/predict.h"
#include "store/store.h"

// The JNI entry points the replay drives exactly as the host would. None of them touches its
// JNI environment, so they are called with none.
extern "C" {
JNIEXPORT void JNICALL Java_com_ostrel_bean_JNICore_setConectedStatus(JNIEnv*, jobject, jint);
JNIEXPORT void JNICALL Java_com_ostrel_bean_JNICore_setChannelKey(JNIEnv*, jobject, jint);
JNIEXPORT void JNICALL Java_com_ostrel_bean_JNICore_setHmdType(JNIEnv*, jobject, jint);
}

namespace {

constexpr int64_t kMicrosPerSecond = 1000000;
// The slowest of the controllers' nominal frame periods: a capture whose median gap is longer
// is no steady stream of frames, so its gaps are bounded as if it came at that period.
constexpr uint64_t kSlowestFramePeriodMicros =
    static_cast<uint64_t>(static_cast<double>(kPeriodClass3Ms) * 1000.0 + 0.5);

// ---- the library's clock in fast mode: the timestamp of the record being fed ----
//
// The end-of-hold threads poll this clock (tools/driven_clock). So that a hold ends at the
// record where it ended when the capture was made, the replay lets each pending end of hold see
// every record's time before it moves on.

// A timestamp as the library's clock: one beyond the signed range (a damaged record) reads as
// the latest time the clock can hold rather than wrapping to a negative one.
int64_t clockMicrosOf(uint64_t timestamp) {
    return timestamp > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX
                                                        : static_cast<int64_t>(timestamp);
}

// Returns false when a thread did not follow within the deadline (the machine is starved); the
// replay then goes on without it.
bool letEndsOfHoldSeeTheClock() {
    return drivenclock::letEndsOfHoldSee(250);
}

// ---- the library's log lines, counted ----
std::atomic<uint64_t> entryLines{0};
std::atomic<uint64_t> markerLines{0};
std::atomic<uint64_t> otherLines{0};
std::atomic<bool> passLogLines{false};

void countingLogger(const struct __android_logger_data* data, const char* message) {
    if (message != nullptr &&
        std::strcmp(message, "Java_com_ostrel_bean_JNICore_sendDataToJNI") == 0) {
        entryLines.fetch_add(1, std::memory_order_relaxed);
    } else if (message != nullptr && std::strcmp(message, "jByteArrayToByteArrayA5A6") == 0) {
        markerLines.fetch_add(1, std::memory_order_relaxed);
    } else {
        otherLines.fetch_add(1, std::memory_order_relaxed);
    }
    if (passLogLines.load(std::memory_order_relaxed)) __android_log_stderr_logger(data, message);
}

IntakeDiagnostics difference(const IntakeDiagnostics& later, const IntakeDiagnostics& earlier) {
    IntakeDiagnostics d;
#define BRIX_COUNTER_DIFFERENCE(name, what) d.name = later.name - earlier.name;
    BRIX_INTAKE_COUNTERS(BRIX_COUNTER_DIFFERENCE)
#undef BRIX_COUNTER_DIFFERENCE
    return d;
}

ReplayOutcome outcomeOf(const IntakeDiagnostics& d) {
    if (d.decodedMeasured > 0) return REPLAY_DECODED_MEASURED;
    if (d.decodedDerived > 0) return REPLAY_DECODED_DERIVED;
    if (d.droppedChannel > 0) return REPLAY_DROPPED_CHANNEL;
    if (d.droppedMarker > 0) return REPLAY_DROPPED_MARKER;
    if (d.droppedVariant > 0) return REPLAY_DROPPED_VARIANT;
    return REPLAY_DROPPED_ARRAY;
}

bool isTracked(const TrackedDevicePose& p) {
    return poseIsTracked(&p) != 0;
}

bool samePosition(const BrixVector3& a, const BrixVector3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

double distanceMm(const BrixVector3& a, const BrixVector3& b) {
    const double dx = static_cast<double>(a.x) - b.x;
    const double dy = static_cast<double>(a.y) - b.y;
    const double dz = static_cast<double>(a.z) - b.z;
    return 1000.0 * std::sqrt(dx * dx + dy * dy + dz * dz);
}

void prescanRecord(const CaptureRecord& r, ReplayPrescan* out) {
    if (r.a5Length < REPORT_SIZE || r.a6Length < REPORT_SIZE) return;
    ++out->wholeReports;
    // The markers travel in plain: reports handed in the wrong order show here.
    if (r.a5[A5_MARKER] == REPORT_MARKER_A6 && r.a6[A6_MARKER] == REPORT_MARKER_A5) {
        ++out->swapped;
    }
    uint8_t a6[REPORT_SIZE];
    std::memcpy(a6, r.a6, REPORT_SIZE);
    btea_decrpyt(a6 + REPORT_CIPHER_OFFSET);
    ++out->variants[a6[A6_VARIANT]];
    ++out->channels[charToInt(a6, A6_CHANNEL_KEY, 2)];
}

// ---- a sum of gaps beyond 64 bits (damaged timestamps), portable to 32-bit targets ----

struct WideSum {
    uint64_t high = 0;
    uint64_t low = 0;
};

void addTo(WideSum* sum, uint64_t value) {
    sum->low += value;
    if (sum->low < value) ++sum->high;
}

// The sum over count, rounded to nearest, by long division; at most UINT64_MAX.
uint64_t roundedMean(WideSum sum, uint64_t count) {
    addTo(&sum, count / 2);
    uint64_t remainder = 0;
    WideSum quotient;
    for (int bit = 127; bit >= 0; --bit) {
        const uint64_t word = bit >= 64 ? sum.high : sum.low;
        const bool carry = (remainder >> 63) != 0;
        remainder = (remainder << 1) | ((word >> (bit % 64)) & 1);
        if (carry || remainder >= count) {
            remainder -= count;  // wraps back into range when the shift carried
            if (bit >= 64) {
                quotient.high |= uint64_t{1} << (bit % 64);
            } else {
                quotient.low |= uint64_t{1} << bit;
            }
        }
    }
    return quotient.high != 0 ? UINT64_MAX : quotient.low;
}

// ---- the paced replay's schedule ----

int64_t steadyMicros(void*) {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sleepUntilSteady(int64_t deadlineMicros, void*) {
    std::this_thread::sleep_until(
        std::chrono::steady_clock::time_point(std::chrono::microseconds(deadlineMicros)));
}

const ReplayPacer kRealPacer = {&steadyMicros, &sleepUntilSteady, nullptr};

void choosePaceLimit(const std::vector<CaptureRecord>& records, ReplaySummary* s) {
    std::vector<uint64_t> gaps;
    for (size_t k = 1; k < records.size(); ++k) {
        const uint64_t previous = records[k - 1].timestampMicros;
        if (records[k].timestampMicros > previous) {
            gaps.push_back(records[k].timestampMicros - previous);
        }
    }
    if (gaps.empty()) return;
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    s->nominalPeriodMicros = std::min(gaps[gaps.size() / 2], kSlowestFramePeriodMicros);
    s->paceGapLimitMicros = kReplayPaceGapPeriods * s->nominalPeriodMicros;
}

TrackedDevicePose publishedController(Side side) {
    storeLock();
    const TrackedDevicePose pose = publishedControllerPose_locked(side);
    storeUnlock();
    return pose;
}

// Running state of the replay between records.
struct Progress {
    bool haveDerived = false;
    uint64_t lastDerivedMicros = 0;
    bool holdBefore[2] = {false, false};
    int32_t buttonsBefore[2] = {0, 0};
    bool havePosition[2] = {false, false};
    BrixVector3 position[2] = {};
};

}  // namespace

int replayIntervalClass(uint64_t gapMicros) {
    const uint64_t micros = gapMicros % kMicrosPerSecond;
    if (micros < static_cast<uint64_t>(kPeriodClass2FromMicros)) return 1;
    return micros < static_cast<uint64_t>(kPeriodClass3FromMicros) ? 2 : 3;
}

namespace {

void classifyInterval(uint64_t timestamp, Progress* p, ReplayIntervals* in) {
    if (!p->haveDerived) {
        ++in->first;
    } else if (timestamp < p->lastDerivedMicros) {
        ++in->clockBack;
    } else {
        const uint64_t gap = timestamp - p->lastDerivedMicros;
        if (gap >= static_cast<uint64_t>(kMicrosPerSecond)) ++in->wholeSeconds;
        const int intervalClass = replayIntervalClass(gap);
        if (intervalClass == 1) {
            ++in->class1;
        } else if (intervalClass == 2) {
            ++in->class2;
        } else {
            ++in->class3;
        }
    }
    p->haveDerived = true;
    p->lastDerivedMicros = timestamp;
}

void accountDecoded(const ReplayRow& row, const TrackedDevicePose predictedBefore[2], Progress* p,
                    ReplaySummary* s) {
    ++s->decoded;
    for (int32_t d = 0; d < 4; ++d) {
        if (row.published[d].bDeviceIsConnected) ++s->connected[d];
        if (isTracked(row.published[d])) ++s->tracked[d];
    }
    for (int32_t side = 0; side < 2; ++side) {
        if (row.hold[side] && !p->holdBefore[side]) ++s->holdsStarted[side];
        if (row.hold[side]) ++s->holdFrames[side];
        p->holdBefore[side] = row.hold[side];

        const TrackedDevicePose& reported = row.published[1 + side];
        if (!isTracked(reported)) {
            p->havePosition[side] = false;
            continue;
        }
        if (p->havePosition[side] && !samePosition(reported.pos, p->position[side])) {
            const double held = distanceMm(p->position[side], reported.pos);
            s->errors[side].held.add(held);  // a figure that is not finite is not counted
            if (s->predictionRunning && isTracked(predictedBefore[side])) {
                s->errors[side].predicted.add(distanceMm(predictedBefore[side].pos, reported.pos));
            }
        }
        p->havePosition[side] = true;
        p->position[side] = reported.pos;
    }
}

// The home gesture's press, counted from the decoded buttons: the value becomes exactly 8.
void countHomePresses(ReplayRow* row, Progress* p, ReplaySummary* s) {
    for (int32_t side = 0; side < 2; ++side) {
        const int32_t buttons = row->state[side].buttons;
        row->homePress[side] = buttons == kHomeValue && p->buttonsBefore[side] != kHomeValue;
        if (row->homePress[side]) ++s->homePresses[side];
        p->buttonsBefore[side] = buttons;
    }
}

// The library's monotonic clock in fast mode: the record's timestamp in nanoseconds; a time
// beyond the clock's range reads as its latest.
int64_t monotonicOfMicros(int64_t micros) {
    int64_t nanos = 0;
    if (__builtin_mul_overflow(micros, int64_t{1000}, &nanos)) {
        return micros > 0 ? INT64_MAX : INT64_MIN;
    }
    return nanos;
}

}  // namespace

// Between records: the schedule, the gap sum and the state carried from record to record.
struct ReplayRunState {
    const ReplayPacer* pacer = nullptr;
    int64_t due = 0;
    WideSum gapSum;
    IntakeDiagnostics start{};
    Progress progress;
    uint64_t entryBefore = 0;
    uint64_t markerBefore = 0;
    uint64_t otherBefore = 0;
    int64_t monotonicOrigin = 0;  // the monotonic time of the first record's timestamp
    int64_t captureOrigin = 0;
    // Records as they come: the clocks start with the first one, which has no list to look
    // back in; the previous timestamp is kept instead.
    bool streaming = false;
    bool clocksStarted = false;
    uint64_t previousTimestamp = 0;
};

namespace {

// The library's clocks from the first record on (driven in fast mode), and the connection.
void startClocks(ReplayRunState& st, const ReplayOptions& options, ReplaySummary* s,
                 uint64_t firstTimestamp) {
    st.captureOrigin = clockMicrosOf(firstTimestamp);
    if (options.fast) {
        // No prediction thread: its 3 ms steps follow the real clock, not the capture's. The
        // queries are opened without it.
        drivenclock::install(st.captureOrigin);
        drivenclock::installMonotonic(monotonicOfMicros(st.captureOrigin));
        st.monotonicOrigin = monotonicOfMicros(st.captureOrigin);
        setConnectedFlag(1);
    } else {
        Java_com_ostrel_bean_JNICore_setConectedStatus(nullptr, nullptr, 1);
        s->predictionRunning = true;
    }
    st.clocksStarted = true;
}

bool feedOne(ReplayRun* run, const CaptureRecord& r, ReplayRow* out);

}  // namespace

ReplayRun::ReplayRun() = default;
ReplayRun::~ReplayRun() = default;

void replayBegin(ReplayRun* run, const std::vector<CaptureRecord>& records,
                 const ReplayOptions& options, bool passLog, ReplaySummary* s) {
    run->records = &records;
    run->options = options;
    run->summary = s;
    run->next = 0;
    run->state.reset(new ReplayRunState());
    ReplayRunState& st = *run->state;

    *s = ReplaySummary();
    s->fast = options.fast;
    s->records = records.size();
    s->channelKeySet = options.setChannelKey;
    s->channelKey = options.channelKey;
    for (const CaptureRecord& r : records) prescanRecord(r, &s->prescan);
    st.streaming = records.empty();

    passLogLines.store(passLog, std::memory_order_relaxed);
    __android_log_set_logger(&countingLogger);
    st.entryBefore = entryLines.load();
    st.markerBefore = markerLines.load();
    st.otherBefore = otherLines.load();

    if (options.setHmdType) {
        Java_com_ostrel_bean_JNICore_setHmdType(nullptr, nullptr, options.hmdType);
    }
    if (options.setChannelKey) {
        Java_com_ostrel_bean_JNICore_setChannelKey(nullptr, nullptr, options.channelKey);
    }
    if (!st.streaming) startClocks(st, options, s, records[0].timestampMicros);

    if (options.csv != nullptr) replayCsvHeader(options.csv);
    st.pacer = options.pacer != nullptr ? options.pacer : &kRealPacer;
    if (!options.fast) choosePaceLimit(records, s);
    // At most kReplayPaceGapPeriods x 50 ms a record: the schedule stays far within range.
    st.due = options.fast ? 0 : st.pacer->nowMicros(st.pacer->context);
    st.start = GetIntakeDiagnostics();
}

bool replayFeed(ReplayRun* run, ReplayRow* out) {
    if (run->state == nullptr || run->state->streaming || run->next >= run->records->size()) {
        return false;
    }
    return feedOne(run, (*run->records)[run->next], out);
}

bool replayFeedRecord(ReplayRun* run, const CaptureRecord& record, ReplayRow* out) {
    if (run->state == nullptr || !run->state->streaming) return false;
    ReplayRunState& st = *run->state;
    prescanRecord(record, &run->summary->prescan);
    ++run->summary->records;
    if (!st.clocksStarted) startClocks(st, run->options, run->summary, record.timestampMicros);
    return feedOne(run, record, out);
}

namespace {

bool feedOne(ReplayRun* run, const CaptureRecord& r, ReplayRow* out) {
    ReplayRunState& st = *run->state;
    ReplaySummary* s = run->summary;
    const ReplayOptions& options = run->options;
    const size_t k = run->next++;
    const uint64_t ts = r.timestampMicros;
    const uint64_t previous = st.previousTimestamp;
    st.previousTimestamp = ts;
    uint64_t gap = 0;
    if (k == 0) {
        s->firstMicros = ts;
        s->lastMicros = ts;
    } else {
        if (ts >= previous) {
            gap = ts - previous;
            s->gapMinMicros = s->gapCount == 0 ? gap : std::min(s->gapMinMicros, gap);
            s->gapMaxMicros = std::max(s->gapMaxMicros, gap);
            addTo(&st.gapSum, gap);
            ++s->gapCount;
        } else {
            if (s->stepsBack == 0) s->firstStepBack = k;
            ++s->stepsBack;
            s->largestStepBackMicros = std::max(s->largestStepBackMicros, previous - ts);
        }
        s->lastMicros = std::max(s->lastMicros, ts);
    }

    if (options.fast) {
        drivenclock::set(clockMicrosOf(ts));
        drivenclock::setMonotonic(monotonicOfMicros(clockMicrosOf(ts)));
        if (!letEndsOfHoldSeeTheClock()) ++s->holdClockTimeouts;
    } else if (k > 0 && !st.streaming) {
        // Recorded pace: each record its gap after the one before (a record stamped before
        // it goes at once), a gap too long for a stream of frames shortened. Records as they
        // come bring their own pace.
        if (gap > s->paceGapLimitMicros) {
            gap = s->paceGapLimitMicros;
            ++s->gapsShortened;
        }
        st.due += static_cast<int64_t>(gap);
        st.pacer->sleepUntilMicros(st.due, st.pacer->context);
    }
    if (!options.fast && k == 0) st.monotonicOrigin = brixMonotonicNanos();

    TrackedDevicePose predictedBefore[2] = {};
    if (s->predictionRunning) {
        predictedBefore[0] = GetPoseByDeviceType(DEVICE_TYPE_LEFT_CONTROLLER);
        predictedBefore[1] = GetPoseByDeviceType(DEVICE_TYPE_RIGHT_CONTROLLER);
    }
    const IntakeDiagnostics before = GetIntakeDiagnostics();
    SendReportPair(r.a5, r.a5Length, r.a6, r.a6Length);
    const IntakeDiagnostics after = GetIntakeDiagnostics();
    // A window that ended in this frame started an end-of-hold thread: it takes its start
    // time now, at this record's time.
    if (options.fast && !letEndsOfHoldSeeTheClock()) ++s->holdClockTimeouts;

    ReplayRow row;
    row.record = k;
    row.tMicros = ts >= s->firstMicros ? ts - s->firstMicros : 0;
    row.outcome = outcomeOf(difference(after, before));
    ++s->outcomes[row.outcome];
    row.published[0] = getRawPoseByDeviceType(DEVICE_TYPE_HMD);
    row.published[1] = publishedController(Side::Left);
    row.published[2] = publishedController(Side::Right);
    row.published[3] = getRawPoseByDeviceType(DEVICE_TYPE_BASE_STATION);
    row.predictedValid = s->predictionRunning;
    row.predicted[0] = predictedBefore[0].pos;
    row.predicted[1] = predictedBefore[1].pos;
    row.state[0] = getRawControllerStatesByDeviceType(DEVICE_TYPE_LEFT_CONTROLLER);
    row.state[1] = getRawControllerStatesByDeviceType(DEVICE_TYPE_RIGHT_CONTROLLER);
    for (int32_t d = 0; d < 4; ++d) row.battery[d] = getRawElectricityByDeviceType(d);
    row.hold[0] = holdIsActive(Side::Left);
    row.hold[1] = holdIsActive(Side::Right);
    GetSampleClock(&row.clock);

    const bool decoded =
        row.outcome == REPLAY_DECODED_MEASURED || row.outcome == REPLAY_DECODED_DERIVED;
    if (decoded) {
        if (row.outcome == REPLAY_DECODED_DERIVED) {
            // The time the library's clock reads for the record, not a timestamp beyond it.
            classifyInterval(static_cast<uint64_t>(clockMicrosOf(ts)), &st.progress, &s->intervals);
        }
        countHomePresses(&row, &st.progress, s);
        accountDecoded(row, predictedBefore, &st.progress, s);
    }
    if (options.csv != nullptr) replayCsvRow(options.csv, row);
    if (out != nullptr) *out = row;
    return true;
}

}  // namespace

void replayEnd(ReplayRun* run) {
    if (run->state == nullptr) return;
    ReplayRunState& st = *run->state;
    ReplaySummary* s = run->summary;
    if (s->gapCount > 0) {
        s->gapMeanMicros = roundedMean(st.gapSum, s->gapCount);
    }
    s->intake = difference(GetIntakeDiagnostics(), st.start);
    for (int32_t d = 0; d < 4; ++d) s->lastBattery[d] = getRawElectricityByDeviceType(d);
    GetSampleClock(&s->clock);
    if (s->predictionRunning) Java_com_ostrel_bean_JNICore_setConectedStatus(nullptr, nullptr, 0);
    if (run->options.fast && st.clocksStarted) {
        drivenclock::uninstallMonotonic();
        drivenclock::uninstall();
    }

    s->logEntryLines = entryLines.load() - st.entryBefore;
    s->logMarkerLines = markerLines.load() - st.markerBefore;
    s->logOtherLines = otherLines.load() - st.otherBefore;
    __android_log_set_logger(&__android_log_stderr_logger);
    run->state.reset();
}

int64_t replayMonotonicAt(const ReplayRun& run, int64_t captureMicros) {
    if (run.state == nullptr) return 0;
    int64_t delta = 0;
    if (__builtin_sub_overflow(captureMicros, run.state->captureOrigin, &delta)) {
        return captureMicros > 0 ? INT64_MAX : INT64_MIN;
    }
    return brixpredict::saturatingAdd(run.state->monotonicOrigin, monotonicOfMicros(delta));
}

int64_t replayCaptureMicrosAt(const ReplayRun& run, int64_t monotonicNanos) {
    if (run.state == nullptr) return 0;
    // Rounded down to the microsecond, both ways of zero alike.
    const int64_t delta = monotonicNanos / 1000 - run.state->monotonicOrigin / 1000;
    return brixpredict::saturatingAdd(run.state->captureOrigin, delta);
}

void replayRun(const std::vector<CaptureRecord>& records, const ReplayOptions& options,
               bool passLog, ReplaySummary* s) {
    ReplayRun run;
    replayBegin(&run, records, options, passLog, s);
    while (replayFeed(&run, nullptr)) {
    }
    replayEnd(&run);
}
