#include "store/sample_clock.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/clock.h"
#include "platform/export_alias.h"
#include "store/pose_history.h"
#include "store/record_seqlock.h"

namespace {

using brixstore::WideWord;

constexpr uint32_t kRing = SAMPLE_CLOCK_ARRIVALS;
// A fit reads at most this many arrivals, so that the writer would have to record the
// difference during one fit before an arrival it reads is overwritten.
constexpr uint32_t kMostFitted = kRing - 8;
constexpr int32_t kBurst = SAMPLE_CLOCK_MAX_BURST;
constexpr int64_t kNoIndex = INT64_MIN;
constexpr double kNominalNanos[] = {SAMPLE_CLOCK_PERIOD_1_MICROS * 1000.0,
                                    SAMPLE_CLOCK_PERIOD_2_MICROS * 1000.0,
                                    SAMPLE_CLOCK_PERIOD_3_MICROS * 1000.0};
// The frames before a burst whose motion shows where its members fit, and the values of a
// frame's motion: the head's position and orientation, each controller's position.
constexpr int32_t kMotionBefore = 4;
constexpr int32_t kMotionValues = 13;
// The index steps whose sum the fit looks at to see a lasting share of missing frames.
constexpr int32_t kStepWindow = 16;

const SampleClockSettings kSettings = sampleClockDefaultSettings();

// The kit's clock for one run of frames (an epoch): frame index n was measured at
// referenceNanos + (n - referenceIndex) * periodNanos.
struct ClockLine {
    uint32_t epoch;
    uint32_t valid;  // 0 until the first line is fitted
    int64_t referenceIndex;
    int64_t referenceNanos;
    double periodNanos;
    double framesPerNano;  // 1 / periodNanos
    double slackFrames;    // the early arrival allowed, in frames
    // Not 0: the fitter saw the kit's period change; the stamper drops the line, the newest
    // dropFrames recorded frames beginning the next run.
    int32_t dropFrames;
    int32_t unused;
    int64_t quarterNanos;  // a quarter period: frames closer than this came together
    double nominalNanos;
};

// The next stamp after t: stamps rise strictly, except at the very end of the clock's range.
int64_t justAfter(int64_t t) {
    return t == INT64_MAX ? t : t + 1;
}

// Rounding and flooring by conversion: on the frame path a call of the maths library costs
// more than the rest of a stamp. The values stay far inside the range of int64_t.
int64_t roundToInt(double x) {
    return static_cast<int64_t>(x < 0.0 ? x - 0.5 : x + 0.5);
}

int64_t floorToInt(double x) {
    const auto i = static_cast<int64_t>(x);
    return static_cast<double>(i) > x ? i - 1 : i;
}

int64_t lineAt(const ClockLine& line, int64_t index) {
    return line.referenceNanos +
           roundToInt(line.periodNanos * static_cast<double>(index - line.referenceIndex));
}

// The index of the latest frame the line allows to have been measured by `nanos`, with the
// line's own error as slack.
int64_t latestIndexBy(const ClockLine& line, int64_t nanos, double slackFrames) {
    const double x =
        static_cast<double>(nanos - line.referenceNanos) * line.framesPerNano + slackFrames;
    return line.referenceIndex + floorToInt(x);
}

// One recorded frame: its arrival, its stamp and its index on the line (kNoIndex when it was
// stamped with its arrival). Burst members' stamps and indices are revised in place.
struct Arrival {
    std::atomic<int64_t> arrival{0};
    std::atomic<int64_t> stamp{0};
    std::atomic<int64_t> index{kNoIndex};
    std::atomic<uint32_t> epoch{0};
};

// One published version of the line: slot (version % kLineSlots) holds version v whole while
// its sequence reads 2v. The fitter writes a slot kLineSlots versions after a reader may have
// taken it, so a reader copying version v is disturbed only when kLineSlots newer lines were
// fitted meanwhile (one a frame at most); it then takes the newest.
constexpr uint32_t kLineSlots = 4;
constexpr size_t kLineWords = sizeof(ClockLine) / sizeof(WideWord);
static_assert(sizeof(ClockLine) % sizeof(WideWord) == 0, "the line is copied as whole words");

struct alignas(64) LineSlot {
    std::atomic<uint32_t> sequence{0};
    std::atomic<WideWord> words[kLineWords] = {};
};

// What the stamper shares with the readers. The stamper alone writes the arrivals, the epoch
// and the counters; the fitter alone (one at a time, under `fitting`) writes the line.
struct Shared {
    alignas(64) std::atomic<uint32_t> count{0};  // arrivals ever recorded (modulo 2^32)
    std::atomic<uint32_t> epoch{0};
    // The ring's sequence: odd while the stamper writes any arrival (a new one over the oldest,
    // a burst's revision, a new run's marks); a copy taken between two equal even readings is
    // one state of the ring as the stamper left it between two frames.
    std::atomic<uint32_t> writing{0};
    std::atomic<uint32_t> heldBack{0};
    std::atomic<uint32_t> relocks{0};
    std::atomic<uint32_t> lineVersion{0};  // the newest published line (0: the empty one)
    // The count the line was last fitted at: stored after the line's publication, with release,
    // so that a call that finds it equal to the count also finds that line published.
    std::atomic<uint32_t> fittedCount{0};
    std::atomic_flag fitting = ATOMIC_FLAG_INIT;
    bool lockedBefore = false;  // the fitter's own: some run was locked already
    LineSlot lines[kLineSlots];
    Arrival arrivals[kRing];
};

// The stamper's own memory (decoding thread only).
struct Stamper {
    ClockLine line;
    uint32_t lineVersion;
    uint32_t sourceGeneration;
    uint32_t epoch;
    bool any;
    bool onLine;  // the previous frame was stamped on the line
    int64_t lastArrival;
    int64_t lastStamp;
    // The burst the previous frame belongs to: its members' indices run consecutively up to
    // groupLast, all after the frame before the burst.
    int32_t groupSize;
    int64_t groupLast;
    int64_t beforeGroupIndex;
    int64_t beforeGroupStamp;
    int64_t groupArrivals[kBurst];
    // The poses of the frame being stamped (given to sampleClockStamp), or nullptr.
    const TrackedDevicePose* const* framePoses;
};

Shared shared;
Stamper stamper;

// The tools' seam; the context is stored before the source that makes it used.
std::atomic<SampleClockStampSource> stampSource{nullptr};
std::atomic<void*> stampSourceContext{nullptr};

// The tests' seam inside a fit, as the tools' one.
std::atomic<SampleClockFitHook> fitHook{nullptr};
std::atomic<void*> fitHookContext{nullptr};

Arrival& arrivalAt(uint32_t ordinal) {
    return shared.arrivals[ordinal % kRing];
}

// The stamper's writes to the ring, between the two: a copy that overlapped them sees the
// sequence move. The release fence keeps the arrivals' stores after the odd sequence for a
// reader whose acquire fence follows its loads (the classic sequence lock, no reader waits).
void ringWriteBegin() {
    shared.writing.store(shared.writing.load(std::memory_order_relaxed) + 1u,
                         std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
}

void ringWriteEnd() {
    shared.writing.store(shared.writing.load(std::memory_order_relaxed) + 1u,
                         std::memory_order_release);
}

// Begins a copy of the ring: false while the stamper writes (the copy would be torn).
bool ringCopyBegin(uint32_t* sequence) {
    *sequence = shared.writing.load(std::memory_order_acquire);
    return (*sequence & 1u) == 0;
}

// True when nothing was written to the ring since ringCopyBegin gave `sequence`.
bool ringCopyHeld(uint32_t sequence) {
    std::atomic_thread_fence(std::memory_order_acquire);
    return shared.writing.load(std::memory_order_relaxed) == sequence;
}

// Publishes the line as the next version (the fitter, under `fitting`).
void publishLine(const ClockLine& line) {
    const uint32_t version = shared.lineVersion.load(std::memory_order_relaxed) + 1u;
    LineSlot& slot = shared.lines[version % kLineSlots];
    slot.sequence.store(2u * version - 1u, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&line);
    for (size_t i = 0; i < kLineWords; ++i) {
        WideWord word;
        std::memcpy(&word, bytes + i * sizeof(WideWord), sizeof word);
        slot.words[i].store(word, std::memory_order_relaxed);
    }
    slot.sequence.store(2u * version, std::memory_order_release);
    shared.lineVersion.store(version, std::memory_order_release);
}

// The newest published line and its version. Never waits: a copy disturbed by the fitter
// (kLineSlots newer lines fitted during it) starts again from the newest.
ClockLine readLine(uint32_t* versionOut) {
    ClockLine line;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&line);
    for (;;) {
        const uint32_t version = shared.lineVersion.load(std::memory_order_acquire);
        const LineSlot& slot = shared.lines[version % kLineSlots];
        const uint32_t before = slot.sequence.load(std::memory_order_acquire);
        for (size_t i = 0; i < kLineWords; ++i) {
            const WideWord word = slot.words[i].load(std::memory_order_relaxed);
            std::memcpy(bytes + i * sizeof(WideWord), &word, sizeof word);
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        if (before == 2u * version && slot.sequence.load(std::memory_order_relaxed) == before) {
            if (versionOut != nullptr) *versionOut = version;
            return line;
        }
    }
}

// Drops the estimate: a new run of frames begins, stamped with their arrivals until a line is
// fitted to it. The last `keep` recorded frames join the new run (a change of period is seen
// only some frames after it).
void newRun(Stamper& s, int32_t keep) {
    ++s.epoch;
    const uint32_t count = shared.count.load(std::memory_order_relaxed);
    for (int32_t k = 1; k <= keep && static_cast<uint32_t>(k) <= count; ++k) {
        Arrival& a = arrivalAt(count - static_cast<uint32_t>(k));
        a.index.store(kNoIndex, std::memory_order_relaxed);
        a.epoch.store(s.epoch, std::memory_order_relaxed);
    }
    shared.epoch.store(s.epoch, std::memory_order_release);
    s.onLine = false;
    s.groupSize = 0;
}

// A frame's motion from its poses (head, left, right controller); false when one is missing.
bool motionFrom(const TrackedDevicePose* head, const TrackedDevicePose* left,
                const TrackedDevicePose* right, float* out) {
    if (head == nullptr || left == nullptr || right == nullptr) return false;
    const float values[kMotionValues] = {
        head->pos.x, head->pos.y, head->pos.z, head->rot.x,  head->rot.y,  head->rot.z, head->rot.w,
        left->pos.x, left->pos.y, left->pos.z, right->pos.x, right->pos.y, right->pos.z};
    std::memcpy(out, values, sizeof values);
    return true;
}

// The motion of recorded frame `ordinal` (its stamp `stamp`), from the pose history, where the
// intake appended it with that stamp as the frame after the one before; false when the history
// holds no such frame (the intake was not the caller, or the frame is gone).
bool motionOfRecorded(uint32_t ordinal, int64_t stamp, float* out) {
    const uint32_t newest = shared.count.load(std::memory_order_relaxed) - 1u;
    const uint32_t back = newest - ordinal;
    PoseSample sample[3];
    for (DeviceType d = 0; d < 3; ++d) {
        const uint32_t total = poseHistoryCount(d);
        if (total <= back || poseHistoryRead(d, total - 1u - back, &sample[d]) != 1 ||
            sample[d].timeNanos != stamp) {
            return false;
        }
    }
    return motionFrom(&sample[0].pose, &sample[1].pose, &sample[2].pose, out);
}

// How well a smooth motion explains the frames at these times (seconds): the squares left by a
// least-squares quadratic in time through each motion value.
double motionResidual(const double* t, const float* const* m, int32_t n) {
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double t2 = t[i] * t[i];
        s0 += 1;
        s1 += t[i];
        s2 += t2;
        s3 += t2 * t[i];
        s4 += t2 * t2;
    }
    // The normal equations' matrix, inverted once for every value (its cofactors).
    const double a = s0, b = s1, c = s2, d = s2, e = s3, f = s4;
    const double c00 = d * f - e * e, c01 = c * e - b * f, c02 = b * e - c * d;
    const double det = a * c00 + b * c01 + c * c02;
    if (!(std::fabs(det) > 1e-18)) return INFINITY;
    const double c11 = a * f - c * c, c12 = b * c - a * e, c22 = a * d - b * b;
    double residual = 0.0;
    for (int32_t v = 0; v < kMotionValues; ++v) {
        double y0 = 0, y1 = 0, y2 = 0, yy = 0;
        for (int32_t i = 0; i < n; ++i) {
            const double y = m[i][v];
            y0 += y;
            y1 += y * t[i];
            y2 += y * t[i] * t[i];
            yy += y * y;
        }
        const double p0 = (c00 * y0 + c01 * y1 + c02 * y2) / det;
        const double p1 = (c01 * y0 + c11 * y1 + c12 * y2) / det;
        const double p2 = (c02 * y0 + c12 * y1 + c22 * y2) / det;
        residual += std::fmax(0.0, yy - (p0 * y0 + p1 * y1 + p2 * y2));
    }
    return residual;
}

// Where a burst's `size` members lie among the slots after the frame before it up to `latest`,
// when there are one or two more slots than members (a frame lost inside the burst, or the
// newest one still on its way): the placement whose samples, with the frames before the burst,
// a smooth motion explains best, when it explains them clearly better than the members at the
// newest slots (what nothing but the clock says). slot[j] is member j's index; the newest member
// is the frame being stamped, ordinal `count`.
void placeMembers(const Stamper& s, uint32_t count, int32_t size, int64_t latest, int64_t* slot) {
    for (int32_t j = 0; j < size; ++j) slot[j] = latest - size + 1 + j;
    const int64_t empty = latest - s.beforeGroupIndex - size;
    if (empty < 1 || empty > 2 || (empty == 2 && size > 8)) return;
    constexpr int32_t kMost = kMotionBefore + kBurst;
    float values[kMost][kMotionValues];
    const float* m[kMost];
    int64_t known[kMotionBefore];  // the stamps of the frames before the burst, newest first
    int32_t before = 0;
    for (; before < kMotionBefore; ++before) {
        const uint32_t back = static_cast<uint32_t>(size + before);
        if (count < back) break;
        const Arrival& a = arrivalAt(count - back);
        known[before] = a.stamp.load(std::memory_order_relaxed);
        if (a.epoch.load(std::memory_order_relaxed) != s.epoch ||
            a.index.load(std::memory_order_relaxed) == kNoIndex ||
            !motionOfRecorded(count - back, known[before], values[kMotionBefore - 1 - before])) {
            break;
        }
    }
    if (before < 2) return;
    // Oldest first: the frames before the burst, then its members, the newest this frame.
    for (int32_t i = 0; i < before; ++i) m[i] = values[kMotionBefore - before + i];
    for (int32_t j = 0; j < size; ++j) {
        float* v = values[kMotionBefore + j];
        m[before + j] = v;
        if (j + 1 == size) {
            const TrackedDevicePose* const* p = s.framePoses;
            if (p == nullptr || !motionFrom(p[0], p[1], p[2], v)) return;
            continue;
        }
        const uint32_t ordinal = count - static_cast<uint32_t>(size - 1 - j);
        if (!motionOfRecorded(ordinal, arrivalAt(ordinal).stamp.load(std::memory_order_relaxed),
                              v)) {
            return;
        }
    }
    const int32_t n = before + size;
    double t[kMost];
    for (int32_t i = 0; i < before; ++i) {
        t[before - 1 - i] = static_cast<double>(known[i] - known[0]) * 1e-9;
    }
    const int64_t origin = s.beforeGroupIndex + 1;
    // Placement (first, second): the empty slots come before members `first` and `second`
    // (size: after the newest); the members at the newest slots are (0, 0).
    auto residualOf = [&](int32_t first, int32_t second) {
        for (int32_t j = 0; j < size; ++j) {
            const int64_t k =
                origin + j + (j >= first ? 1 : 0) + (empty == 2 && j >= second ? 1 : 0);
            t[before + j] = static_cast<double>(lineAt(s.line, k) - known[0]) * 1e-9;
        }
        return motionResidual(t, m, n);
    };
    const double atNewest = residualOf(0, 0);
    double best = atNewest;
    int32_t bestFirst = 0, bestSecond = 0;
    for (int32_t first = 0; first <= size; ++first) {
        for (int32_t second = empty == 2 ? first : 0; second <= (empty == 2 ? size : 0); ++second) {
            if (first == 0 && second == 0) continue;
            const double r = residualOf(first, second);
            if (r < best) {
                best = r;
                bestFirst = first;
                bestSecond = second;
            }
        }
    }
    // Still motion, or a placement no clearer than the rounding of the reports: as the clock says.
    if (!(best < 0.25 * atNewest)) return;
    for (int32_t j = 0; j < size; ++j) {
        slot[j] = origin + j + (j >= bestFirst ? 1 : 0) + (empty == 2 && j >= bestSecond ? 1 : 0);
    }
}

// The stamp of a frame on the line, or kNoIndex in *index when the frame does not fit it.
int64_t stampOnLine(Stamper& s, int64_t arrival, int64_t revisedStamps[], int32_t* revised,
                    int64_t* index) {
    const ClockLine& line = s.line;
    const double slack = line.slackFrames;
    const int64_t latest = latestIndexBy(line, arrival, slack);
    *index = kNoIndex;
    int64_t current = latest;  // this frame's index
    // Not after the previous frame, or microseconds after it: both were held back and handed
    // in together.
    const bool together = static_cast<double>(arrival - s.lastArrival) < 0.25 * line.periodNanos;
    if (s.onLine && (latest <= s.groupLast || together)) {
        // The burst's members are consecutive frames ending at the newest one the line allows
        // by this arrival, so the earlier ones move back as later ones come. (A frame lost
        // inside the burst leaves the members before it one period late; which one was lost
        // nothing tells. The newest frame measured by the arrival may still be on its way: it
        // then joins the burst when it comes, and the members move back one more.)
        const uint32_t count = shared.count.load(std::memory_order_relaxed);
        // A group of one was not counted as held back yet; a burst's members were.
        const int32_t counted = s.groupSize >= 2 ? s.groupSize : 0;
        // No room for the burst after the frame before it: that frame was held too, over a
        // period, and came alone a period late. It joins the burst (twice at most).
        for (int merged = 0;
             merged < 2 && s.groupSize < kBurst && s.beforeGroupIndex + s.groupSize + 1 > latest;
             ++merged) {
            const uint32_t back = static_cast<uint32_t>(s.groupSize) + 2u;
            if (count < back) break;
            const Arrival& before = arrivalAt(count - back);
            const Arrival& joining = arrivalAt(count - back + 1u);
            if (before.epoch.load(std::memory_order_relaxed) != s.epoch ||
                before.index.load(std::memory_order_relaxed) == kNoIndex) {
                break;
            }
            for (int32_t j = s.groupSize; j > 0; --j) s.groupArrivals[j] = s.groupArrivals[j - 1];
            s.groupArrivals[0] = joining.arrival.load(std::memory_order_relaxed);
            ++s.groupSize;
            s.beforeGroupIndex = before.index.load(std::memory_order_relaxed);
            s.beforeGroupStamp = before.stamp.load(std::memory_order_relaxed);
        }
        const int32_t size = s.groupSize + 1;
        if (size > kBurst || s.beforeGroupIndex + size > latest) return 0;
        s.groupArrivals[size - 1] = arrival;
        s.groupSize = size;
        s.groupLast = latest;
        int64_t slot[kBurst] = {};
        placeMembers(s, count, size, latest, slot);
        current = slot[size - 1];
        int64_t previous = s.beforeGroupStamp;
        for (int32_t j = 0; j + 1 < size; ++j) {
            const int64_t n = slot[j];
            Arrival& a = arrivalAt(count - static_cast<uint32_t>(size - 1 - j));
            int64_t stamp = lineAt(line, n);
            if (stamp > s.groupArrivals[j]) stamp = s.groupArrivals[j];
            // A revision only ever moves a stamp back (a line fitted since the member came may
            // put it later): the history's times then only fall while readers search them.
            const int64_t given = a.stamp.load(std::memory_order_relaxed);
            if (stamp > given) stamp = given;
            if (stamp <= previous) stamp = justAfter(previous);
            revisedStamps[j] = stamp;
            previous = stamp;
            a.stamp.store(stamp, std::memory_order_relaxed);
            a.index.store(n, std::memory_order_relaxed);
        }
        *revised = size - 1;
        s.lastStamp = previous;
        shared.heldBack.fetch_add(static_cast<uint32_t>(size - counted), std::memory_order_relaxed);
    } else {
        // The first frame on a new line: the frame before it is where the line puts it.
        s.beforeGroupIndex = s.onLine
                                 ? s.groupLast
                                 : std::min(latestIndexBy(line, s.lastArrival, slack), latest - 1);
        s.beforeGroupStamp = s.lastStamp;
        s.groupSize = 1;
        s.groupLast = latest;
        s.groupArrivals[0] = arrival;
    }
    *index = current;
    const int64_t stamp = lineAt(line, current);
    return stamp < arrival ? stamp : arrival;
}

// ---- The fit ----

struct Point {
    double x;  // frame index relative to the reference
    double y;  // arrival relative to the reference, nanoseconds
};

// Insertion sort of a few dozen values, without the heap.
void sortValues(double* v, int32_t n) {
    for (int32_t i = 1; i < n; ++i) {
        const double x = v[i];
        int32_t j = i;
        while (j > 0 && v[j - 1] > x) {
            v[j] = v[j - 1];
            --j;
        }
        v[j] = x;
    }
}

// The recent arrivals of the current run, oldest first, copied from one state of the ring.
struct Recent {
    int64_t arrival[kRing];
    int64_t stamp[kRing];
    int64_t index[kRing];
    uint32_t ordinal[kRing];
    uint32_t epoch;     // the current run when the copy was taken
    uint32_t count;     // the arrivals recorded by then
    uint32_t sequence;  // the ring's sequence the copy was taken at
    int32_t n;
};

// Copies the arrivals of the current run within the last windowNanos; false when the stamper
// wrote to the ring meanwhile (a half-revised burst, or a new run's marks half set): the copy
// is then left unused, never waited for.
bool readRecent(int64_t windowNanos, Recent* r) {
    uint32_t sequence;
    if (!ringCopyBegin(&sequence)) return false;
    const uint32_t count = shared.count.load(std::memory_order_relaxed);
    const uint32_t epoch = shared.epoch.load(std::memory_order_relaxed);
    int64_t arrival[kRing];
    int64_t stamp[kRing];
    int64_t index[kRing];
    int32_t n = 0;
    int64_t newest = 0;
    for (uint32_t k = 1; k <= count && k <= kMostFitted; ++k) {
        const Arrival& a = arrivalAt(count - k);
        if (a.epoch.load(std::memory_order_relaxed) != epoch) break;
        const int64_t t = a.arrival.load(std::memory_order_relaxed);
        if (k == 1) newest = t;
        if (newest - t > windowNanos) break;
        arrival[n] = t;
        stamp[n] = a.stamp.load(std::memory_order_relaxed);
        index[n] = a.index.load(std::memory_order_relaxed);
        ++n;
    }
    if (!ringCopyHeld(sequence)) return false;
    r->n = n;
    r->epoch = epoch;
    r->count = count;
    r->sequence = sequence;
    for (int32_t i = 0; i < n; ++i) {
        r->ordinal[i] = count - static_cast<uint32_t>(n - i);
        r->arrival[i] = arrival[n - 1 - i];
        r->stamp[i] = stamp[n - 1 - i];
        r->index[i] = index[n - 1 - i];
    }
    return true;
}

// The nominal period nearest to the median spacing of arrivals that are not burst members,
// 0 when none is near.
double nominalPeriod(const Recent& r) {
    double gaps[kRing];
    int32_t g = 0;
    const double burst = 0.25 * kNominalNanos[0];
    for (int32_t i = 1; i < r.n; ++i) {
        const double d = static_cast<double>(r.arrival[i] - r.arrival[i - 1]);
        if (d > burst) gaps[g++] = d;
    }
    if (g == 0) return 0.0;
    sortValues(gaps, g);
    const double median = gaps[g / 2];
    for (double nominal : kNominalNanos) {
        if (std::fabs(median - nominal) < 0.25 * nominal) return nominal;
    }
    return 0.0;
}

// The first indices of a run: the arrivals' phases modulo the nominal period crowd just after
// the envelope. The densest quarter of a period is taken as its start, with a quarter of slack
// before it.
void firstIndices(const Recent& r, double period, int64_t* index) {
    double phase[kRing];
    for (int32_t i = 0; i < r.n; ++i) {
        phase[i] = std::fmod(static_cast<double>(r.arrival[i] - r.arrival[0]), period);
    }
    const double width = 0.25 * period;
    int32_t best = 0;
    int32_t bestCount = -1;
    for (int32_t j = 0; j < r.n; ++j) {
        int32_t c = 0;
        for (int32_t i = 0; i < r.n; ++i) {
            double d = phase[i] - phase[j];
            if (d < 0.0) d += period;
            if (d < width) ++c;
        }
        if (c > bestCount) {
            bestCount = c;
            best = j;
        }
    }
    const double start = phase[best] - width;
    for (int32_t i = 0; i < r.n; ++i) {
        index[i] = static_cast<int64_t>(
            std::floor((static_cast<double>(r.arrival[i] - r.arrival[0]) - start) / period));
    }
}

// The slope of the line comes from a longer past than the ring holds: the lowest arrival of
// every kBucketFrames frames of the run (its delay above the nominal line), kept for kBuckets
// of them (34 s at 60 Hz, 102 s at 20 Hz). Each bucket's lowest arrival lies a similar small
// share of the jitter above the envelope, so a fit through them is as steady as their span is
// long. The fitter's own (under `fitting`).
constexpr int32_t kBuckets = 128;
constexpr int32_t kLeastBuckets = 8;  // fewer: the slope is the prior's
constexpr int64_t kBucketFrames = 16;

struct Fitter {
    uint32_t epoch;
    bool started;
    uint32_t nextOrdinal;  // the first arrival not yet taken into a bucket
    int64_t originIndex;
    int64_t originNanos;
    int64_t openBucket;  // the number of the quarter second whose lowest arrival is `open`
    Point open;
    Point closed[kBuckets];
    int32_t closedCount;
    int32_t closedNext;
    // The first frame after the latest step of the kit's clock (kNoIndex: none this run): the
    // line touches the envelope of the frames from it on only.
    int64_t stepIndex;
    // What the slope leans on besides the buckets, as an offset from the nominal period and its
    // variance (ns per frame): the spread of crystals, or after a step (which empties the
    // buckets) the slope and uncertainty that the buckets before it gave.
    double priorOffset;
    double priorVariance;
};

Fitter fitter;

// Takes the settled arrivals of the copy into the buckets: not the newest (its index may still
// move back) and not a burst member with a later one (its index moves with the burst).
void takeIntoBuckets(const Recent& r, const int64_t* index, int32_t settled, double nominal,
                     uint32_t epoch) {
    Fitter& f = fitter;
    if (!f.started || f.epoch != epoch) {
        f = Fitter{};
        f.started = true;
        f.epoch = epoch;
        f.nextOrdinal = r.ordinal[0];
        f.originIndex = index[0];
        f.originNanos = r.arrival[0];
        f.openBucket = -1;
        f.stepIndex = kNoIndex;
        f.priorOffset = 0.0;
        const double spread = kSettings.priorSkewPpm * 1e-6 * nominal;
        f.priorVariance = spread * spread;
    }
    const double burst = 0.25 * nominal;
    for (int32_t i = 0; i < settled; ++i) {
        if (static_cast<int32_t>(r.ordinal[i] - f.nextOrdinal) < 0) continue;
        f.nextOrdinal = r.ordinal[i] + 1u;
        if (static_cast<double>(r.arrival[i + 1] - r.arrival[i]) < burst) continue;
        const double x = static_cast<double>(index[i] - f.originIndex);
        const Point p{x, static_cast<double>(r.arrival[i] - f.originNanos) - nominal * x};
        const int64_t bucket = (index[i] - f.originIndex) / kBucketFrames;
        if (bucket != f.openBucket) {
            if (f.openBucket >= 0) {
                f.closed[f.closedNext] = f.open;
                f.closedNext = (f.closedNext + 1) % kBuckets;
                if (f.closedCount < kBuckets) ++f.closedCount;
            }
            f.openBucket = bucket;
            f.open = p;
        } else if (p.y < f.open.y) {
            f.open = p;
        }
    }
}

// The slope of the line, nanoseconds per frame, with its uncertainty as a share of the period:
// the least-squares slope through the buckets' lowest arrivals (the open one included), drawn
// towards the prior (the nominal period, or the slope before a step) as far as their scatter
// leaves it uncertain against the prior's own (a Gaussian prior: the spread of crystals,
// priorSkewPpm). With fewer than kLeastBuckets buckets, the prior. Buckets whose lowest arrival is
// at or after frame `beforeIndex` are left out: the newest arrivals are not yet known free of a
// step of the kit's clock, which would tilt the slope.
void bucketSlope(double nominal, int64_t beforeIndex, double* slope, double* uncertainty) {
    const Fitter& f = fitter;
    *slope = nominal + f.priorOffset;
    *uncertainty = std::sqrt(f.priorVariance) / nominal;
    const double limit = static_cast<double>(beforeIndex - f.originIndex);
    int32_t n = 0;
    double sx = 0.0, sy = 0.0;
    for (int32_t k = 0; k <= f.closedCount; ++k) {
        const Point& p = k < f.closedCount ? f.closed[k] : f.open;
        if (p.x >= limit || (k == f.closedCount && f.openBucket < 0)) continue;
        sx += p.x;
        sy += p.y;
        ++n;
    }
    if (n < kLeastBuckets) return;
    const double mx = sx / n, my = sy / n;
    double sxx = 0.0, sxy = 0.0;
    for (int32_t k = 0; k <= f.closedCount; ++k) {
        const Point& p = k < f.closedCount ? f.closed[k] : f.open;
        if (p.x >= limit || (k == f.closedCount && f.openBucket < 0)) continue;
        sxx += (p.x - mx) * (p.x - mx);
        sxy += (p.x - mx) * (p.y - my);
    }
    if (!(sxx > 0.0)) return;
    const double fitted = sxy / sxx;
    double squares = 0.0;
    for (int32_t k = 0; k <= f.closedCount; ++k) {
        const Point& p = k < f.closedCount ? f.closed[k] : f.open;
        if (p.x >= limit || (k == f.closedCount && f.openBucket < 0)) continue;
        const double e = p.y - my - fitted * (p.x - mx);
        squares += e * e;
    }
    // The scatter of a few buckets is itself uncertain; taken too small by chance it would let
    // a slope of a few seconds' noise through unweighed: inflated by the t distribution's
    // variance for its degrees of freedom.
    const double freedom = n - 2;
    const double variance = squares / freedom / sxx * (freedom / (freedom - 2.0));
    const double priorVariance = f.priorVariance;
    const double weight = priorVariance / (priorVariance + variance);
    *slope = nominal + f.priorOffset + weight * (fitted - f.priorOffset);
    *uncertainty = std::sqrt(priorVariance * variance / (priorVariance + variance)) / nominal;
}

// The index steps between the newest frames on the line that did not come together with the
// one before (a burst's frames follow each other): when the last periodSteps of them are all
// whole multiples of 2, or all of 3, or a third of the last kStepWindow frames is missing, the
// kit's period changed. Returns the number of newest frames that show it (they begin the next
// run), 0 when it did not change.
int32_t periodChangedAt(const Recent& r, const int64_t* index, int32_t n, double nominal) {
    int32_t evenRun = 0;
    int32_t thirdRun = 0;
    bool evenBroken = false;
    bool thirdBroken = false;
    int64_t sum = 0;
    int32_t steps = 0;
    int32_t frames = 0;
    int32_t longRun = 0;  // frames at the newest end whose steps all skip a frame or more
    bool longBroken = false;
    int64_t later = kNoIndex;
    const double together = 0.25 * nominal;
    for (int32_t i = n - 1; i > 0 && steps < kStepWindow; --i) {
        if (r.index[i] == kNoIndex) break;
        ++frames;
        if (static_cast<double>(r.arrival[i] - r.arrival[i - 1]) < together) continue;
        if (later != kNoIndex) {
            const int64_t step = later - index[i];
            if (!evenBroken && step % 2 == 0) {
                ++evenRun;
            } else {
                evenBroken = true;
            }
            if (!thirdBroken && step % 3 == 0) {
                ++thirdRun;
            } else {
                thirdBroken = true;
            }
            if (!longBroken && step >= 2) {
                longRun = frames;
            } else {
                longBroken = true;
            }
            sum += step;
            ++steps;
        }
        later = index[i];
    }
    if (evenRun >= kSettings.periodSteps || thirdRun >= kSettings.periodSteps) {
        return kSettings.periodSteps;
    }
    // The frames that skip begin the next run, not those of the old period before them.
    if (steps == kStepWindow && 2 * sum >= int64_t{3} * kStepWindow)
        return longRun > 2 ? longRun : 2;
    return 0;
}

// A step of the kit's clock to later, with no pause: every point from `recent` on lies above the
// line (slope, intercept) by more than stepNanos, or than the mean delay of the points from
// `first` to `recent`, if that is more. The first of those points may still be from before the
// step, late by chance; the newer half of them are after it. Returns how far the envelope moved
// (0: no step): the least delay of that newer half, from *after on; and in *before the first
// point nearer the new envelope than the old one (the step as near as the points show it).
double stepLater(const Point* points, int32_t first, int32_t recent, int32_t n, double slope,
                 double intercept, int32_t* after, int32_t* before) {
    // The common fit ends here: some newest point lies within stepNanos of the line.
    for (int32_t i = recent; i < n; ++i) {
        if (!(points[i].y - slope * points[i].x - intercept >
              static_cast<double>(kSettings.stepNanos))) {
            return 0.0;
        }
    }
    double sum = 0.0;
    for (int32_t i = first; i < recent; ++i) sum += points[i].y - slope * points[i].x - intercept;
    const double threshold =
        std::fmax(static_cast<double>(kSettings.stepNanos), sum / (recent - first));
    for (int32_t i = recent; i < n; ++i) {
        if (!(points[i].y - slope * points[i].x - intercept > threshold)) return 0.0;
    }
    *after = n - (n - recent) / 2;
    double moved = INFINITY;
    for (int32_t i = *after; i < n; ++i) {
        moved = std::fmin(moved, points[i].y - slope * points[i].x - intercept);
    }
    int32_t start = recent;
    while (start > first &&
           points[start - 1].y - slope * points[start - 1].x - intercept > 0.5 * moved) {
        --start;
    }
    *before = start;
    return moved;
}

// Fits the line to the current run's recent arrivals; false when there is none to fit yet.
bool fitLine(const ClockLine& previous, const Recent& r, ClockLine* line) {
    if (r.n < 2) return false;
    const uint32_t epoch = r.epoch;
    const bool relocking = !(previous.valid != 0 && previous.epoch == epoch);
    double nominal = previous.nominalNanos;
    int64_t index[kRing];
    int32_t n = r.n;
    if (relocking) {
        // The frames of a run that was never locked are numbered anew at every attempt (from
        // its oldest arrival in the window): what an attempt that was not published put into
        // the buckets is of another numbering.
        fitter.started = false;
        if (r.n < kSettings.lockFrames ||
            r.arrival[r.n - 1] - r.arrival[0] < kSettings.lockSpanNanos) {
            return false;
        }
        nominal = nominalPeriod(r);
        if (nominal == 0.0) return false;
        firstIndices(r, nominal, index);
    } else {
        const double slack = static_cast<double>(kSettings.earlyNanos) * previous.framesPerNano;
        for (int32_t i = 0; i < r.n; ++i) {
            index[i] =
                r.index[i] != kNoIndex ? r.index[i] : latestIndexBy(previous, r.arrival[i], slack);
        }
        // The newest frame's index may still move back, when a burst member follows it.
        if (n > kSettings.lockFrames) --n;
        const int32_t changed = periodChangedAt(r, index, n, nominal);
        if (changed > 0) {
            *line = previous;
            line->dropFrames = changed;
            return true;
        }
    }
    // Frames handed in together are left out of the fit: their indices are the stamper's
    // guesses, or at a lock only the phase of their common arrival.
    const int32_t settled = n < r.n ? n : n - 1;
    Point points[kRing];
    const double together = 0.25 * nominal;
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i) {
        const bool before =
            i > 0 && static_cast<double>(r.arrival[i] - r.arrival[i - 1]) < together;
        const bool after =
            i + 1 < r.n && static_cast<double>(r.arrival[i + 1] - r.arrival[i]) < together;
        if (before || after) continue;
        points[kept++] = Point{static_cast<double>(index[i] - index[0]),
                               static_cast<double>(r.arrival[i] - r.arrival[0])};
    }
    n = kept;
    if (n < 2) return false;
    takeIntoBuckets(r, index, settled, nominal, epoch);
    Fitter& f = fitter;
    // The newest stepFrames points spanning stepSpanNanos: where a step would show first.
    int32_t recent = n;
    while (recent > 0 &&
           (n - recent < kSettings.stepFrames ||
            points[n - 1].y - points[recent].y < static_cast<double>(kSettings.stepSpanNanos))) {
        --recent;
    }
    const int64_t recentIndex = index[0] + static_cast<int64_t>(points[recent].x);
    double slope = nominal;
    double uncertainty = 0.0;
    bucketSlope(nominal, recentIndex, &slope, &uncertainty);
    const double bound = nominal * kSettings.maxSkewPpm * 1e-6;
    slope = std::fmin(std::fmax(slope, nominal - bound), nominal + bound);
    // The line touches the envelope of as long a stretch of the newest arrivals as its slope is
    // sure enough for: the longer, the lower the least delay found in it, but an error of the
    // slope adds up with the distance from the newest end. Not before the latest step.
    const double span = std::fmin(std::fmax(kSettings.slopeErrorNanos / uncertainty,
                                            static_cast<double>(kSettings.touchNanos)),
                                  static_cast<double>(kSettings.windowNanos));
    const double stepX = f.stepIndex == kNoIndex ? -static_cast<double>(INFINITY)
                                                 : static_cast<double>(f.stepIndex - index[0]);
    int32_t first = 0;  // the oldest point the line may touch
    while (first < n && (points[n - 1].y - points[first].y > span || points[first].x < stepX)) {
        ++first;
    }
    double intercept = INFINITY;
    for (int32_t i = first; i < n; ++i) {
        intercept = std::fmin(intercept, points[i].y - slope * points[i].x);
    }
    if (!relocking && first < recent && recent - first >= kSettings.stepFrames / 2) {
        int32_t after = recent;
        int32_t step = recent;
        const double moved = stepLater(points, first, recent, n, slope, intercept, &after, &step);
        if (moved > 0.0) {
            // The line touches the points that certainly came after the step. The buckets
            // before it are let go (an offset between them and the newer ones, however well
            // estimated, would tilt the slope), and the slope they gave, with its uncertainty,
            // is what the buckets after it are weighed against.
            f.stepIndex = index[0] + static_cast<int64_t>(points[after].x);
            f.priorOffset = slope - nominal;
            f.priorVariance = uncertainty * nominal * uncertainty * nominal;
            f.closedCount = 0;
            f.closedNext = 0;
            f.openBucket = -1;
            intercept += moved;
        }
    }
    line->epoch = epoch;
    line->valid = 1;
    line->referenceIndex = index[0];
    line->referenceNanos = r.arrival[0] + std::llround(intercept);
    line->periodNanos = slope;
    line->dropFrames = 0;
    line->unused = 0;
    line->quarterNanos = static_cast<int64_t>(0.25 * slope);
    line->framesPerNano = 1.0 / slope;
    line->slackFrames = static_cast<double>(kSettings.earlyNanos) / slope;
    line->nominalNanos = nominal;
    return true;
}

// Records a stamped frame for the fit and the figures, and as the one before the next.
void record(Stamper& s, int64_t arrivalNanos, int64_t stamp, int64_t index) {
    const uint32_t count = shared.count.load(std::memory_order_relaxed);
    Arrival& a = arrivalAt(count);
    a.arrival.store(arrivalNanos, std::memory_order_relaxed);
    a.stamp.store(stamp, std::memory_order_relaxed);
    a.index.store(index, std::memory_order_relaxed);
    a.epoch.store(s.epoch, std::memory_order_relaxed);
    shared.count.store(count + 1u, std::memory_order_release);
    s.lastArrival = arrivalNanos;
    s.lastStamp = stamp;
    s.any = true;
}

// Every frame the common path of sampleClockStamp does not take: the seam, the events that drop
// the estimate, a new line, a burst. Out of line, so that the common path stays short.
__attribute__((noinline)) int64_t stampOtherwise(int64_t arrivalNanos, int64_t revisedStamps[],
                                                 int32_t* revised) {
    Stamper& s = stamper;
    const SampleClockStampSource source = stampSource.load(std::memory_order_acquire);
    if (source != nullptr) {
        int64_t given = source(stampSourceContext.load(std::memory_order_relaxed), arrivalNanos);
        if (s.any && given <= s.lastStamp) given = justAfter(s.lastStamp);
        s.lastStamp = given;
        s.any = true;
        // The estimate resumes with a run of its own when the seam is removed.
        s.sourceGeneration = ~brixMonotonicSourceGeneration();
        return given;
    }
    // Everything below may revise arrivals already recorded: one write of the ring.
    ringWriteBegin();
    const uint32_t generation = brixMonotonicSourceGeneration();
    // Another clock, a clock that went back, or a pause: the run's line no longer holds.
    if (s.any && (generation != s.sourceGeneration || arrivalNanos < s.lastArrival ||
                  static_cast<uint64_t>(arrivalNanos) - static_cast<uint64_t>(s.lastArrival) >
                      static_cast<uint64_t>(kSettings.gapNanos))) {
        newRun(s, 0);
    }
    s.sourceGeneration = generation;
    const uint32_t version = shared.lineVersion.load(std::memory_order_acquire);
    if (version != s.lineVersion) {
        s.line = readLine(&s.lineVersion);
        // The fitter saw the kit's period change, some frames after it: those frames begin
        // the next run.
        if (s.line.valid != 0 && s.line.epoch == s.epoch && s.line.dropFrames > 0) {
            newRun(s, s.line.dropFrames);
        }
    }
    int64_t stamp = arrivalNanos;
    int64_t index = kNoIndex;
    // A new line is taken up at a frame that did not come together with the one before it: the
    // members of a burst stamped with their arrivals stay so.
    if (s.line.valid != 0 && s.line.epoch == s.epoch &&
        (s.onLine || static_cast<double>(arrivalNanos - s.lastArrival) >=
                         0.25 * SAMPLE_CLOCK_PERIOD_1_MICROS * 1000.0)) {
        stamp = stampOnLine(s, arrivalNanos, revisedStamps, revised, &index);
        if (index == kNoIndex) {
            // The frame came earlier than the line allows (a kit that restarted its clock, or
            // one that now sends faster). Dropped; the frames before keep their stamps, this
            // one is stamped with its arrival.
            *revised = 0;
            newRun(s, 0);
            stamp = arrivalNanos;
        }
    }
    s.onLine = index != kNoIndex;
    if (s.any && stamp <= s.lastStamp) stamp = justAfter(s.lastStamp);
    record(s, arrivalNanos, stamp, index);
    ringWriteEnd();
    return stamp;
}

}  // namespace

extern "C" {

SampleClockSettings sampleClockDefaultSettings(void) {
    SampleClockSettings s;
    s.gapNanos = 250000000;
    s.lockSpanNanos = 350000000;
    s.lockFrames = 6;
    s.periodSteps = 6;
    s.windowNanos = 6000000000;
    s.earlyNanos = 1000000;
    s.maxSkewPpm = 400.0;
    s.priorSkewPpm = 150.0;
    s.touchNanos = 500000000;
    s.slopeErrorNanos = 200000.0;
    s.delayWindowNanos = 2000000000;
    s.stepFrames = 20;
    s.stepSpanNanos = 300000000;
    s.stepNanos = 1500000;
    return s;
}

int64_t sampleClockStamp(int64_t arrivalNanos,
                         const TrackedDevicePose* const poses[POSE_HISTORY_DEVICES],
                         int64_t revisedStamps[SAMPLE_CLOCK_MAX_BURST], int32_t* revised) {
    Stamper& s = stamper;
    *revised = 0;
    // The common frame, a few steps: on the line as the one before, the line and the clock as
    // they were, after the previous frame by more than a quarter period and not too long.
    if (s.onLine && stampSource.load(std::memory_order_acquire) == nullptr &&
        s.lineVersion == shared.lineVersion.load(std::memory_order_acquire) &&
        s.sourceGeneration == brixMonotonicSourceGeneration() && arrivalNanos >= s.lastArrival &&
        static_cast<uint64_t>(arrivalNanos) - static_cast<uint64_t>(s.lastArrival) >=
            static_cast<uint64_t>(s.line.quarterNanos) &&
        static_cast<uint64_t>(arrivalNanos) - static_cast<uint64_t>(s.lastArrival) <=
            static_cast<uint64_t>(kSettings.gapNanos)) {
        const int64_t latest = latestIndexBy(s.line, arrivalNanos, s.line.slackFrames);
        if (latest > s.groupLast) {
            s.beforeGroupIndex = s.groupLast;
            s.beforeGroupStamp = s.lastStamp;
            s.groupSize = 1;
            s.groupLast = latest;
            s.groupArrivals[0] = arrivalNanos;
            int64_t stamp = lineAt(s.line, latest);
            if (stamp > arrivalNanos) stamp = arrivalNanos;
            if (stamp <= s.lastStamp) stamp = justAfter(s.lastStamp);
            ringWriteBegin();
            record(s, arrivalNanos, stamp, latest);
            ringWriteEnd();
            return stamp;
        }
    }
    // Only a burst looks at the poses, and only during this call.
    s.framePoses = poses;
    const int64_t stamp = stampOtherwise(arrivalNanos, revisedStamps, revised);
    s.framePoses = nullptr;
    return stamp;
}

void sampleClockSetStampSource(SampleClockStampSource source, void* context) {
    stampSourceContext.store(context, std::memory_order_relaxed);
    stampSource.store(source, std::memory_order_release);
}

void sampleClockSetFitHook(SampleClockFitHook hook, void* context) {
    fitHookContext.store(context, std::memory_order_relaxed);
    fitHook.store(hook, std::memory_order_release);
}

int32_t sampleClockUpdate(void) {
    const uint32_t count = shared.count.load(std::memory_order_acquire);
    if (count == shared.fittedCount.load(std::memory_order_acquire)) return 1;
    if (shared.fitting.test_and_set(std::memory_order_acquire)) return 0;
    // A copy that a frame overlapped is taken again once; when that one is overlapped too the
    // line stays as it is and the next call fits (the fit never waits for the stamper).
    Recent r;
    bool copied = readRecent(kSettings.windowNanos, &r);
    if (!copied) copied = readRecent(kSettings.windowNanos, &r);
    bool current = false;
    if (copied) {
        const ClockLine previous = readLine(nullptr);
        ClockLine line;
        // A drop not yet taken up by the stamper stays as it is.
        const bool dropPending =
            previous.valid != 0 && previous.epoch == r.epoch && previous.dropFrames > 0;
        const bool fitted = !dropPending && fitLine(previous, r, &line);
        const SampleClockFitHook hook = fitHook.load(std::memory_order_acquire);
        if (hook != nullptr) hook(fitHookContext.load(std::memory_order_relaxed));
        // A line is published only while the arrivals are still those it was fitted to. The
        // stamper never waits for a fit, and a fit may be held up for any time (a render thread
        // preempted inside it): a line from an older state would reach the stamper after the
        // frames since, which it numbers by that line, and the next fit would number the frames
        // it finds unnumbered by that line too, however far they lie from what it was fitted
        // to. A frame recorded between this check and the publication is the only one the line
        // can lack. Left unpublished, the arrivals are left for the next call to fit.
        current = shared.writing.load(std::memory_order_acquire) == r.sequence;
        if (fitted && current) {
            if (!(previous.valid != 0 && previous.epoch == r.epoch)) {
                if (shared.lockedBefore) shared.relocks.fetch_add(1, std::memory_order_relaxed);
                shared.lockedBefore = true;
            }
            publishLine(line);
        }
        if (current) shared.fittedCount.store(r.count, std::memory_order_release);
    }
    shared.fitting.clear(std::memory_order_release);
    return current ? 1 : 0;
}

BRIX_HIDDEN void brix_GetSampleClock(BrixSampleClock* out) {
    if (out == nullptr) return;
    sampleClockUpdate();
    *out = BrixSampleClock{};
    const ClockLine line = readLine(nullptr);
    const uint32_t epoch = shared.epoch.load(std::memory_order_acquire);
    if (line.valid != 0) {
        out->locked = line.epoch == epoch && line.dropFrames == 0 ? 1 : 0;
        out->periodNanos = line.periodNanos;
        out->skewPpm = (line.periodNanos / line.nominalNanos - 1.0) * 1e6;
    }
    out->relocks = shared.relocks.load(std::memory_order_relaxed);
    out->heldBackFrames = shared.heldBack.load(std::memory_order_relaxed);
    // The delays of the frames stamped on the line, over the last span, whatever their run.
    double delays[kRing];
    int32_t n = 0;
    // A copy that a frame overlapped is taken again, a few times at most (each needs another
    // frame to come during the copy).
    for (int attempt = 0; attempt < 4; ++attempt) {
        uint32_t sequence;
        n = 0;
        if (!ringCopyBegin(&sequence)) continue;
        const uint32_t count = shared.count.load(std::memory_order_relaxed);
        int64_t newest = 0;
        for (uint32_t k = 1; k <= count && k <= kMostFitted; ++k) {
            const Arrival& a = arrivalAt(count - k);
            const int64_t t = a.arrival.load(std::memory_order_relaxed);
            if (k == 1) newest = t;
            if (newest - t > kSettings.delayWindowNanos || t > newest) break;
            if (a.index.load(std::memory_order_relaxed) == kNoIndex) continue;
            delays[n++] = static_cast<double>(t - a.stamp.load(std::memory_order_relaxed));
        }
        if (ringCopyHeld(sequence)) break;
        n = 0;
    }
    if (n == 0) return;
    sortValues(delays, n);
    out->delayMedianNanos = static_cast<int64_t>(delays[n / 2]);
    const int32_t rank = static_cast<int32_t>(std::ceil(0.95 * n)) - 1;
    out->delayP95Nanos = static_cast<int64_t>(delays[rank < 0 ? 0 : rank]);
}
BRIX_EXPORT_ALIAS(GetSampleClock);

}  // extern "C"
