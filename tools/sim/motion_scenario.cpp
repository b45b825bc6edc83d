#include "sim/motion_scenario.h"

#include <cmath>
#include <cstring>

#include "decode/controls.h"
#include "decode/pose_head.h"
#include "sim/sim_math.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
// Step of the central differences that give the reports' velocities: far below the rounding of
// the reports (0.001 m/s, one degree per second).
constexpr double kRateStep = 1e-4;

using kitsim::mul;
using kitsim::Q;
using kitsim::toFloats;
using kitsim::V3;
using kitsim::within;
using kitsim::operator+;
using kitsim::operator-;
using kitsim::operator*;

V3 unit(V3 a) {
    const double n = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return (1.0 / n) * a;
}

const Q kIdentity{0, 0, 0, 1};
const V3 kX{1, 0, 0};
const V3 kY{0, 1, 0};
const V3 kZ{0, 0, 1};

Q about(V3 axis, double angle) {
    return kitsim::about(axis.x, axis.y, axis.z, angle);
}

V3 rotate(Q q, V3 v) {
    const Q p = mul(mul(q, Q{v.x, v.y, v.z, 0}), Q{-q.x, -q.y, -q.z, q.w});
    return V3{p.x, p.y, p.z};
}

// ---- smooth building blocks: every one has zero first and second derivatives at its ends ----

double ease(double t, double from, double to) {
    double u = (t - from) / (to - from);
    u = u < 0 ? 0 : (u > 1 ? 1 : u);
    return u * u * u * (10 - 15 * u + 6 * u * u);
}

// A change by `delta` eased in over [from, to].
struct Key {
    double from;
    double to;
    double delta;
};

template <size_t N>
double keyed(double t, const Key (&keys)[N]) {
    double v = 0;
    for (const Key& k : keys) v += k.delta * ease(t, k.from, k.to);
    return v;
}

struct MoveKey {
    double from;
    double to;
    V3 delta;
};

template <size_t N>
V3 moved(double t, const MoveKey (&keys)[N]) {
    V3 v{0, 0, 0};
    for (const MoveKey& k : keys) v = v + ease(t, k.from, k.to) * k.delta;
    return v;
}

// 0 outside [from, to], 1 inside after a ramp at each end.
double window(double t, double from, double to, double ramp) {
    return ease(t, from, from + ramp) - ease(t, to - ramp, to);
}

// A bump of height 1 in the middle of [from, to].
double bump(double t, double from, double to) {
    double u = (t - from) / (to - from);
    if (u <= 0 || u >= 1) return 0;
    const double b = 4 * u * (1 - u);
    return b * b * b;
}

// ---- the body: where the user stands, which way they face, head and hands in its frame ----

struct Kin {
    V3 body;     // floor point, world
    double yaw;  // about +y; 0 faces -z, positive turns left
    V3 neck;     // the head's pivot, body frame
    Q head;      // the head's rotation, body frame
    V3 hand[2];  // body frame
    Q handRot[2];
    uint8_t buttons[2];
};

const V3 kEye{0, 0.10, -0.08};  // from the neck pivot to the published head point, head frame
const V3 kNeck{0, 1.55, 0};
const V3 kHandRest[2] = {{-0.2, 1.0, -0.3}, {0.2, 1.0, -0.3}};

Kin rest() {
    Kin k;
    k.body = V3{0, 0, 0};
    k.yaw = 0;
    k.neck = kNeck;
    k.head = kIdentity;
    for (int s = 0; s < 2; ++s) {
        k.hand[s] = kHandRest[s];
        k.handRot[s] = kIdentity;
        k.buttons[s] = 0;
    }
    return k;
}

// Walking: the head's bob (two steps a second) and sway, a slight nod with each step, the arms
// swinging forward and back, all scaled by the stride's weight (0 standing, 1 walking).
void stride(double t, double weight, Kin* k) {
    const double step = 2 * kPi * 2.0 * t;
    const double pace = 2 * kPi * 1.0 * t;
    k->neck = k->neck + V3{0.02 * weight * std::sin(pace), 0.025 * weight * std::cos(step), 0};
    k->head = mul(k->head, mul(about(kX, 2 * kDeg * weight * std::sin(step)),
                               about(kZ, 1.5 * kDeg * weight * std::sin(pace))));
    for (int s = 0; s < 2; ++s) {
        const double side = s == 0 ? 1.0 : -1.0;
        k->hand[s] = k->hand[s] + V3{0, 0.015 * weight * (1 - std::cos(step)),
                                     side * 0.15 * weight * std::sin(pace)};
        k->handRot[s] = mul(k->handRot[s], about(kX, -side * 25 * kDeg * weight * std::sin(pace)));
    }
}

// head-turns, 6 s: three turns about an axis tilted forward, then two and a short one about an
// axis tilted sideways; 68 degrees in 0.45 s peaks at 283 degrees/s.
void headTurns(double c, Kin* k) {
    static const Key turnA[] = {
        {0.30, 0.75, 68 * kDeg}, {1.20, 2.10, -136 * kDeg}, {2.60, 3.05, 68 * kDeg}};
    static const Key turnB[] = {{3.50, 3.95, -68 * kDeg},
                                {4.40, 4.85, 68 * kDeg},
                                {5.10, 5.50, 40 * kDeg},
                                {5.55, 5.95, -40 * kDeg}};
    static const Key pitch[] = {{0.2, 1.0, -8 * kDeg}, {2.5, 3.5, 8 * kDeg}};
    const V3 axisA = unit(V3{0, std::cos(20 * kDeg), std::sin(20 * kDeg)});
    const V3 axisB = unit(V3{std::sin(25 * kDeg), std::cos(25 * kDeg), 0});
    k->head = mul(k->head, mul(mul(about(axisA, keyed(c, turnA)), about(axisB, keyed(c, turnB))),
                               about(kX, keyed(c, pitch))));
    static const Key lift[] = {{1.0, 2.0, 0.05}, {4.0, 5.0, -0.05}};
    static const Key twist[] = {{0.5, 1.5, 30 * kDeg}, {3.0, 4.0, -30 * kDeg}};
    k->hand[0] = k->hand[0] + V3{0, keyed(c, lift), 0};
    k->handRot[1] = mul(k->handRot[1], about(kY, keyed(c, twist)));
}

// nods, 6 s: nods at 1.5 Hz (20 degrees), a shake at 2 Hz (22 degrees), a tilt at 1.25 Hz.
void nods(double c, Kin* k) {
    const double nod = 20 * kDeg * window(c, 0.5, 2.5, 0.3) * std::sin(2 * kPi * 1.5 * (c - 0.5));
    const double shake = 22 * kDeg * window(c, 3.0, 4.5, 0.3) * std::sin(2 * kPi * 2 * (c - 3.0));
    const double tilt = 15 * kDeg * window(c, 5.0, 5.9, 0.25) * std::sin(2 * kPi * 1.25 * (c - 5));
    k->head = mul(k->head, mul(mul(about(kY, shake), about(kX, nod)), about(kZ, tilt)));
}

// walk, 8 s: round a circle of 7.2 m at 0.9 m/s, turning left all the way, with a glance to
// the left and back on the way.
void walk(double c, Kin* k) {
    const double phi = 2 * kPi * c / 8.0;
    const double radius = 0.9 * 8.0 / (2 * kPi);
    k->body = V3{radius * std::cos(phi) - radius, 0, -radius * std::sin(phi)};
    k->yaw = phi;
    static const Key glance[] = {{3.8, 4.2, 50 * kDeg}, {4.8, 5.2, -50 * kDeg}};
    k->head = mul(k->head, about(kY, keyed(c, glance)));
    stride(c, 1.0, k);
}

// swings, 6 s: the right hand swings about a tilted axis through the shoulder (wind-up,
// forehand of 180 degrees in 0.4 s, back; then a backhand), the wrist rolling and pitching; the
// left hand chops down from overhead about the shoulder's x axis, the wrist turning.
void swings(double c, Kin* k) {
    static const Key arc[] = {{0.2, 0.7, -100 * kDeg}, {0.8, 1.2, 180 * kDeg},
                              {1.3, 1.9, -80 * kDeg},  {2.3, 2.8, 80 * kDeg},
                              {2.9, 3.3, -180 * kDeg}, {3.4, 4.0, 100 * kDeg}};
    static const Key roll[] = {{0.8, 1.2, 60 * kDeg},
                               {1.3, 1.9, -60 * kDeg},
                               {2.9, 3.3, -60 * kDeg},
                               {3.4, 4.0, 60 * kDeg}};
    static const Key pitch[] = {{0.8, 1.2, -30 * kDeg}, {1.3, 1.9, 30 * kDeg}};
    const V3 axis = unit(V3{0.25, 1, 0.15});
    const V3 arm{0.05, -0.30, -0.52};
    const Q swing = about(axis, keyed(c, arc));
    k->hand[1] = k->hand[1] + (rotate(swing, arm) - arm);
    k->handRot[1] =
        mul(mul(swing, k->handRot[1]), mul(about(kX, keyed(c, pitch)), about(kZ, keyed(c, roll))));

    static const Key chop[] = {
        {4.0, 4.5, 150 * kDeg}, {4.6, 5.0, -180 * kDeg}, {5.2, 5.9, 30 * kDeg}};
    static const Key wrist[] = {{4.6, 5.0, 40 * kDeg}, {5.2, 5.9, -40 * kDeg}};
    const V3 leftArm{0, -0.55, -0.25};
    const Q raise = about(kX, keyed(c, chop));
    k->hand[0] = k->hand[0] + (rotate(raise, leftArm) - leftArm);
    k->handRot[0] = mul(mul(raise, k->handRot[0]), about(kY, keyed(c, wrist)));

    // The head follows the right hand a little.
    k->head = mul(k->head, about(kY, 0.2 * keyed(c, arc)));
}

// throws, 5 s: right overhand throw (grip 0.5 s, wind-up behind the shoulder, throw of 0.28 s
// released at its fastest, 1.44 s, at about 7 m/s, spinning), left underhand toss released at
// 3.225 s.
constexpr double kRightRelease = 1.44;
constexpr double kLeftRelease = 3.225;

void throws(double c, Kin* k) {
    static const MoveKey right[] = {{0.2, 0.6, {0.05, 0.15, 0.05}},
                                    {0.7, 1.2, {0.05, 0.45, 0.40}},
                                    {1.3, 1.58, {-0.20, -0.45, -0.90}},
                                    {1.9, 2.8, {0.10, -0.15, 0.45}}};
    static const Key rightPitch[] = {
        {0.7, 1.2, 70 * kDeg}, {1.3, 1.58, -120 * kDeg}, {1.9, 2.8, 50 * kDeg}};
    static const Key rightRoll[] = {{1.3, 1.58, 90 * kDeg}, {1.9, 2.8, -90 * kDeg}};
    static const Key rightYaw[] = {{0.7, 1.2, -20 * kDeg}, {1.9, 2.8, 20 * kDeg}};
    k->hand[1] = k->hand[1] + moved(c, right) + V3{0, 0.18 * bump(c, 1.3, 1.58), 0};
    k->handRot[1] =
        mul(k->handRot[1], mul(mul(about(kY, keyed(c, rightYaw)), about(kX, keyed(c, rightPitch))),
                               about(kZ, keyed(c, rightRoll))));
    if (within(c, 0.5, kRightRelease)) k->buttons[1] = kGripBit;

    static const MoveKey left[] = {{2.6, 3.0, {-0.05, -0.10, 0.25}},
                                   {3.1, 3.35, {0.10, 0.55, -0.65}},
                                   {3.6, 4.4, {-0.05, -0.45, 0.40}}};
    static const Key leftPitch[] = {
        {2.6, 3.0, -40 * kDeg}, {3.1, 3.35, 110 * kDeg}, {3.6, 4.4, -70 * kDeg}};
    static const Key leftYaw[] = {{3.1, 3.35, -60 * kDeg}, {3.6, 4.4, 60 * kDeg}};
    k->hand[0] = k->hand[0] + moved(c, left);
    k->handRot[0] =
        mul(k->handRot[0], mul(about(kX, keyed(c, leftPitch)), about(kY, keyed(c, leftYaw))));
    if (within(c, 2.7, kLeftRelease)) k->buttons[0] = kGripBit;

    // The head looks up after the throw and towards the toss.
    static const Key look[] = {{1.0, 1.4, 10 * kDeg}, {2.0, 2.6, -10 * kDeg}};
    static const Key turn[] = {{2.6, 3.0, 15 * kDeg}, {3.8, 4.4, -15 * kDeg}};
    k->head = mul(k->head, mul(about(kY, keyed(c, turn)), about(kX, keyed(c, look))));
}

// mixed, 30 s: head turns (0-6 s), a walk of 2.5 m out and a turn on the spot (6-12 s), swings
// with nods (12-18 s), the walk back and a turn (18-24 s), throws (24-29 s).
void mixed(double c, Kin* k) {
    if (c < 6) headTurns(c, k);
    const double out = ease(c, 6.3, 10.8);
    const double back = ease(c, 18.3, 22.8);
    k->body = V3{0, 0, -2.5 * out + 2.5 * back};
    k->yaw = kPi * ease(c, 10.8, 12.0) + kPi * ease(c, 22.8, 24.0);
    stride(c, window(c, 6.3, 10.8, 0.8) + window(c, 18.3, 22.8, 0.8), k);
    if (within(c, 12, 18)) {
        swings(c - 12, k);
        nods(c - 12, k);
    }
    if (within(c, 24, 29)) throws(c - 24, k);
}

// spin, 6 s: the user turns on the spot at a steady half turn a second (pi rad/s, three half
// turns a cycle, so the cycles join), head and hands still in the body's frame: the head turns
// at a constant rate and every device circles at a constant speed.
void spin(double c, Kin* k) {
    k->yaw = kPi * c;
}

// ---- the scenarios' table ----

struct Loss {
    int device;  // 0 head, 1 left, 2 right
    double from;
    double to;
};

struct Scene {
    const char* name;
    double cycle;
    void (*move)(double, Kin*);
    Loss losses[6];
    int lossCount;
};

const Scene kScenes[MOTION_SCENARIO_COUNT] = {
    {"head-turns", 6.0, headTurns, {{2, 4.2, 4.5}}, 1},
    {"nods", 6.0, nods, {{1, 2.0, 2.3}}, 1},
    {"walk", 8.0, walk, {{1, 6.0, 6.25}, {2, 2.5, 2.7}}, 2},
    {"swings", 6.0, swings, {{2, 1.0, 1.1}}, 1},
    {"throws", 5.0, throws, {{2, 1.05, 1.25}}, 1},
    {"mixed",
     30.0,
     mixed,
     {{0, 3.0, 3.15},
      {2, 4.2, 4.5},
      {1, 8.0, 8.25},
      {2, 13.0, 13.1},
      {1, 14.0, 14.3},
      {2, 25.05, 25.25}},
     6},
    {"spin", 6.0, spin, {}, 0},
};

double cycleTime(const Scene& scene, double t) {
    double c = std::fmod(t, scene.cycle);
    if (c < 0) c += scene.cycle;
    return c;
}

// The start of the loss `device` is in at time t, in seconds from the start, or -1.
double lossStart(const Scene& scene, int device, double t) {
    const double c = cycleTime(scene, t);
    for (int i = 0; i < scene.lossCount; ++i) {
        const Loss& l = scene.losses[i];
        if (l.device == device && within(c, l.from, l.to)) return t - (c - l.from);
    }
    return -1;
}

struct World {
    V3 pos[3];  // head, left, right
    Q rot[3];
};

World world(const Scene& scene, double t, Kin* kin) {
    Kin k = rest();
    scene.move(cycleTime(scene, t), &k);
    const Q body = about(kY, k.yaw);
    World w;
    w.rot[0] = mul(body, k.head);
    w.pos[0] = k.body + rotate(body, k.neck) + rotate(w.rot[0], kEye);
    for (int s = 0; s < 2; ++s) {
        w.pos[1 + s] = k.body + rotate(body, k.hand[s]);
        w.rot[1 + s] = mul(body, k.handRot[s]);
    }
    if (kin != nullptr) *kin = k;
    return w;
}

Q aligned(Q q, Q to) {
    if (q.x * to.x + q.y * to.y + q.z * to.z + q.w * to.w < 0) return Q{-q.x, -q.y, -q.z, -q.w};
    return q;
}

// The pose of one device with its rates: velocity by a central difference of the position, the
// angular velocity (in the published frame) from the quaternion's: w = 2 dq/dt conj(q).
KitSimPose devicePose(const World& now, const World& before, const World& after, int d) {
    KitSimPose p;
    std::memset(&p, 0, sizeof p);
    const Q q = now.rot[d];
    p.pos = toFloats(now.pos[d]);
    p.rot = toFloats(q);
    p.velocity = toFloats((1 / (2 * kRateStep)) * (after.pos[d] - before.pos[d]));
    const Q a = aligned(after.rot[d], q);
    const Q b = aligned(before.rot[d], q);
    const double s = 1 / (2 * kRateStep);
    const Q dq{(a.x - b.x) * s, (a.y - b.y) * s, (a.z - b.z) * s, (a.w - b.w) * s};
    const Q w = mul(dq, Q{-q.x, -q.y, -q.z, q.w});
    p.angularVelocity = toFloats(V3{2 * w.x, 2 * w.y, 2 * w.z});
    p.status = 3;
    return p;
}

// The noisy model: each component gets 2 % of its value and white noise of these deviations
// (a Gaussian draw per sample, device and component from the scenario's seed).
constexpr double kNoiseShare = 0.02;
constexpr double kNoiseVelocity = 0.01;         // m/s
constexpr double kNoiseAngularRate = 1 * kDeg;  // rad/s

const char* const kRateModelNames[MOTION_RATE_MODEL_COUNT] = {"exact", "noisy",      "late",
                                                              "zeros", "kit-sign-z", "body-frame"};

// A standard normal draw from two hashed uniforms (Box-Muller).
double gaussian(uint64_t key) {
    const uint64_t a = kitSimMix64(key);
    const uint64_t b = kitSimMix64(a ^ 0x6A09E667F3BCC909ULL);
    const double u = (static_cast<double>(a >> 11) + 0.5) / 9007199254740992.0;
    const double v = static_cast<double>(b >> 11) / 9007199254740992.0;
    return std::sqrt(-2 * std::log(u)) * std::cos(2 * kPi * v);
}

V3 toV3(const BrixVector3& v) {
    return V3{v.x, v.y, v.z};
}

float noisy(float value, double deviation, uint64_t key) {
    return static_cast<float>(value * (1 + kNoiseShare * gaussian(key)) +
                              deviation * gaussian(key ^ 0x5851F42D4C957F2DULL));
}

// The rates of one device as the rate model has the kit report them; `late` is the device's
// true pose MOTION_RATES_LATE_MICROS earlier.
void applyRateModel(const MotionScenario* s, double t, int d, const KitSimPose& late,
                    KitSimPose* p) {
    switch (s->rateModel) {
        case MOTION_RATES_NOISY: {
            const uint64_t base = (static_cast<uint64_t>(s->timing.seed) << 40) ^
                                  (static_cast<uint64_t>(std::llround(t * 1e6)) << 4) ^
                                  static_cast<uint64_t>(d);
            float* v[3] = {&p->velocity.x, &p->velocity.y, &p->velocity.z};
            float* w[3] = {&p->angularVelocity.x, &p->angularVelocity.y, &p->angularVelocity.z};
            for (uint64_t a = 0; a < 3; ++a) {
                *v[a] = noisy(*v[a], kNoiseVelocity, base ^ (a << 56) ^ 0xA11);
                *w[a] = noisy(*w[a], kNoiseAngularRate, base ^ (a << 56) ^ 0xB22);
            }
            break;
        }
        case MOTION_RATES_LATE:
            p->velocity = late.velocity;
            p->angularVelocity = late.angularVelocity;
            break;
        case MOTION_RATES_ZEROS:
            p->velocity = BrixVector3{0, 0, 0};
            p->angularVelocity = BrixVector3{0, 0, 0};
            break;
        case MOTION_RATES_KIT_SIGN_Z:
            p->velocity.z = -p->velocity.z;
            break;
        case MOTION_RATES_BODY_FRAME: {
            const Q q{p->rot.x, p->rot.y, p->rot.z, p->rot.w};
            p->angularVelocity =
                toFloats(rotate(Q{-q.x, -q.y, -q.z, q.w}, toV3(p->angularVelocity)));
            break;
        }
        default:
            break;
    }
}

const Scene& sceneOf(const MotionScenario* s) {
    return kScenes[s->kind >= 0 && s->kind < MOTION_SCENARIO_COUNT ? s->kind : 0];
}

uint64_t draw(const MotionScenario* s, int32_t index, uint64_t salt) {
    return kitSimMix64(kitSimMix64((static_cast<uint64_t>(s->timing.seed) << 32) ^
                                   static_cast<uint64_t>(static_cast<uint32_t>(index))) ^
                       salt);
}

bool burstCandidate(const MotionScenario* s, int32_t index) {
    return s->burstOneIn > 0 && index >= 0 &&
           draw(s, index, 0xB0B5) % static_cast<uint64_t>(s->burstOneIn) == 0;
}

// Held back: a candidate whose predecessor was not one, and which has a successor to wait for.
bool heldBack(const MotionScenario* s, int32_t index) {
    return burstCandidate(s, index) && !burstCandidate(s, index - 1) &&
           index + 1 < kitSimScenarioRecordCount(&s->timing);
}

int64_t onTimeArrival(const MotionScenario* s, int32_t index) {
    int64_t jitter = 0;
    if (s->timing.jitterMicros > 0) {
        const uint64_t span = 2 * static_cast<uint64_t>(s->timing.jitterMicros) + 1;
        jitter = static_cast<int64_t>(draw(s, index, 0x717E) % span) - s->timing.jitterMicros;
    }
    return motionScenarioSampleMicros(s, index) + s->latencyMicros + jitter;
}

}  // namespace

extern "C" {

const char* motionScenarioName(int32_t kind) {
    return kind >= 0 && kind < MOTION_SCENARIO_COUNT ? kScenes[kind].name : nullptr;
}

int32_t motionScenarioFind(const char* name) {
    for (int32_t k = 0; k < MOTION_SCENARIO_COUNT; ++k) {
        if (std::strcmp(kScenes[k].name, name) == 0) return k;
    }
    return -1;
}

double motionScenarioCycleSeconds(int32_t kind) {
    return kind >= 0 && kind < MOTION_SCENARIO_COUNT ? kScenes[kind].cycle : 0.0;
}

MotionScenario motionScenarioDefaults(int32_t kind) {
    MotionScenario s;
    s.kind = kind;
    s.timing = kitSimScenarioDefaults();
    s.timing.seconds = motionScenarioCycleSeconds(kind);
    s.timing.jitterMicros = MOTION_DEFAULT_JITTER_MICROS;
    s.latencyMicros = MOTION_DEFAULT_LATENCY_MICROS;
    s.burstOneIn = MOTION_DEFAULT_BURST_ONE_IN;
    s.hmdType = -1;
    s.rateModel = MOTION_RATES_EXACT;
    return s;
}

int32_t motionScenarioValid(const MotionScenario* s) {
    if (s->kind < 0 || s->kind >= MOTION_SCENARIO_COUNT) return 0;
    if (s->rateModel < 0 || s->rateModel >= MOTION_RATE_MODEL_COUNT) return 0;
    if (!kitSimScenarioValid(&s->timing)) return 0;
    const double periodMicros = 1e6 / s->timing.rateHz;
    if (s->latencyMicros < s->timing.jitterMicros || s->latencyMicros >= periodMicros) return 0;
    // A held frame arrives just before its successor: it must stay after its predecessor.
    if (2.0 * s->timing.jitterMicros + MOTION_BURST_GAP_MICROS >= periodMicros) return 0;
    return s->burstOneIn >= 0 ? 1 : 0;
}

const char* motionRateModelName(int32_t model) {
    return model >= 0 && model < MOTION_RATE_MODEL_COUNT ? kRateModelNames[model] : nullptr;
}

int32_t motionRateModelFind(const char* name) {
    for (int32_t m = 0; m < MOTION_RATE_MODEL_COUNT; ++m) {
        if (std::strcmp(kRateModelNames[m], name) == 0) return m;
    }
    return -1;
}

BrixVector3 motionScenarioTrackingCenter(int32_t hmdType) {
    if (hmdType == -1) return BrixVector3{0.0f, 0.0f, 0.0f};
    return hmdTypeTrackingCentre(hmdType);
}

KitSimFrame motionScenarioTrueFrame(const MotionScenario* s, double t) {
    const Scene& scene = sceneOf(s);
    KitSimFrame f = kitSimDefaultFrame();
    Kin k;
    const World now = world(scene, t, &k);
    const World before = world(scene, t - kRateStep, nullptr);
    const World after = world(scene, t + kRateStep, nullptr);
    f.hmd = devicePose(now, before, after, 0);
    f.left.pose = devicePose(now, before, after, 1);
    f.right.pose = devicePose(now, before, after, 2);
    KitSimPose* poses[3] = {&f.hmd, &f.left.pose, &f.right.pose};
    for (int d = 0; d < 3; ++d) {
        if (lossStart(scene, d, t) >= 0) poses[d]->status = 0;
    }
    f.left.buttons = k.buttons[0];
    f.right.buttons = k.buttons[1];
    f.left.battery = 90;
    f.right.battery = 60;
    f.baseBattery = 200;
    f.baseStationY = 0.35f;
    f.hmdTrackingCenter = motionScenarioTrackingCenter(s->hmdType);
    f.frameMode = s->timing.frameMode;
    f.variant = s->timing.variant;
    f.channelKey = s->timing.channelKey;
    return f;
}

KitSimFrame motionScenarioFrame(const MotionScenario* s, double t) {
    KitSimFrame f = motionScenarioTrueFrame(s, t);
    const Scene& scene = sceneOf(s);
    KitSimPose* poses[3] = {&f.hmd, &f.left.pose, &f.right.pose};
    if (s->rateModel != MOTION_RATES_EXACT) {
        const KitSimFrame late = motionScenarioTrueFrame(s, t - MOTION_RATES_LATE_MICROS / 1e6);
        const KitSimPose* before[3] = {&late.hmd, &late.left.pose, &late.right.pose};
        for (int d = 0; d < 3; ++d) applyRateModel(s, t, d, *before[d], poses[d]);
    }
    for (int d = 0; d < 3; ++d) {
        const double from = lossStart(scene, d, t);
        if (from < 0) continue;
        const KitSimFrame frozen = motionScenarioTrueFrame(s, from);
        const KitSimPose* held[3] = {&frozen.hmd, &frozen.left.pose, &frozen.right.pose};
        *poses[d] = *held[d];
        poses[d]->status = 0;
    }
    return f;
}

int64_t motionScenarioSampleMicros(const MotionScenario* s, int32_t index) {
    return kitSimScenarioSampleMicros(&s->timing, index);
}

int64_t motionScenarioArrivalMicros(const MotionScenario* s, int32_t index) {
    if (heldBack(s, index)) return onTimeArrival(s, index + 1) - MOTION_BURST_GAP_MICROS;
    return onTimeArrival(s, index);
}

}  // extern "C"
