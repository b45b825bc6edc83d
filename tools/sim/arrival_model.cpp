#include "sim/arrival_model.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sim/scenario.h"

namespace {

const char* const kNames[KIT_SIM_ARRIVAL_COUNT] = {"steady", "stall", "skew", "rates",
                                                   "pause",  "loss",  "tail", "stall-loss"};

// Salts keep the draws of one index apart.
enum : uint64_t {
    kSaltDelay = 0xDE1A,
    kSaltLoss = 0x1055,
    kSaltLate = 0x1A7E,
    kSaltBurst = 0xB0B5,
    kSaltStallGap = 0x57A1,
    kSaltStallLength = 0x57A2
};

// A phase the kit resumes at after a pause: no whole number of periods from the old grid.
constexpr double kPausePhase = 0.37;

uint64_t draw(const MotionScenario& s, int64_t index, uint64_t salt) {
    return kitSimMix64(
        kitSimMix64((static_cast<uint64_t>(s.timing.seed) << 32) ^ static_cast<uint64_t>(index)) ^
        salt);
}

// Uniform in [0, 1).
double unit(uint64_t bits) {
    return static_cast<double>(bits >> 11) * (1.0 / 9007199254740992.0);
}

int64_t between(uint64_t bits, int64_t low, int64_t high) {
    return low + static_cast<int64_t>(bits % static_cast<uint64_t>(high - low + 1));
}

// The delay of kit frame k above its sample time, in microseconds.
double delayOf(const MotionScenario& s, int32_t kind, int64_t k) {
    const int32_t jitter = s.timing.jitterMicros;
    if (kind != KIT_SIM_ARRIVAL_TAIL) {
        return static_cast<double>(s.latencyMicros) +
               static_cast<double>(between(draw(s, k, kSaltDelay), -jitter, jitter));
    }
    const double floor = s.latencyMicros - jitter;
    const double exponential = -0.5 * jitter * std::log(1.0 - unit(draw(s, k, kSaltDelay)));
    const bool late = draw(s, k, kSaltLate) % KIT_SIM_TAIL_LATE_ONE_IN == 0;
    return floor + exponential + (late ? KIT_SIM_TAIL_LATE_MICROS : 0);
}

struct Frame {
    int64_t k;  // the kit's frame index
    double sample;
    double arrival;
};

// The kit's frames over the recording's length, microseconds from the start, lost ones left out.
std::vector<Frame> kitFrames(const MotionScenario& s, int32_t kind, double skewPpm) {
    // A clock that runs fast counts its period off in less of the host's time.
    const double period = 1e6 / s.timing.rateHz / (1.0 + skewPpm * 1e-6);
    const double length = s.timing.seconds * 1e6;
    const double pauseEvery = KIT_SIM_PAUSE_EVERY_SECONDS * 1e6;
    double nextPause = pauseEvery / 2;
    std::vector<Frame> frames;
    double t = 0;
    // Half a microsecond short of the length: the sum of the periods carries rounding.
    for (int64_t k = 0; t < length - 0.5; ++k) {
        const bool lost = (kind == KIT_SIM_ARRIVAL_LOSS || kind == KIT_SIM_ARRIVAL_STALL_LOSS) &&
                          draw(s, k, kSaltLoss) % 100 < static_cast<uint64_t>(KIT_SIM_LOSS_PERCENT);
        if (!lost) frames.push_back(Frame{k, t, t + delayOf(s, kind, k)});
        const bool slow = kind == KIT_SIM_ARRIVAL_RATES &&
                          static_cast<int64_t>(t / (KIT_SIM_RATE_SWITCH_SECONDS * 1e6)) % 2 == 1;
        t += slow ? 2 * period : period;
        if (kind == KIT_SIM_ARRIVAL_PAUSE && t >= nextPause) {
            t += KIT_SIM_PAUSE_SECONDS * 1e6 + kPausePhase * period;
            nextPause += pauseEvery;
        }
    }
    if (frames.empty()) frames.push_back(Frame{0, 0, delayOf(s, kind, 0)});
    return frames;
}

// The motion scenario's bursts: about one frame in burstOneIn is held back and arrives just
// before the next one.
void holdBack(const MotionScenario& s, std::vector<Frame>* frames) {
    if (s.burstOneIn <= 0) return;
    bool previousHeld = false;
    for (size_t i = 0; i + 1 < frames->size(); ++i) {
        Frame& f = (*frames)[i];
        const bool held =
            !previousHeld && draw(s, f.k, kSaltBurst) % static_cast<uint64_t>(s.burstOneIn) == 0;
        if (held) f.arrival = (*frames)[i + 1].arrival - MOTION_BURST_GAP_MICROS;
        previousHeld = held;
    }
}

// The reader's stalls: a frame due while the reader sleeps is handed in when it wakes. Each
// lasts from shortest to longest microseconds.
void stall(const MotionScenario& s, int64_t shortest, int64_t longest, std::vector<Frame>* frames) {
    const int64_t every = KIT_SIM_STALL_EVERY_MICROS;
    double start = static_cast<double>(between(draw(s, 0, kSaltStallGap), every / 4, every));
    size_t i = 0;
    for (int64_t n = 1; i < frames->size(); ++n) {
        const double end =
            start + static_cast<double>(between(draw(s, n, kSaltStallLength), shortest, longest));
        for (; i < frames->size() && (*frames)[i].arrival < end; ++i) {
            if ((*frames)[i].arrival >= start) (*frames)[i].arrival = end;
        }
        start +=
            static_cast<double>(between(draw(s, n, kSaltStallGap), every * 3 / 4, every * 5 / 4));
    }
}

}  // namespace

extern "C" {

const char* kitSimArrivalName(int32_t kind) {
    return kind >= 0 && kind < KIT_SIM_ARRIVAL_COUNT ? kNames[kind] : nullptr;
}

int32_t kitSimArrivalFind(const char* name) {
    for (int32_t k = 0; k < KIT_SIM_ARRIVAL_COUNT; ++k) {
        if (std::strcmp(kNames[k], name) == 0) return k;
    }
    return -1;
}

int32_t kitSimTimelineBuild(const MotionScenario* s, int32_t kind, double skewPpm,
                            KitSimTimeline* out) {
    std::memset(out, 0, sizeof *out);
    if (kind < 0 || kind >= KIT_SIM_ARRIVAL_COUNT || !(std::fabs(skewPpm) <= 1000.0)) return 0;
    std::vector<Frame> frames = kitFrames(*s, kind, skewPpm);
    holdBack(*s, &frames);
    if (kind == KIT_SIM_ARRIVAL_STALL) {
        stall(*s, KIT_SIM_STALL_MIN_MICROS, KIT_SIM_STALL_MAX_MICROS, &frames);
    } else if (kind == KIT_SIM_ARRIVAL_STALL_LOSS) {
        stall(*s, KIT_SIM_STALL_LOSS_MICROS, KIT_SIM_STALL_LOSS_MICROS, &frames);
    }
    const size_t n = frames.size();
    out->sampleMicros = static_cast<int64_t*>(std::malloc(n * sizeof(int64_t)));
    out->arrivalMicros = static_cast<int64_t*>(std::malloc(n * sizeof(int64_t)));
    if (out->sampleMicros == nullptr || out->arrivalMicros == nullptr) {
        kitSimTimelineFree(out);
        return 0;
    }
    out->kind = kind;
    out->skewPpm = skewPpm;
    out->count = static_cast<int32_t>(n);
    std::snprintf(out->name, sizeof out->name, "%s/%s", motionScenarioName(s->kind), kNames[kind]);
    int64_t previous = INT64_MIN;
    for (size_t i = 0; i < n; ++i) {
        out->sampleMicros[i] = s->timing.startMicros + std::llround(frames[i].sample);
        int64_t arrival = s->timing.startMicros + std::llround(frames[i].arrival);
        // In order, as a queue delivers: never before the frame ahead of it.
        if (i > 0 && arrival < previous + KIT_SIM_QUEUE_GAP_MICROS) {
            arrival = previous + KIT_SIM_QUEUE_GAP_MICROS;
        }
        out->arrivalMicros[i] = arrival;
        previous = arrival;
    }
    return 1;
}

void kitSimTimelineFree(KitSimTimeline* t) {
    std::free(t->sampleMicros);
    std::free(t->arrivalMicros);
    t->sampleMicros = nullptr;
    t->arrivalMicros = nullptr;
    t->count = 0;
}

}  // extern "C"

namespace {

const KitSimTimeline& timelineOf(const void* context) {
    return *static_cast<const KitSimTimeline*>(context);
}

int64_t timelineSample(const void* context, int32_t index) {
    return timelineOf(context).sampleMicros[index];
}

int64_t timelineArrival(const void* context, int32_t index) {
    return timelineOf(context).arrivalMicros[index];
}

int32_t timelineCount(const void* context) {
    return timelineOf(context).count;
}

}  // namespace

extern "C" KitSimGenerator kitSimTimedGenerator(const MotionScenario* s, const KitSimTimeline* t) {
    KitSimGenerator g = kitSimMotionGenerator(s);
    g.name = t->name;
    g.arrival = KitSimArrival{t, &timelineSample, &timelineArrival, &timelineCount};
    return g;
}
