#include "sim/demo_scenario.h"

#include <cmath>

#include "decode/controller_states.h"
#include "decode/controls.h"
#include "decode/pose_head.h"
#include "sim/sim_math.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFramePeriodMicros = 1e6 / DEMO_RATE_HZ;

constexpr uint8_t kTouchpadPressBit = 1;
constexpr uint8_t kTouchBit = 1;

// Kit frames after which a foreign pair arrives (halfway to the next frame).
constexpr int32_t kForeignKeyFirstFrame = 72;       // 1.2 s
constexpr int32_t kForeignChannelFirstFrame = 432;  // 7.2 s

// Walking: 0.8 m/s from 0.5 s to 4.5 s; straight, a 90-degree left turn over 1.5-3.5 s, straight.
constexpr double kWalkStart = 0.5;
constexpr double kTurnStart = 1.5;
constexpr double kTurnEnd = 3.5;
constexpr double kWalkEnd = 4.5;
constexpr double kWalkSpeed = 0.8;
constexpr double kTurnRate = (kPi / 2) / (kTurnEnd - kTurnStart);
constexpr double kTurnRadius = kWalkSpeed / kTurnRate;
constexpr double kStepHz = 1.8;
constexpr double kEyeHeight = 1.65;

// The left throw, in the body frame (x right, y up, -z forward), metres.
constexpr double kGripClose = 4.8;
constexpr double kWindUpStart = 5.2;
constexpr double kThrowStart = 5.6;
constexpr double kFollowEnd = 5.9;
constexpr double kReturnEnd = 6.8;
constexpr double kFollowSeconds = kFollowEnd - DEMO_GRIP_RELEASE_SECONDS;

using kitsim::toFloats;
using kitsim::V3;
using kitsim::within;
using kitsim::operator+;
using kitsim::operator-;
using kitsim::operator*;

constexpr V3 kLeftRest{-0.22, 1.05, -0.30};
constexpr V3 kLeftReady{-0.25, 1.15, -0.25};
constexpr V3 kLeftBack{-0.30, 1.55, 0.15};
constexpr V3 kLeftRelease{-0.20, 1.45, -0.45};
constexpr V3 kRightRest{0.22, 1.05, -0.30};
constexpr V3 kRightRaised{0.16, 1.32, -0.32};

double clamp01(double u) {
    return u < 0 ? 0 : (u > 1 ? 1 : u);
}

// 0 before `from`, 1 after `to`, smooth in between.
double smooth(double t, double from, double to) {
    const double u = clamp01((t - from) / (to - from));
    return u * u * (3 - 2 * u);
}

V3 lerp(V3 a, V3 b, double u) {
    return a + u * (b - a);
}

// ---- body: where the user stands and which way they face ----

// Yaw about +y; 0 faces -z, positive turns left (toward -x).
double bodyYaw(double t) {
    if (t < kTurnStart) return 0.0;
    if (t < kTurnEnd) return kTurnRate * (t - kTurnStart);
    return kPi / 2;
}

V3 bodyPosition(double t) {
    const double straight1 = kWalkSpeed * (kTurnStart - kWalkStart);
    if (t < kWalkStart) return V3{0, 0, 0};
    if (t < kTurnStart) return V3{0, 0, -kWalkSpeed * (t - kWalkStart)};
    if (t < kTurnEnd) {
        const double psi = bodyYaw(t);
        return V3{kTurnRadius * (std::cos(psi) - 1), 0, -straight1 - kTurnRadius * std::sin(psi)};
    }
    const double x3 = -kTurnRadius;
    const double z3 = -straight1 - kTurnRadius;
    const double walked = t < kWalkEnd ? t - kTurnEnd : kWalkEnd - kTurnEnd;
    return V3{x3 - kWalkSpeed * walked, 0, z3};
}

// 0 standing, 1 in full stride; eases over 0.3 s at both ends so nothing jumps.
double strideWeight(double t) {
    return smooth(t, kWalkStart, kWalkStart + 0.3) * (1 - smooth(t, kWalkEnd - 0.3, kWalkEnd));
}

// The head glances left and right once the walk is over.
double headYaw(double t) {
    double yaw = bodyYaw(t);
    if (within(t, 8.0, 10.0)) yaw += 0.45 * std::sin(kPi * (t - 8.0));
    return yaw;
}

// Body frame to world: rotation by the yaw about +y, then the body's position.
V3 toWorld(double t, V3 body) {
    const double psi = bodyYaw(t);
    const double c = std::cos(psi);
    const double s = std::sin(psi);
    const V3 base = bodyPosition(t);
    return V3{base.x + c * body.x + s * body.z, base.y + body.y, base.z - s * body.x + c * body.z};
}

using kitsim::about;
using kitsim::mul;
using kitsim::Q;

// ---- hands, in the body frame ----

V3 armSwing(double t, double side) {
    const double swing =
        0.08 * strideWeight(t) * std::sin(2 * kPi * (kStepHz / 2) * (t - kWalkStart));
    return V3{0, 0, side * swing};
}

V3 leftHand(double t) {
    V3 p = kLeftRest + armSwing(t, 1.0);
    if (t < kGripClose) return p;
    if (t < kWindUpStart) return lerp(kLeftRest, kLeftReady, smooth(t, kGripClose, kWindUpStart));
    if (t < kThrowStart) return lerp(kLeftReady, kLeftBack, smooth(t, kWindUpStart, kThrowStart));
    if (t < DEMO_GRIP_RELEASE_SECONDS) {
        // Accelerating all the way to the release: the hand is fastest when it lets go.
        const double u = (t - kThrowStart) / (DEMO_GRIP_RELEASE_SECONDS - kThrowStart);
        return lerp(kLeftBack, kLeftRelease, u * u);
    }
    const V3 releaseVelocity =
        (2.0 / (DEMO_GRIP_RELEASE_SECONDS - kThrowStart)) * (kLeftRelease - kLeftBack);
    const V3 followEnd = kLeftRelease + (kFollowSeconds / 2) * releaseVelocity;
    if (t < kFollowEnd) {
        // Slowing down evenly to a stop at the end of the follow-through.
        const double tau = t - DEMO_GRIP_RELEASE_SECONDS;
        return kLeftRelease + (tau - tau * tau / (2 * kFollowSeconds)) * releaseVelocity;
    }
    return lerp(followEnd, kLeftRest, smooth(t, kFollowEnd, kReturnEnd));
}

// Pitch of the left hand about the body's x axis: tilted back in the wind-up, forward at the
// release.
double leftPitch(double t) {
    const double back = 1.0 * smooth(t, kWindUpStart, kThrowStart);
    const double forward = -1.6 * smooth(t, kThrowStart, DEMO_GRIP_RELEASE_SECONDS);
    const double settle = 0.6 * smooth(t, kFollowEnd, kReturnEnd);
    return back + forward + settle;
}

V3 rightHand(double t) {
    const V3 p = kRightRest + armSwing(t, -1.0);
    const double up = smooth(t, 6.2, 7.0) * (1 - smooth(t, 9.5, 10.0));
    return lerp(p, kRightRaised, up);
}

double rightPitch(double t) {
    return 0.5 * smooth(t, 6.2, 7.0) * (1 - smooth(t, 9.5, 10.0));
}

// ---- the kit's state ----

// Rates by central differences: the reports carry them, the derived mode does not read them.
constexpr double kStep = 1e-3;

V3 rate(V3 (*position)(double), double t) {
    return (1 / (2 * kStep)) * (position(t + kStep) - position(t - kStep));
}

V3 headPosition(double t) {
    const double bob = 0.02 * strideWeight(t) * std::sin(2 * kPi * kStepHz * (t - kWalkStart));
    return bodyPosition(t) + V3{0, kEyeHeight + bob, 0};
}

// A hand is never perfectly still and a kit never reports the same position twice: up to
// 0.3 mm per axis, fixed by the time and the hand, so the same time gives the same position.
V3 tremor(double t, uint64_t hand) {
    const uint64_t key = static_cast<uint64_t>(std::llround(t * 1e6)) * 4 + hand;
    double axis[3];
    for (uint64_t k = 0; k < 3; ++k) {
        const uint64_t draw = kitSimMix64(key * 3 + k) >> 11;  // 53 bits
        axis[k] = 0.0003 * (2.0 * static_cast<double>(draw) / 9007199254740992.0 - 1.0);
    }
    return V3{axis[0], axis[1], axis[2]};
}

V3 leftWorld(double t) {
    return toWorld(t, leftHand(t));
}
V3 rightWorld(double t) {
    return toWorld(t, rightHand(t));
}
V3 leftReported(double t) {
    return leftWorld(t) + tremor(t, 1);
}
V3 rightReported(double t) {
    return rightWorld(t) + tremor(t, 2);
}

void fillPose(KitSimPose* p, V3 (*position)(double), V3 (*smooth)(double), Q rot,
              V3 angularVelocity, double t) {
    p->pos = toFloats(position(t));
    p->velocity = toFloats(rate(smooth, t));
    p->rot = toFloats(rot);
    p->angularVelocity = toFloats(angularVelocity);
    p->status = 3;
}

Q controllerRot(double t, double pitch) {
    return mul(about(0, 1, 0, bodyYaw(t)), about(1, 0, 0, pitch));
}

// A neighbour's kit a few metres away, its user swaying: if its pairs got through, the head
// would jump there.
KitSimFrame neighbourFrame(double t, int32_t channel) {
    KitSimFrame f = kitSimDefaultFrame();
    f.hmd.pos = BrixVector3{static_cast<float>(2.0 + 0.1 * std::sin(3 * t)), 1.7f, 1.5f};
    f.hmd.rot = toFloats(about(0, 1, 0, 0.3 * std::sin(2 * t)));
    f.left.pose.pos = BrixVector3{1.8f, 1.1f, 1.2f};
    f.right.pose.pos = BrixVector3{2.2f, 1.1f, 1.2f};
    f.baseStationY = 0.5f;
    f.frameMode = 1;
    f.channelKey = channel;
    return f;
}

// Which record comes at `index`: its kind and the kit frame it follows (or is).
bool locate(int32_t index, DemoRecordKind* kind, int32_t* frame) {
    int32_t next = 0;
    for (int32_t j = 0; j < DEMO_KIT_FRAMES; ++j) {
        if (next++ == index) {
            *kind = DEMO_RECORD_KIT;
            *frame = j;
            return true;
        }
        DemoRecordKind extra = DEMO_RECORD_KIT;
        if (j >= kForeignKeyFirstFrame && j < kForeignKeyFirstFrame + DEMO_FOREIGN_KEY_RECORDS) {
            extra = DEMO_RECORD_FOREIGN_KEY;
        } else if (j >= kForeignChannelFirstFrame &&
                   j < kForeignChannelFirstFrame + DEMO_FOREIGN_CHANNEL_RECORDS) {
            extra = DEMO_RECORD_FOREIGN_CHANNEL;
        }
        if (extra != DEMO_RECORD_KIT && next++ == index) {
            *kind = extra;
            *frame = j;
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" {

int32_t demoScenarioValid(const KitSimScenario* s) {
    return s->jitterMicros >= 0 && 4.0 * s->jitterMicros < kFramePeriodMicros ? 1 : 0;
}

KitSimFrame demoScenarioFrame(double t) {
    KitSimFrame f = kitSimDefaultFrame();
    // The host chooses the demo's headset type, whose tracking centre the decoder takes off again.
    f.hmdTrackingCenter = hmdTypeTrackingCentre(DEMO_HMD_TYPE);

    const double yawRate = (headYaw(t + kStep) - headYaw(t - kStep)) / (2 * kStep);
    fillPose(&f.hmd, headPosition, headPosition, about(0, 1, 0, headYaw(t)), V3{0, yawRate, 0}, t);
    fillPose(&f.left.pose, leftReported, leftWorld, controllerRot(t, leftPitch(t)), V3{0, 0, 0}, t);
    fillPose(&f.right.pose, rightReported, rightWorld, controllerRot(t, rightPitch(t)), V3{0, 0, 0},
             t);

    f.left.buttons = within(t, kGripClose, DEMO_GRIP_RELEASE_SECONDS - 0.005) ? kGripBit : 0;
    // The click burst: the press in even frames from its start, the release in odd ones.
    const double clicks = (t - DEMO_CLICKS_SECONDS) * DEMO_RATE_HZ;
    if (clicks > -0.5 && clicks < 2 * DEMO_CLICKS - 0.5 && std::lround(clicks) % 2 == 0) {
        f.left.buttons = kTouchpadPressBit;
    }
    f.left.battery = t < 3.0 ? 90 : 50;

    KitSimController& r = f.right;
    if (within(t, 6.4, 6.8)) r.pose.status = 0;
    if (within(t, 7.0, 7.4)) {
        r.touches = kTouchBit;
        r.touchpad = BrixVector2{static_cast<float>(-0.8 + 4.0 * (t - 7.0)), 0.0f};
    }
    if (within(t, 7.6, 8.0)) {
        r.touches = kTouchBit;
        r.touchpad = BrixVector2{0.0f, static_cast<float>(-0.8 + 4.0 * (t - 7.6))};
        if (t >= 7.9) r.buttons = kTouchpadPressBit;
    }
    if (within(t, DEMO_HOME_PRESS_SECONDS - 0.005, 9.4)) r.buttons = kHomeValue;
    r.battery = t < 9.0 ? 40 : 20;

    f.baseStationY = 0.35f;
    f.baseBattery = 200;
    f.frameMode = 1;
    f.variant = 3;
    f.channelKey = DEMO_CHANNEL_KEY;
    return f;
}

int32_t demoScenarioRecord(const KitSimScenario* s, int32_t index, DemoRecordKind* kind,
                           int64_t* timestampMicros, uint8_t a5[REPORT_SIZE],
                           uint8_t a6[REPORT_SIZE]) {
    int32_t frame = 0;
    if (!locate(index, kind, &frame)) return -1;
    const double t = frame / DEMO_RATE_HZ;
    KitSimFrame f;
    if (*kind == DEMO_RECORD_KIT) {
        *timestampMicros = s->startMicros +
                           static_cast<int64_t>(std::llround(frame * kFramePeriodMicros)) +
                           kitSimJitterMicros(s, frame);
        f = demoScenarioFrame(t);
    } else {
        *timestampMicros =
            s->startMicros + static_cast<int64_t>(std::llround((frame + 0.5) * kFramePeriodMicros));
        f = neighbourFrame(t, *kind == DEMO_RECORD_FOREIGN_KEY ? 0 : DEMO_FOREIGN_CHANNEL);
    }
    const int32_t inexact = kitSimWritePlain(&f, a5, a6);
    if (*kind == DEMO_RECORD_FOREIGN_KEY) {
        kitSimEncipherForeign(a5, a6);
    } else {
        kitSimEncipher(a5, a6);
    }
    return inexact;
}

}  // extern "C"
