// The sample clock: stamps recovered from arrivals that come late by varying amounts. A kit's
// frame clock (period, crystal skew, lost frames, period changes, pauses) and a reader (a delay
// floor, jitter, stalls that hand in held frames together) are simulated with fixed seeds; the
// stamps are checked against the moments the kit measured, minus the floor that arrivals cannot
// show. Then the seam of the tools, the record of GetSampleClock, and readers racing the
// revision of a burst's stamps.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "brix/BrixCore.h"
#include "platform/clock.h"
#include "predict/pose_query.h"
#include "store/pose_history.h"
#include "store/sample_clock.h"
#include "support/fake_clock.h"
#include "support/jni_entries.h"
#include "support/pose_support.h"
#include "support/report_builder.h"

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kUs = 1000;
constexpr double k60 = SAMPLE_CLOCK_PERIOD_1_MICROS * 1000.0;
constexpr double k30 = SAMPLE_CLOCK_PERIOD_2_MICROS * 1000.0;
constexpr double k20 = SAMPLE_CLOCK_PERIOD_3_MICROS * 1000.0;

// One simulated frame: when the kit measured it and when it was handed in.
struct Frame {
    int64_t truth;
    int64_t arrival;
};

// A stretch of the kit's frame clock: `seconds` long at a nominal period, the skew applied.
struct Stretch {
    double nominalNanos;
    double seconds;
    int64_t pauseBeforeNanos;  // nothing is sent for this long before the stretch
};

struct Kit {
    std::vector<Stretch> stretches;
    double skewPpm = 0.0;
    double lostShare = 0.0;          // frames that never arrive
    int64_t floorNanos = 400 * kUs;  // least delay
    int64_t jitterNanos = 3 * kMs;   // uniform above the floor
    double tailShare = 0.0;          // an extra 10 ms now and then
    int64_t stallEveryNanos = 0;     // the reader stalls this often ...
    int64_t stallNanos = 0;          // ... this long, then hands in the held frames together
    uint32_t seed = 7;
    double heldShare = 0.0;  // frames held until the next one comes (two in a row: over a period)
};

// The cases of a table run in one process, on one clock: each starts a second after the one
// before ended, a pause that drops the estimate.
int64_t nextStartNanos = 1000 * kMs;
// The first frame of each stretch of the latest simulation.
std::vector<size_t> stretchStarts;

std::vector<Frame> simulate(const Kit& kit) {
    std::mt19937 random(kit.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Frame> frames;
    std::vector<size_t> starts;
    double t = static_cast<double>(nextStartNanos);
    for (const Stretch& s : kit.stretches) {
        t += static_cast<double>(s.pauseBeforeNanos);
        starts.push_back(frames.size());
        const double period = s.nominalNanos * (1.0 + kit.skewPpm * 1e-6);
        const int64_t count = std::llround(s.seconds * 1e9 / period);
        for (int64_t i = 0; i < count; ++i, t += period) {
            if (unit(random) < kit.lostShare) continue;
            const int64_t truth = std::llround(t);
            double delay = static_cast<double>(kit.floorNanos) + unit(random) * kit.jitterNanos;
            if (unit(random) < kit.tailShare) delay += 10.0 * kMs;
            frames.push_back(Frame{truth, truth + std::llround(delay)});
        }
    }
    // The reader takes frames in order: one never arrives before the one before it (within a
    // stretch: a stretch may begin on a clock that stepped back).
    for (size_t i = 1; i < frames.size(); ++i) {
        if (std::find(starts.begin(), starts.end(), i) != starts.end()) continue;
        frames[i].arrival = std::max(frames[i].arrival, frames[i - 1].arrival + 2 * kUs);
    }
    stretchStarts = starts;
    for (size_t i = 0; i + 1 < frames.size(); ++i) {
        if (unit(random) < kit.heldShare) {
            frames[i].arrival = std::max(frames[i].arrival, frames[i + 1].arrival - 20 * kUs);
        }
    }
    if (kit.stallEveryNanos > 0) {
        const int64_t origin = frames.front().arrival;
        for (size_t i = 0; i < frames.size(); ++i) {
            const int64_t intoCycle = (frames[i].arrival - origin) % kit.stallEveryNanos;
            const int64_t stallStart = kit.stallEveryNanos - kit.stallNanos;
            if (intoCycle >= stallStart) {
                frames[i].arrival += kit.stallEveryNanos - intoCycle;
            }
        }
        // Held frames come microseconds apart.
        for (size_t i = 1; i < frames.size(); ++i) {
            frames[i].arrival = std::max(frames[i].arrival, frames[i - 1].arrival + 20 * kUs);
        }
    }
    for (const Frame& f : frames) nextStartNanos = std::max(nextStartNanos, f.arrival + 1000 * kMs);
    return frames;
}

// The stamps the clock gave, after every revision, and whether it was locked at each frame.
struct Stamped {
    std::vector<int64_t> stamps;
    std::vector<int64_t> firstStamps;  // as given when the frame came
    std::vector<bool> locked;          // as the frame came, before its stamp
    std::vector<uint32_t> relocks;     // after the frame
    std::vector<double> skewPpm;       // after the frame, while locked
    BrixSampleClock record{};
};

// Hands a frame in: its stamp, and the revised stamps of the frames before it.
void stampFrame(Stamped& run, const Frame& f) {
    int64_t revised[SAMPLE_CLOCK_MAX_BURST];
    int32_t count = 0;
    const int64_t stamp = sampleClockStamp(f.arrival, nullptr, revised, &count);
    for (int32_t j = 0; j < count; ++j) {
        run.stamps[run.stamps.size() - static_cast<size_t>(count - j)] = revised[j];
    }
    run.stamps.push_back(stamp);
    run.firstStamps.push_back(stamp);
}

Stamped stampAll(const std::vector<Frame>& frames, size_t sourceChangeAt = SIZE_MAX) {
    Stamped run;
    BrixSampleClock before;
    brix_GetSampleClock(&before);
    bool locked = false;
    for (const Frame& f : frames) {
        // Another monotonic source (a test's or a tool's) before this frame.
        if (run.stamps.size() == sourceChangeAt) brixMonotonicSetSource(nullptr);
        // Locked or not as the frame comes: its stamp is given before the next fit.
        run.locked.push_back(locked);
        stampFrame(run, f);
        // A query after every frame, as a render loop makes them.
        BrixSampleClock record;
        brix_GetSampleClock(&record);
        locked = record.locked != 0;
        run.relocks.push_back(record.relocks);
        run.skewPpm.push_back(locked ? record.skewPpm : NAN);
    }
    brix_GetSampleClock(&run.record);
    // The counts of this run alone.
    run.record.relocks -= before.relocks;
    run.record.heldBackFrames -= before.heldBackFrames;
    return run;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
    return v[std::min(rank, v.size() - 1)];
}

// The invariants every run keeps, locked or not.
void expectStampsSound(const std::vector<Frame>& frames, const Stamped& run,
                       const std::string& name) {
    for (size_t i = 0; i < frames.size(); ++i) {
        // A clock that stepped back below the previous stamp: stamps still rise, by 1 ns.
        if (i > 0 && frames[i].arrival <= run.stamps[i - 1]) {
            ASSERT_EQ(run.stamps[i], run.stamps[i - 1] + 1) << name << " frame " << i;
            continue;
        }
        ASSERT_LE(run.stamps[i], frames[i].arrival) << name << " frame " << i;
        ASSERT_LE(run.firstStamps[i], frames[i].arrival) << name << " frame " << i;
        // A burst's revision moves a stamp back, never later.
        ASSERT_LE(run.stamps[i], run.firstStamps[i]) << name << " frame " << i;
        if (i > 0) {
            ASSERT_GT(run.stamps[i], run.stamps[i - 1]) << name << " frame " << i;
        }
    }
}

// The stamps' error once locked: stamp - (truth + floor).
std::vector<double> lockedErrors(const std::vector<Frame>& frames, const Stamped& run,
                                 int64_t floorNanos) {
    std::vector<double> e;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (!run.locked[i]) continue;
        e.push_back(static_cast<double>(run.stamps[i] - frames[i].truth - floorNanos));
    }
    return e;
}

// ---- Stamps against the kit's clock ----

struct AccuracyCase {
    const char* name;
    Kit kit;
};

TEST(SampleClock, StampsFollowTheKitsClockOnceLocked) {
    const std::vector<Stretch> tenSeconds60 = {{k60, 10.0, 0}};
    const AccuracyCase cases[] = {
        {"60 Hz, no skew", Kit{tenSeconds60}},
        {"60 Hz, 100 ppm fast", Kit{tenSeconds60, 100.0}},
        {"60 Hz, 200 ppm slow", Kit{tenSeconds60, -200.0}},
        // Fewer frames a second show the envelope less closely: with 3 ms of spread, 20 Hz
        // gives 0.6 ms at the 95th percentile. Within 1.5 ms the goal holds.
        {"30 Hz, 200 ppm fast, 1.5 ms", Kit{{{k30, 10.0, 0}}, 200.0, 0.0, 400 * kUs, 1500 * kUs}},
        {"20 Hz, 1.5 ms", Kit{{{k20, 10.0, 0}}, 50.0, 0.0, 400 * kUs, 1500 * kUs}},
        {"5 % lost", Kit{tenSeconds60, 100.0, 0.05}},
        {"long tail", Kit{tenSeconds60, -100.0, 0.0, 1 * kMs, 2 * kMs, 0.02}},
        // One in 40 frames held until the next comes, now and then two in a row: the first of
        // those comes alone, over a period late.
        {"held with the next, 2 to 6 ms",
         Kit{{{k60, 12.0, 0}}, 0.0, 0.0, 2 * kMs, 4 * kMs, 0.0, 0, 0, 1, 0.025}},
        {"stalls of 50 ms every 0.67 s",
         Kit{tenSeconds60, 100.0, 0.0, 400 * kUs, 3 * kMs, 0.0, 670 * kMs, 50 * kMs}},
        {"stalls of 80 ms, lost frames",
         Kit{tenSeconds60, -200.0, 0.05, 400 * kUs, 3 * kMs, 0.0, 500 * kMs, 80 * kMs, 11}},
    };
    for (const AccuracyCase& c : cases) {
        const std::vector<Frame> frames = simulate(c.kit);
        const Stamped run = stampAll(frames);
        expectStampsSound(frames, run, c.name);
        const std::vector<double> errors = lockedErrors(frames, run, c.kit.floorNanos);
        ASSERT_GT(errors.size(), frames.size() * 9 / 10) << c.name;
        EXPECT_LE(percentile(errors, 0.95), 0.3 * kMs) << c.name;
        EXPECT_GE(percentile(errors, 0.05), -0.3 * kMs) << c.name;
        EXPECT_LE(run.record.relocks, 1u) << c.name;  // the first lock of a case after the first
        EXPECT_NEAR(run.record.skewPpm, c.kit.skewPpm, 40.0) << c.name;
    }
}

// ---- Fits racing the stamper ----

// The fit runs in whichever thread asks first after a frame. Here three threads fit as fast as
// they can while the stamper hands frames in by pairs: the second frame of a pair is stamped
// while the fits that the first one started copy the arrivals. Before the next pair the
// stamper asks too, until a call of its own finds the line fitted to the pair (the fitters
// race it; one at work makes it return at once, and then the line may lack the pair), so that
// a fit follows every pair, as a render loop's query follows a frame. Frames come here a
// thousand times faster than a kit sends them: without that, a fitter held up for a time slice
// would let seconds of the kit's frames go by unfitted, and waiting for a call of each fitter
// made the test as long as the scheduler pleased. A fit that read a burst half revised, or a
// new run's marks half set, fits a line to indices that no state of the ring had: relocks,
// burst members stamped with their arrivals microseconds apart, stamps a period off.
TEST(SampleClockRacingFits, EveryFitReadsOneStateOfTheArrivals) {
    const AccuracyCase cases[] = {
        {"stalls of 40 ms every 0.3 s",
         Kit{{{k60, 30.0, 0}}, -150.0, 0.0, 400 * kUs, 3 * kMs, 0.0, 300 * kMs, 40 * kMs, 3}},
        {"stalls of 80 ms every 0.5 s, 100 ppm fast",
         Kit{{{k60, 30.0, 0}}, 100.0, 0.0, 400 * kUs, 3 * kMs, 0.0, 500 * kMs, 80 * kMs, 5}},
        {"held with the next",
         Kit{{{k60, 30.0, 0}}, 0.0, 0.0, 2 * kMs, 4 * kMs, 0.0, 0, 0, 9, 0.05}},
    };
    constexpr int kFitters = 3;
    for (const AccuracyCase& c : cases) {
        const std::vector<Frame> frames = simulate(c.kit);
        BrixSampleClock before;
        brix_GetSampleClock(&before);
        std::atomic<bool> done{false};
        auto fitter = [&] {
            while (!done.load(std::memory_order_relaxed)) sampleClockUpdate();
        };
        std::thread fitters[kFitters] = {std::thread(fitter), std::thread(fitter),
                                         std::thread(fitter)};
        Stamped run;
        for (size_t k = 0; k < frames.size(); ++k) {
            const Frame& f = frames[k];
            // Locked within the first second (the lock needs 0.35 s of frames); from then on.
            run.locked.push_back(f.truth - frames.front().truth > 1000 * kMs);
            stampFrame(run, f);
            if (k % 2 == 0) continue;
            while (sampleClockUpdate() == 0) {
            }
        }
        done.store(true);
        for (std::thread& t : fitters) t.join();
        brix_GetSampleClock(&run.record);
        run.record.relocks -= before.relocks;
        expectStampsSound(frames, run, c.name);
        EXPECT_EQ(run.record.locked, 1) << c.name;
        EXPECT_LE(run.record.relocks, 1u) << c.name;  // the first lock of a case after the first
        EXPECT_NEAR(run.record.skewPpm, c.kit.skewPpm, 40.0) << c.name;
        // Once locked, every frame's final stamp is on the kit's clock: a burst's members a
        // period apart, none at its arrival a few microseconds after the one before.
        const std::vector<double> errors = lockedErrors(frames, run, c.kit.floorNanos);
        ASSERT_GT(errors.size(), frames.size() * 9 / 10) << c.name;
        EXPECT_LE(percentile(errors, 0.95), 0.3 * kMs) << c.name;
        EXPECT_GE(percentile(errors, 0.05), -0.3 * kMs) << c.name;
        EXPECT_LE(percentile(errors, 1.0), 2.0 * k60) << c.name;
    }
}

// ---- A fit held up ----

// A fit held up between its copy of the arrivals and its publication (a render thread
// preempted inside it) while the kit's frames go on, each followed by a query that finds the
// fit at work.
struct HeldUpFit {
    const std::vector<Frame>* frames;
    Stamped* run;
    size_t next;    // the next frame to hand in
    size_t at;      // the fit that comes after this many frames is held up ...
    size_t during;  // ... while this many more come
    bool held;
    int32_t currentDuring;  // queries meanwhile that said the line was fitted to every arrival
};

void handInDuringTheFit(void* context) {
    HeldUpFit& h = *static_cast<HeldUpFit*>(context);
    if (h.held || h.next < h.at) return;
    h.held = true;
    for (const size_t end = h.next + h.during; h.next < end; ++h.next) {
        h.run->locked.push_back(false);
        stampFrame(*h.run, (*h.frames)[h.next]);
        h.currentDuring += sampleClockUpdate();
    }
}

// The fit that locks the clock, held up for 25 s of frames: its line, fitted to the first
// 0.4 s, would reach the stamper 25 s late, and the next fit would number the frames since by
// it, at 150 ppm 3.75 ms off (a frame early or late). It is left unpublished, and the next
// query locks on the newest arrivals.
TEST(SampleClockHeldUpFit, ALineFromOlderArrivalsIsNotPublished) {
    Kit kit{{{k60, 40.0, 0}}, -150.0};
    const std::vector<Frame> frames = simulate(kit);
    BrixSampleClock before;
    brix_GetSampleClock(&before);
    Stamped run;
    HeldUpFit h{&frames, &run, 0, 0, 1500, false, 0};
    // The first fit whose arrivals span the lock's.
    while (frames[h.at].arrival - frames[0].arrival < sampleClockDefaultSettings().lockSpanNanos)
        ++h.at;
    ++h.at;
    sampleClockSetFitHook(&handInDuringTheFit, &h);
    while (h.next < frames.size()) {
        run.locked.push_back(false);
        stampFrame(run, frames[h.next++]);
        sampleClockUpdate();
    }
    sampleClockSetFitHook(nullptr, nullptr);
    ASSERT_TRUE(h.held);
    EXPECT_EQ(h.currentDuring, 0);
    brix_GetSampleClock(&run.record);
    expectStampsSound(frames, run, "held up");
    EXPECT_EQ(run.record.locked, 1);
    EXPECT_LE(run.record.relocks - before.relocks, 1u);  // the first lock, if not the first
    EXPECT_NEAR(run.record.skewPpm, kit.skewPpm, 40.0);
    // Locked within a second of the hold's end, on the kit's clock from then on.
    const size_t settled = h.at + h.during + 60;
    for (size_t i = settled; i < frames.size(); ++i) run.locked[i] = true;
    const std::vector<double> errors = lockedErrors(frames, run, kit.floorNanos);
    EXPECT_LE(percentile(errors, 0.95), 0.3 * kMs);
    EXPECT_GE(percentile(errors, 0.05), -0.3 * kMs);
}

// ---- Dropping and taking up the estimate ----

struct LockCase {
    const char* name;
    std::vector<Stretch> stretches;  // the event is the start of the second
    bool sourceChange;               // the monotonic source changes at the event
    bool droppedAtOnce;              // the event's first frame is stamped with its arrival
};

TEST(SampleClock, DropsAtEachEventAndLocksWithinHalfASecond) {
    const LockCase cases[] = {
        {"a pause of 2 s, resuming at another phase",
         {{k60, 3.0, 0}, {k60, 3.0, 2007 * kMs}},
         false,
         true},
        {"a pause of 0.3 s", {{k60, 3.0, 0}, {k60, 3.0, 300 * kMs}}, false, true},
        {"60 Hz to 30 Hz", {{k60, 3.0, 0}, {k30, 3.0, 5 * kMs}}, false, false},
        // Twice the frames the line allows: the second comes well before its time.
        {"30 Hz to 60 Hz", {{k30, 3.0, 0}, {k60, 3.0, 3 * kMs}}, false, false},
        {"60 Hz to 20 Hz", {{k60, 3.0, 0}, {k20, 3.0, 0}}, false, false},
        {"a kit that restarts its clock 8 ms early",
         {{k60, 3.0, 0}, {k60, 3.0, -8 * kMs}},
         false,
         true},
        {"another monotonic source", {{k60, 3.0, 0}, {k60, 3.0, 0}}, true, true},
        {"the monotonic clock steps back by a second",
         {{k60, 3.0, 0}, {k60, 3.0, -1000 * kMs}},
         false,
         true},
    };
    for (const LockCase& c : cases) {
        Kit kit{c.stretches, 120.0};
        kit.jitterNanos = 2 * kMs;
        const std::vector<Frame> frames = simulate(kit);
        const size_t event = stretchStarts[1];
        const Stamped run = stampAll(frames, c.sourceChange ? event : SIZE_MAX);
        expectStampsSound(frames, run, c.name);
        ASSERT_TRUE(run.locked[event]) << c.name;
        // A clock that stepped back leaves the stamps rising by 1 ns until it passes them.
        const int64_t passed = run.stamps[event - 1];
        // Dropped at the event's first frame, or within the few frames that show a change of
        // period; then stamps are arrivals until the lock, within half a second of the event.
        size_t dropped = event;
        while (dropped < frames.size() && run.locked[dropped]) ++dropped;
        if (c.droppedAtOnce) {
            EXPECT_EQ(dropped, event + 1) << c.name;
        }
        ASSERT_LT(dropped, event + 10) << c.name;
        // A drop the fitter sees takes effect at the next frame; one seen by the stamper at
        // the frame that shows it.
        size_t relocked = c.droppedAtOnce ? dropped - 1 : dropped;
        for (; relocked < frames.size() && (relocked < dropped || !run.locked[relocked]);
             ++relocked) {
            if (frames[relocked].arrival > passed) {
                EXPECT_EQ(run.stamps[relocked], frames[relocked].arrival)
                    << c.name << " " << relocked;
            }
        }
        ASSERT_LT(relocked, frames.size()) << c.name;
        EXPECT_LE(frames[relocked].arrival - frames[event].arrival, 500 * kMs) << c.name;
        EXPECT_EQ(run.relocks.back() - run.relocks[event - 1], 1u) << c.name;
        EXPECT_EQ(run.record.locked, 1) << c.name;
        // Then the stamps follow the new stretch's clock, of the new nominal period.
        std::vector<double> errors;
        for (size_t i = relocked; i < frames.size(); ++i) {
            if (frames[i].arrival <= passed) continue;
            errors.push_back(static_cast<double>(run.stamps[i] - frames[i].truth - kit.floorNanos));
        }
        EXPECT_LE(percentile(errors, 0.95), 0.3 * kMs) << c.name;
        const double nominal = c.stretches[1].nominalNanos;
        EXPECT_NEAR(run.record.periodNanos, nominal, nominal * 400e-6) << c.name;
    }
}

// ---- A step of the kit's clock ----

struct StepCase {
    const char* name;
    double skewPpm;
    int64_t stepNanos;    // the kit's clock moves this much later, with no pause in its frames
    double skewBoundPpm;  // the reported skew stays this near the truth once locked
};

// Every frame after the step arrives later above the line by the step: the offset moves within
// half a second, without a relock, and the slope keeps the kit's skew (a step taken for skew
// would pull it to its bound for tens of seconds). The step comes once the slope has settled:
// over the first seconds after a lock, with 3 ms of spread, the slope's own scatter is larger
// than these bounds (docs/pose-at-time.md).
TEST(SampleClock, FindsAStepOfTheKitsClockWithinHalfASecond) {
    const StepCase cases[] = {
        {"6 ms later, no skew", 0.0, 6 * kMs, 20.0},
        {"6 ms later, 150 ppm fast", 150.0, 6 * kMs, 40.0},
        {"3 ms later, 100 ppm slow", -100.0, 3 * kMs, 40.0},
        {"10 ms later, no skew", 0.0, 10 * kMs, 20.0},
        {"two steps of 4 ms, 2 s apart", 0.0, 4 * kMs, 20.0},
    };
    for (const StepCase& c : cases) {
        const bool twice = std::strncmp(c.name, "two", 3) == 0;
        std::vector<Stretch> stretches = {{k60, 12.0, 0}, {k60, 2.0, c.stepNanos}};
        if (twice) stretches.push_back({k60, 2.0, c.stepNanos});
        stretches.push_back({k60, 20.0, 0});  // the same clock on: no event
        Kit kit{stretches, c.skewPpm};
        const std::vector<Frame> frames = simulate(kit);
        const size_t step = stretchStarts[1];
        const size_t lastStep = stretchStarts[twice ? 2 : 1];
        const Stamped run = stampAll(frames);
        expectStampsSound(frames, run, c.name);
        ASSERT_TRUE(run.locked[step]) << c.name;
        EXPECT_EQ(run.relocks.back(), run.relocks[step - 1]) << c.name;
        std::vector<double> after;
        for (size_t i = step; i < frames.size(); ++i) {
            const size_t since = i >= lastStep ? lastStep : step;
            if (frames[i].truth - frames[since].truth < 500 * kMs) continue;
            after.push_back(static_cast<double>(run.stamps[i] - frames[i].truth - kit.floorNanos));
        }
        EXPECT_LE(percentile(after, 0.95), 0.3 * kMs) << c.name;
        EXPECT_GE(percentile(after, 0.05), -0.3 * kMs) << c.name;
        double worst = 0.0;
        for (size_t i = 0; i < frames.size(); ++i) {
            if (frames[i].truth - frames.front().truth < 10000 * kMs) continue;
            ASSERT_FALSE(std::isnan(run.skewPpm[i])) << c.name << " frame " << i;
            worst = std::fmax(worst, std::fabs(run.skewPpm[i] - c.skewPpm));
        }
        EXPECT_LE(worst, c.skewBoundPpm) << c.name;
    }
}

// ---- The seam of the tools and the record ----

class SampleClockThroughTheIntake : public ::testing::Test {
  protected:
    void SetUp() override {
        brixtest::fakeMonotonicInstall(7000 * kMs);
        brixtest::connectWithoutPrediction();
    }
    void TearDown() override {
        sampleClockSetStampSource(nullptr, nullptr);
        brixtest::fakeMonotonicUninstall();
    }
};

// The stamp a test gives the next frame through the seam.
int64_t givenStamp(void* context, int64_t) {
    return *static_cast<int64_t*>(context);
}

TEST_F(SampleClockThroughTheIntake, TheSeamGivesEachFrameItsStamp) {
    int64_t given = 0;
    sampleClockSetStampSource(&givenStamp, &given);
    const brixtest::ReportPair pair = brixtest::acceptedPlainPair();
    struct Step {
        int64_t given;
        int64_t expected;  // the head's newest sample time
    };
    const Step steps[] = {
        {6990 * kMs, 6990 * kMs},
        {7010 * kMs, 7010 * kMs},      // later than the arrival: the tool knows better
        {7005 * kMs, 7010 * kMs + 1},  // stamps rise strictly whatever the seam says
        {7030 * kMs, 7030 * kMs},
    };
    for (const Step& step : steps) {
        given = step.given;
        brixtest::sendPlain(pair);
        brixtest::fakeMonotonicAdvance(16 * kMs);
        for (DeviceType d = 0; d < POSE_HISTORY_DEVICES; ++d) {
            EXPECT_EQ(poseNewestSampleTimeNanos(d), step.expected) << step.given << " device " << d;
        }
    }
    // The estimate saw none of these frames; without the seam a frame is stamped with its
    // arrival until a run of frames locks the clock.
    BrixSampleClock record;
    GetSampleClock(&record);
    EXPECT_EQ(record.locked, 0);
    sampleClockSetStampSource(nullptr, nullptr);
    brixtest::fakeMonotonicAdvance(100 * kMs);
    brixtest::sendPlain(pair);
    EXPECT_EQ(poseNewestSampleTimeNanos(DEVICE_TYPE_HMD), 7164 * kMs);
}

TEST_F(SampleClockThroughTheIntake, TheRecordBeforeAnyFrame) {
    BrixSampleClock record;
    std::memset(&record, 0xab, sizeof record);
    GetSampleClock(&record);
    const BrixSampleClock zero{};
    EXPECT_EQ(std::memcmp(&record, &zero, sizeof record), 0);
    GetSampleClock(nullptr);  // ignored
}

// A pair with the head tracked at a given x (report units).
brixtest::ReportPair headAt(int32_t x) {
    brixtest::ReportPair pair = brixtest::acceptedPlainPair();
    const int headQ[4] = {A6_HMD_Q0, A6_HMD_Q1, A6_HMD_Q2, A6_HMD_Q3};
    brixtest::putOrientation(pair.a6, headQ, 9000, 1000, -2000, 3000);
    brixtest::putPair(pair.a6, A6_HMD_POS_X, x);
    brixtest::putByte(pair.a6, A6_HMD_STATUS, 3);
    return pair;
}

// Hands in the frames of a simulated kit through the intake, each when it arrives on the
// driven monotonic clock, with a query after each; returns the arrivals.
std::vector<int64_t> sendFrames(const std::vector<Frame>& frames, int32_t firstX) {
    std::vector<int64_t> arrivals;
    int32_t x = firstX;
    for (const Frame& f : frames) {
        brixtest::fakeMonotonicAdvance(f.arrival - brixMonotonicNanos());
        brixtest::sendPlain(headAt(x++));
        arrivals.push_back(f.arrival);
        // A render loop's query after the frame, which fits the clock.
        BrixTimedPose out;
        GetPoseAtTime(DEVICE_TYPE_HMD, f.arrival + 20 * kMs, &out);
    }
    return arrivals;
}

// Every kept head sample is answered exactly at its stamp, and the stamps rise and lie at or
// before their frames' arrivals.
void expectHistoryAnsweredAtItsStamps(const std::vector<int64_t>& arrivals) {
    const uint32_t total = poseHistoryCount(DEVICE_TYPE_HMD);
    ASSERT_EQ(total, arrivals.size());
    int64_t previous = INT64_MIN;
    for (uint32_t ordinal = total - 100; ordinal < total; ++ordinal) {
        PoseSample sample;
        ASSERT_EQ(poseHistoryRead(DEVICE_TYPE_HMD, ordinal, &sample), 1);
        EXPECT_LE(sample.timeNanos, arrivals[ordinal]) << ordinal;
        EXPECT_GT(sample.timeNanos, previous) << ordinal;
        previous = sample.timeNanos;
        BrixTimedPose out;
        EXPECT_EQ(GetPoseAtTime(DEVICE_TYPE_HMD, sample.timeNanos, &out), BRIX_POSE_VALID);
        EXPECT_EQ(out.sampleTimeNanos, sample.timeNanos);
        EXPECT_TRUE(brixtest::samePose(out.pose, sample.pose)) << ordinal;
    }
}

TEST_F(SampleClockThroughTheIntake, HeldBackFramesAreSpreadAndAnsweredAtTheirStamps) {
    Kit kit{{{k60, 8.0, 0}}, 100.0};
    kit.stallEveryNanos = 400 * kMs;
    kit.stallNanos = 50 * kMs;
    nextStartNanos = brixMonotonicNanos() + kMs;
    const std::vector<Frame> frames = simulate(kit);
    // Locked after the first second; the count of held frames from then on.
    const size_t settled = 60;
    const std::vector<Frame> early(frames.begin(), frames.begin() + settled);
    const std::vector<Frame> late(frames.begin() + settled, frames.end());
    std::vector<int64_t> arrivals = sendFrames(early, 100);
    BrixSampleClock atSettled;
    GetSampleClock(&atSettled);
    ASSERT_EQ(atSettled.locked, 1);
    const std::vector<int64_t> more = sendFrames(late, 100 + static_cast<int32_t>(settled));
    arrivals.insert(arrivals.end(), more.begin(), more.end());
    BrixSampleClock record;
    GetSampleClock(&record);
    EXPECT_EQ(record.locked, 1);
    EXPECT_EQ(record.relocks, 0u);
    // Every frame that came within a quarter period of another was held back, the frame of the
    // stall's end that came right after them as well: it is handed in with them.
    uint32_t held = 0;
    const int64_t together = static_cast<int64_t>(k60 / 4);
    for (size_t i = settled; i < frames.size(); ++i) {
        const bool withPrevious = frames[i].arrival - frames[i - 1].arrival < together;
        const bool withNext =
            i + 1 < frames.size() && frames[i + 1].arrival - frames[i].arrival < together;
        if (withPrevious || withNext) ++held;
    }
    EXPECT_EQ(record.heldBackFrames - atSettled.heldBackFrames, held);
    EXPECT_NEAR(record.skewPpm, 100.0, 60.0);
    // The delay above the envelope: the spread of 3 ms, and the stalls' frames (one in eight
    // arrives 15 to 50 ms late) in the tail.
    EXPECT_GT(record.delayMedianNanos, 500 * kUs);
    EXPECT_LT(record.delayMedianNanos, 2500 * kUs);
    EXPECT_GT(record.delayP95Nanos, 10 * kMs);
    expectHistoryAnsweredAtItsStamps(arrivals);
    // The held frames of the last full stall are a period apart, not microseconds.
    for (size_t i = frames.size() - 40; i + 1 < frames.size(); ++i) {
        if (frames[i + 1].arrival - frames[i].arrival > 100 * kUs) continue;
        const int64_t a = poseHistoryTimeOf(DEVICE_TYPE_HMD, static_cast<uint32_t>(i));
        const int64_t b = poseHistoryTimeOf(DEVICE_TYPE_HMD, static_cast<uint32_t>(i + 1));
        EXPECT_NEAR(static_cast<double>(b - a), k60, 1.0 * kMs) << i;
    }
}

// A burst that lacks a frame: the stall's frames come together when it ends, one of them lost,
// or the newest measured by then still on its way. The head moves along x by a unit each frame
// of the kit, so its motion shows which slot is empty; each member is stamped at its own frame,
// already while the burst is the newest (before the late frame comes, in the last cases).
TEST_F(SampleClockThroughTheIntake, ABurstsMembersGoToTheSlotsTheirMotionFits) {
    struct Case {
        const char* name;
        int32_t lost;     // the held frame never sent (its place among them), -1: none
        bool newestLate;  // the newest frame measured by the stall's end comes 3 ms after it
    };
    const Case cases[] = {
        {"the first held frame lost", 0, false},
        {"a frame inside lost", 2, false},
        {"the newest on its way", -1, true},
        {"one lost inside, the newest on its way", 1, true},
    };
    const int64_t floor = 400 * kUs;
    int64_t start = brixMonotonicNanos() + 1000 * kMs;
    for (const Case& c : cases) {
        // 3 s steady, then the reader stalls 70 ms: frames 180 to 183 are held, 184 is measured
        // just before the stall ends, and the frames after come on time.
        std::vector<Frame> frames;
        std::vector<int32_t> kitIndex;
        const int64_t stallEnd = start + std::llround(184 * k60) + 200 * kUs;
        for (int32_t k = 0; k < 200; ++k) {
            const int64_t truth = start + std::llround(k * k60);
            int64_t arrival = truth + floor + (k * 7919 % 1000) * kUs;
            if (k >= 180 && k < 184) {
                if (k - 180 == c.lost) continue;
                arrival = stallEnd + (k - 180) * 20 * kUs;
            } else if (k == 184) {
                arrival = c.newestLate ? stallEnd + 3 * kMs : stallEnd + 100 * kUs;
            }
            frames.push_back(Frame{truth, arrival});
            kitIndex.push_back(k);
        }
        const uint32_t first = poseHistoryCount(DEVICE_TYPE_HMD);
        for (size_t i = 0; i < frames.size(); ++i) {
            brixtest::fakeMonotonicAdvance(frames[i].arrival - brixMonotonicNanos());
            brixtest::sendPlain(headAt(100 + kitIndex[i]));
            BrixTimedPose out;
            GetPoseAtTime(DEVICE_TYPE_HMD, frames[i].arrival + 20 * kMs, &out);
            // Every held frame's stamp as it stands once the last of them came (the burst's size
            // is known only then), and after each of the next two frames.
            if (kitIndex[i] < 183 || kitIndex[i] > 185) continue;
            for (size_t j = 0; j <= i; ++j) {
                if (kitIndex[j] < 180 || kitIndex[j] > 184) continue;
                const int64_t stamp =
                    poseHistoryTimeOf(DEVICE_TYPE_HMD, first + static_cast<uint32_t>(j));
                ASSERT_NEAR(static_cast<double>(stamp - frames[j].truth - floor), 0.0, 1.5 * kMs)
                    << c.name << ": kit frame " << kitIndex[j] << " as frame " << kitIndex[i]
                    << " came";
            }
        }
        BrixSampleClock record;
        GetSampleClock(&record);
        EXPECT_EQ(record.locked, 1) << c.name;
        start = frames.back().arrival + 1000 * kMs;  // the next case after a pause
    }
}

// The wall clock that a derived-mode frame reads stands in for a point inside the frame: there
// another caller hands in a pair, which waits in the queue while the frame takes 5 ms more.
brixtest::ReportPair gQueuedPair;
bool gHandInOnce = false;

void clockThatHandsInAPair(struct timeval* now) {
    now->tv_sec = 2000;
    now->tv_usec = 0;
    if (!gHandInOnce) return;
    gHandInOnce = false;
    brixtest::fakeMonotonicAdvance(1 * kMs);
    brixtest::sendPlain(gQueuedPair);
    brixtest::fakeMonotonicAdvance(5 * kMs);
}

TEST_F(SampleClockThroughTheIntake, AQueuedPairArrivesWhenItIsHandedIn) {
    gQueuedPair = headAt(300);
    gHandInOnce = true;
    brixClockSetSource(&clockThatHandsInAPair);
    brixtest::ReportPair outer = headAt(200);
    brixtest::makeDerived(outer);
    brixtest::sendPlain(outer);
    brixClockSetSource(nullptr);
    ASSERT_EQ(poseHistoryCount(DEVICE_TYPE_HMD), 2u);
    EXPECT_EQ(poseHistoryTimeOf(DEVICE_TYPE_HMD, 0), 7000 * kMs);
    EXPECT_EQ(poseHistoryTimeOf(DEVICE_TYPE_HMD, 1), 7001 * kMs);  // not 7006, when decoded
}

// Readers at any time see each sample whole, with its first stamp or its revised one, while
// bursts keep revising the stamps of their first frames.
TEST_F(SampleClockThroughTheIntake, ReadersSeeRevisedSamplesWhole) {
    Kit kit{{{k60, 6.0, 0}}, -150.0};
    kit.stallEveryNanos = 300 * kMs;
    kit.stallNanos = 40 * kMs;
    std::atomic<uint32_t> sent{0};
    std::atomic<bool> done{false};
    std::atomic<uint64_t> checks{0};
    std::atomic<uint64_t> checksOf[2] = {{0}, {0}};
    std::atomic<uint64_t> faults{0};
    // The head's x of frame k is k + 1000 report units: decoded, a fixed multiple.
    brixtest::sendPlain(headAt(1000));
    brixtest::fakeMonotonicAdvance(20 * kMs);
    PoseSample first;
    ASSERT_EQ(poseHistoryRead(DEVICE_TYPE_HMD, 0, &first), 1);
    const double unit = first.pose.pos.x / 1000.0;
    nextStartNanos = brixMonotonicNanos() + kMs;
    const std::vector<Frame> frames = simulate(kit);
    std::vector<std::atomic<int64_t>> arrivalOf(frames.size());
    auto reader = [&](uint32_t seed) {
        std::atomic<uint64_t>& mine = checksOf[seed - 1];
        std::mt19937 random(seed);
        while (!done.load()) {
            const uint32_t n = sent.load(std::memory_order_acquire);
            if (n < 3) continue;
            const uint32_t ordinal = n - 1 - random() % 3;  // the newest, where revisions are
            PoseSample s;
            if (poseHistoryRead(DEVICE_TYPE_HMD, ordinal + 1, &s) != 1) continue;
            const int64_t arrival = arrivalOf[ordinal].load();
            const bool whole = std::fabs(s.pose.pos.x / unit - (1001.0 + ordinal)) < 1e-3 &&
                               s.timeNanos <= arrival && s.timeNanos > arrival - 100 * kMs;
            if (!whole) faults.fetch_add(1);
            BrixTimedPose out;
            const int32_t flags = GetPoseAtTime(DEVICE_TYPE_HMD, s.timeNanos, &out);
            // A time that samples cover is always answered: an answer of nothing is a fault.
            if (!(flags & BRIX_POSE_VALID) || !std::isfinite(out.pose.pos.x)) faults.fetch_add(1);
            checks.fetch_add(1);
            mine.fetch_add(1);
        }
    };
    std::thread readers[] = {std::thread(reader, 1u), std::thread(reader, 2u)};
    for (size_t k = 0; k < frames.size(); ++k) {
        arrivalOf[k].store(frames[k].arrival);
        brixtest::fakeMonotonicAdvance(frames[k].arrival - brixMonotonicNanos());
        brixtest::sendPlain(headAt(1001 + static_cast<int32_t>(k)));
        sent.store(static_cast<uint32_t>(k + 1), std::memory_order_release);
        BrixSampleClock record;
        GetSampleClock(&record);  // a fit after every frame, racing the readers' queries
        // Each reader has a go at every frame, however the machine schedules them, so that the
        // revisions meet queries (a wait for completion: its bound only keeps a reader that
        // never comes from hanging the test).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (std::atomic<uint64_t>& ofReader : checksOf) {
            const uint64_t want = ofReader.load() + 1;
            while (k >= 2 && ofReader.load() < want &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
        }
    }
    done.store(true);
    for (std::thread& t : readers) t.join();
    BrixSampleClock record;
    GetSampleClock(&record);
    EXPECT_GT(record.heldBackFrames, 20u) << "relocks " << record.relocks;
    EXPECT_GT(checks.load(), 0u);
    EXPECT_EQ(faults.load(), 0u);
}

}  // namespace
