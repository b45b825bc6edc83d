/*
 * Computes a simulated kit's whole state at a given time from closed formulas, and numbers and
 * times the records sampled from it. Sines of the running time move the devices, while the time
 * folded into the cycle picks buttons, touches and the tracking loss, so the motion does not jump
 * when a cycle ends. Nothing is kept between calls, so records can be asked for in any order.
 * Settings must pass kitSimScenarioValid first, since the timing functions divide by the rate and
 * narrow the count unchecked.
 */
#include "sim/scenario.h"

#include <cmath>

#include "decode/controller_states.h"
#include "decode/controls.h"
#include "sim/generator.h"
#include "sim/sim_math.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kCycleSeconds = 6.0;

constexpr uint8_t kTouchpadPressBit = 1;
constexpr uint8_t kTouchpadTouchBit = 1;

using kitsim::within;

BrixVector3 vec(double x, double y, double z) {
    return BrixVector3{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

// A rotation by `angle` about one unit axis.
BrixQuatXYZW about(double ax, double ay, double az, double angle) {
    return kitsim::toFloats(kitsim::about(ax, ay, az, angle));
}

void head(double t, KitSimPose* p) {
    const double w = kTwoPi * 0.2;
    p->pos =
        vec(0.02 * std::sin(w * t), 1.65 + 0.01 * std::sin(2.5 * w * t), -0.02 * std::cos(w * t));
    // The time derivative of each position term, so that the reported velocity matches the motion;
    // an amplitude or frequency changed above must change here too.
    p->velocity = vec(0.02 * w * std::cos(w * t), 0.01 * 2.5 * w * std::cos(2.5 * w * t),
                      0.02 * w * std::sin(w * t));
    const double yawRate = kTwoPi * 0.25;
    p->rot = about(0, 1, 0, 0.35 * std::sin(yawRate * t));
    p->angularVelocity = vec(0, 0.35 * yawRate * std::cos(yawRate * t), 0);
    p->status = 3;
}

void leftController(double t, double c, KitSimController* k) {
    const double w = kTwoPi * 0.5;
    KitSimPose* p = &k->pose;
    p->pos = vec(-0.25 + 0.15 * std::cos(w * t), 1.1 + 0.05 * std::sin(2 * w * t),
                 -0.35 + 0.15 * std::sin(w * t));
    p->velocity = vec(-0.15 * w * std::sin(w * t), 0.05 * 2 * w * std::cos(2 * w * t),
                      0.15 * w * std::cos(w * t));
    p->rot = about(1, 0, 0, 0.4 * std::sin(w * t));
    p->angularVelocity = vec(0.4 * w * std::cos(w * t), 0, 0);
    p->status = 3;

    // The windows below assign rather than combine bits, so one controller's button windows must
    // stay disjoint; the press window lies inside the touch window.
    k->buttons = 0;
    k->touches = 0;
    k->touchpad = BrixVector2{0.0f, 0.0f};
    if (within(c, 0.8, 1.8)) k->buttons = kGripBit;
    if (within(c, 2.7, 2.95)) k->buttons = kHomeValue;
    if (within(c, 4.0, 5.0)) {
        k->touches = kTouchpadTouchBit;
        k->touchpad = BrixVector2{-0.5f, 0.25f};
        if (within(c, 4.4, 4.7)) k->buttons = kTouchpadPressBit;
    }
    k->battery = 90;
}

void rightController(double t, double c, KitSimController* k) {
    const double w = kTwoPi * 0.4;
    KitSimPose* p = &k->pose;
    p->pos = vec(0.25 + 0.12 * std::sin(w * t), 1.05 + 0.08 * std::sin(2 * w * t),
                 -0.4 + 0.05 * std::cos(w * t));
    p->velocity = vec(0.12 * w * std::cos(w * t), 0.08 * 2 * w * std::cos(2 * w * t),
                      -0.05 * w * std::sin(w * t));
    p->rot = about(0, 0, 1, 0.5 * std::sin(0.7 * w * t));
    p->angularVelocity = vec(0, 0, 0.5 * 0.7 * w * std::cos(0.7 * w * t));
    p->status = within(c, 5.0, 5.4) ? 0 : 3;

    k->buttons = 0;
    k->touches = 0;
    k->touchpad = BrixVector2{0.0f, 0.0f};
    if (within(c, 2.0, 2.6)) k->buttons = kGripBit;
    if (within(c, 1.0, 2.0)) {
        k->touches = kTouchpadTouchBit;
        k->touchpad = BrixVector2{0.0f, 0.6f};
        if (within(c, 1.3, 1.6)) k->buttons = kTouchpadPressBit;
    }
    k->battery = 40;
}

}  // namespace

extern "C" {

// A fixed generator (splitmix64), so each record's jitter depends on nothing but the settings
// and its index, on every platform alike.
uint64_t kitSimMix64(uint64_t x) {
    // The added constant keeps an input of zero from staying zero, as the shifts and
    // multiplications alone would leave it.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

KitSimScenario kitSimScenarioDefaults(void) {
    KitSimScenario s;
    s.seconds = 6.0;
    s.rateHz = 60.0;
    s.frameMode = 1;
    s.variant = 3;
    s.channelKey = 0;
    s.jitterMicros = 300;
    s.seed = 1;
    s.startMicros = INT64_C(1700000000000000);
    s.badMarkerEvery = 0;
    s.foreignKey = 0;
    return s;
}

int32_t kitSimScenarioValid(const KitSimScenario* s) {
    // The negated comparisons also refuse NaN, which is not greater than anything.
    if (!(s->seconds > 0.0) || !(s->rateHz > 0.0) || !std::isfinite(s->seconds) ||
        !std::isfinite(s->rateHz)) {
        return 0;
    }
    // Keeps the count well inside int32_t for the cast in kitSimScenarioRecordCount.
    if (s->seconds * s->rateHz > 100000000.0) return 0;
    const double periodMicros = 1e6 / s->rateHz;
    // Two neighbours can approach each other by twice the jitter: at 60 Hz the period is 16666.7
    // us, so 8333 passes and 8334 is refused.
    if (s->jitterMicros < 0 || 2.0 * s->jitterMicros >= periodMicros) return 0;
    return s->badMarkerEvery >= 0 ? 1 : 0;
}

int32_t kitSimScenarioRecordCount(const KitSimScenario* s) {
    // The small addend rescues a product that lands just under a whole number: 0.29 s at 100 Hz
    // computes as 28.999999999999996 and must count as 29.
    const double count = std::floor(s->seconds * s->rateHz + 1e-9);
    return count < 1.0 ? 1 : static_cast<int32_t>(count);
}

KitSimFrame kitSimScenarioFrame(const KitSimScenario* s, double t) {
    KitSimFrame f = kitSimDefaultFrame();
    const double c = std::fmod(t, kCycleSeconds);
    head(t, &f.hmd);
    leftController(t, c, &f.left);
    rightController(t, c, &f.right);
    f.baseStationY = 0.35f;
    f.baseBattery = 200;
    f.frameMode = s->frameMode;
    f.variant = s->variant;
    f.channelKey = s->channelKey;
    return f;
}

int64_t kitSimScenarioSampleMicros(const KitSimScenario* s, int32_t index) {
    // Rounded from the index rather than summed, so errors do not build up: at 60 Hz record 3
    // falls at 50000 us, where three rounded periods would give 50001.
    return s->startMicros + static_cast<int64_t>(std::llround(index * (1e6 / s->rateHz)));
}

int64_t kitSimJitterMicros(const KitSimScenario* s, int32_t index) {
    if (s->jitterMicros <= 0) return 0;
    // A jitter of 300 gives 601 values, 0 to 600, which the subtraction below shifts to -300 to
    // 300.
    const uint64_t span = 2 * static_cast<uint64_t>(s->jitterMicros) + 1;
    // Seed and index fill separate halves, so no two pairs share an input; the uint32_t cast keeps
    // a negative index out of the seed's half.
    const uint64_t draw = kitSimMix64((static_cast<uint64_t>(s->seed) << 32) ^
                                      static_cast<uint64_t>(static_cast<uint32_t>(index)));
    return static_cast<int64_t>(draw % span) - s->jitterMicros;
}

int64_t kitSimScenarioArrivalMicros(const KitSimScenario* s, int32_t index) {
    return kitSimScenarioSampleMicros(s, index) + kitSimJitterMicros(s, index);
}

int32_t kitSimScenarioRecord(const KitSimScenario* s, int32_t index, int64_t* timestampMicros,
                             uint8_t a5[REPORT_SIZE], uint8_t a6[REPORT_SIZE]) {
    const KitSimGenerator g = kitSimChoreography(s);
    return kitSimGeneratorRecord(&g, index, timestampMicros, a5, a6);
}

}  // extern "C"
