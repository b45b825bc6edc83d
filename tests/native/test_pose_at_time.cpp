// The maths of poses at a moment over plain arrays of samples: slerp, the choice between a
// sample, an interpolation and a prediction with its flags, the predictor on known motions and
// on jittered stamps, and degenerate inputs that must stay finite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "brix/BrixCore.h"
#include "predict/pose_at_time.h"
#include "support/pose_support.h"

namespace {

// Times in these tests are int64 nanoseconds, so this is one millisecond, and 50 * kMs is the
// furthest past the newest sample that a prediction reaches unless a test passes another limit.
constexpr int64_t kMs = 1000000;
constexpr int64_t kLimit = 50 * kMs;
constexpr double kPi = 3.14159265358979323846;

// A quaternion holds half the angle: a turn of pi/2 gives y = w = 0.7071. Using the full angle
// here would double each rotation the tests expect.
BrixQuatXYZW aboutY(double angle) {
    return BrixQuatXYZW{0.0f, static_cast<float>(std::sin(angle / 2)), 0.0f,
                        static_cast<float>(std::cos(angle / 2))};
}

// Builds a connected sample whose velocities are markers, not real motion: ten times x, and the
// angle itself. A position of 0.2 carries a velocity of 2.0, so a test can tell from the velocity
// which sample an answer took it from. The tables below treat status 3 as tracked, and 0 and 1 as
// untracked.
PoseSample sample(int64_t timeNanos, float x, double angle = 0.0, int32_t status = 3) {
    PoseSample s{};
    s.timeNanos = timeNanos;
    s.pose.pos = {x, 1.5f, -0.5f};
    s.pose.rot = aboutY(angle);
    s.pose.vecVelocity = {x * 10.0f, 0.0f, 0.0f};
    s.pose.vecAngularVelocity = {0.0f, static_cast<float>(angle), 0.0f};
    s.pose.status = status;
    s.pose.bDeviceIsConnected = true;
    return s;
}

// The angle between two unit quaternions, radians.
// From the relative rotation conj(a) * b: acos of the dot product loses precision near zero.
double angleBetween(const BrixQuatXYZW& a, const BrixQuatXYZW& b) {
    const double ax = -a.x, ay = -a.y, az = -a.z, aw = a.w;
    const double x = aw * b.x + ax * b.w + ay * b.z - az * b.y;
    const double y = aw * b.y - ax * b.z + ay * b.w + az * b.x;
    const double z = aw * b.z + ax * b.y - ay * b.x + az * b.w;
    const double w = aw * b.w - ax * b.x - ay * b.y - az * b.z;
    // The absolute value of w makes q and -q count as the same rotation, so the result lies
    // between 0 and pi. The ratio also cancels the length of the inputs: a scaled quaternion
    // passes as its unit version, and an all-zero one gives 0 against anything. Tests that care
    // about length must check it themselves.
    return 2.0 * std::atan2(std::sqrt(x * x + y * y + z * z), std::fabs(w));
}

// Looks at position and rotation only; the velocities are not covered.
bool finitePose(const TrackedDevicePose& p) {
    const float v[] = {p.pos.x, p.pos.y, p.pos.z, p.rot.x, p.rot.y, p.rot.z, p.rot.w};
    for (float f : v) {
        if (!std::isfinite(f)) return false;
    }
    return true;
}

// Runs the query with the default settings. An empty vector reaches it as a count of zero, which
// is how the no-samples case is tested.
int32_t answer(const std::vector<PoseSample>& samples, int64_t request, BrixTimedPose* out,
               int64_t limit = kLimit) {
    const PoseAtTimeSettings settings = poseAtTimeDefaultSettings();
    return poseAtTimeFromSamples(samples.data(), static_cast<int32_t>(samples.size()), request,
                                 limit, &settings, out);
}

using brixtest::samePose;

// ---- Slerp ----

struct SlerpCase {
    const char* name;
    BrixQuatXYZW a, b;
    // The fraction of the way from a to b, 0 to 1.
    double u;
    BrixQuatXYZW expected;
};

TEST(PoseSlerp, TableOfCases) {
    const BrixQuatXYZW identity{0, 0, 0, 1};
    const BrixQuatXYZW y90 = aboutY(kPi / 2);
    // The same rotation as y90 with the opposite sign. Without choosing the shorter arc, half way
    // from identity would come out 135 degrees the other way instead of 45 degrees.
    const BrixQuatXYZW y90negated{-y90.x, -y90.y, -y90.z, -y90.w};
    const BrixQuatXYZW zero{0, 0, 0, 0};
    const SlerpCase cases[] = {
        {"start", identity, y90, 0.0, identity},
        {"end", identity, y90, 1.0, y90},
        {"half way", identity, y90, 0.5, aboutY(kPi / 4)},
        {"a quarter", identity, y90, 0.25, aboutY(kPi / 8)},
        {"the shorter arc of a negated end", identity, y90negated, 0.5, aboutY(kPi / 4)},
        {"nearly equal", aboutY(0.001), aboutY(0.002), 0.5, aboutY(0.0015)},
        {"a zero start is answered as it is", zero, y90, 0.5, zero},
        {"a zero end leaves the start", y90, zero, 0.5, y90},
        {"an unnormalised input comes out unit", BrixQuatXYZW{0, 0, 0, 2}, y90, 0.5,
         aboutY(kPi / 4)},
    };
    for (const SlerpCase& c : cases) {
        const BrixQuatXYZW q = poseSlerp(c.a, c.b, c.u);
        // A zero quaternion needs its own check: angleBetween would return 0 for whatever came
        // back, and the unit length test below could not hold. An identity put in its place has w
        // = 1 and fails here.
        if (c.expected.w == 0 && c.expected.y == 0) {
            EXPECT_EQ(q.w, 0.0f) << c.name;
            continue;
        }
        EXPECT_LT(angleBetween(q, c.expected), 1e-5) << c.name;
        const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        // The angle check ignores scale, so only this line shows that the input of length 2 was
        // normalised.
        EXPECT_NEAR(n, 1.0, 1e-6) << c.name;
    }
}

// ---- Which answer, with which flags ----

struct AnswerCase {
    const char* name;
    std::vector<PoseSample> samples;
    int64_t request;
    int32_t flags;
    // The moment the pose stands for. It equals the request except when clamped, where it is the
    // oldest sample's time or the newest plus the limit.
    int64_t poseTime;
    // The time of the sample behind the answer. For an interpolation it is the later of the two
    // neighbours: a request at t0 + 5 ms reports t0 + 20 ms.
    int64_t sampleTime;
    float x;          // expected position x
    double angle;     // expected rotation about y
    int32_t status;   // passed through
    // Copied from one sample, never blended: a quarter of the way from velocity 0 to 2 the table
    // expects 0, not 0.5. A held answer takes it, like the status, from the untracked sample,
    // although the pose comes from the tracked one.
    float velocityX;  // passed through
};

TEST(PoseAtTimeAnswer, TableOfCases) {
    const int64_t t0 = 1000 * kMs;
    const int32_t V = BRIX_POSE_VALID;
    // These two samples move at 0.2 m / 20 ms = 10 m/s and turn at 20 rad/s. Ten milliseconds past
    // the newest that gives x = 0.3 and angle 0.6; at the 50 ms limit it gives 0.7 and 1.4, which
    // every later request keeps.
    const std::vector<PoseSample> two = {sample(t0, 0.0f, 0.0), sample(t0 + 20 * kMs, 0.2f, 0.4)};
    // The untracked sample sits far off at x = 9, so any use of its position in a held or
    // in-between answer shows at once.
    const std::vector<PoseSample> lost = {sample(t0, 0.0f, 0.0), sample(t0 + 20 * kMs, 0.2f, 0.4),
                                          sample(t0 + 40 * kMs, 9.0f, 1.0, 1)};
    const std::vector<PoseSample> neverTracked = {sample(t0, 0.5f, 0.1, 0),
                                                  sample(t0 + 20 * kMs, 0.7f, 0.2, 1)};
    // Staleness is counted from the newest sample to the request, not to the clamped pose: t0 + 90
    // ms is 70 ms late and only clamped, while t0 + 121 ms is 101 ms late and stale too. The INT64
    // extremes check that the time differences do not wrap round.
    const AnswerCase cases[] = {
        {"a sample's own time answers it exactly", two, t0 + 20 * kMs, V, t0 + 20 * kMs,
         t0 + 20 * kMs, 0.2f, 0.4, 3, 2.0f},
        {"the oldest sample's time", two, t0, V, t0, t0, 0.0f, 0.0, 3, 0.0f},
        {"between two tracked samples", two, t0 + 5 * kMs, V | BRIX_POSE_INTERPOLATED, t0 + 5 * kMs,
         t0 + 20 * kMs, 0.05f, 0.1, 3, 0.0f},
        {"before the oldest sample", two, t0 - 7 * kMs, V | BRIX_POSE_CLAMPED, t0, t0, 0.0f, 0.0, 3,
         0.0f},
        {"INT64_MIN", two, INT64_MIN, V | BRIX_POSE_CLAMPED, t0, t0, 0.0f, 0.0, 3, 0.0f},
        {"after the newest, within the limit", two, t0 + 30 * kMs, V | BRIX_POSE_PREDICTED,
         t0 + 30 * kMs, t0 + 20 * kMs, 0.3f, 0.6, 3, 2.0f},
        {"past the limit: the pose at newest + limit", two, t0 + 90 * kMs,
         V | BRIX_POSE_PREDICTED | BRIX_POSE_CLAMPED, t0 + 70 * kMs, t0 + 20 * kMs, 0.7f, 1.4, 3,
         2.0f},
        {"more than 100 ms after the newest is stale", two, t0 + 121 * kMs,
         V | BRIX_POSE_PREDICTED | BRIX_POSE_CLAMPED | BRIX_POSE_STALE, t0 + 70 * kMs,
         t0 + 20 * kMs, 0.7f, 1.4, 3, 2.0f},
        {"INT64_MAX", two, INT64_MAX, V | BRIX_POSE_PREDICTED | BRIX_POSE_CLAMPED | BRIX_POSE_STALE,
         t0 + 70 * kMs, t0 + 20 * kMs, 0.7f, 1.4, 3, 2.0f},
        {"the newest untracked: the last tracked pose is held", lost, t0 + 45 * kMs,
         V | BRIX_POSE_HELD, t0 + 45 * kMs, t0 + 40 * kMs, 0.2f, 0.4, 1, 90.0f},
        {"at the untracked sample itself", lost, t0 + 40 * kMs, V | BRIX_POSE_HELD, t0 + 40 * kMs,
         t0 + 40 * kMs, 0.2f, 0.4, 1, 90.0f},
        {"towards an untracked sample the earlier pose stays", lost, t0 + 30 * kMs, V,
         t0 + 30 * kMs, t0 + 20 * kMs, 0.2f, 0.4, 3, 2.0f},
        {"never tracked: the newest sample as it is", neverTracked, t0 + 30 * kMs, V, t0 + 30 * kMs,
         t0 + 20 * kMs, 0.7f, 0.2, 1, 7.0f},
    };
    for (const AnswerCase& c : cases) {
        BrixTimedPose out;
        const int32_t flags = answer(c.samples, c.request, &out);
        EXPECT_EQ(flags, c.flags) << c.name;
        // The flags are handed back twice, as the return value and in the struct, and the two must
        // agree.
        EXPECT_EQ(out.flags, c.flags) << c.name;
        EXPECT_EQ(out.poseTimeNanos, c.poseTime) << c.name;
        EXPECT_EQ(out.sampleTimeNanos, c.sampleTime) << c.name;
        EXPECT_NEAR(out.pose.pos.x, c.x, 1e-5) << c.name;
        EXPECT_LT(angleBetween(out.pose.rot, aboutY(c.angle)), 1e-4) << c.name;
        EXPECT_EQ(out.pose.status, c.status) << c.name;
        EXPECT_EQ(out.pose.vecVelocity.x, c.velocityX) << c.name;
        EXPECT_TRUE(out.pose.bDeviceIsConnected) << c.name;
    }
}

TEST(PoseAtTimeAnswer, ASampleAtItsOwnTimeIsAnsweredBitForBit) {
    PoseSample odd = sample(5 * kMs, 0.123456f, 0.3);
    // The squares add up to about 0.9993, so normalising would change the bits and samePose would
    // notice.
    odd.pose.rot = {0.1f, 0.2f, 0.3f, 0.927f};  // not quite unit: no renormalisation
    const std::vector<PoseSample> samples = {sample(0, 0.0f), odd, sample(9 * kMs, 1.0f)};
    BrixTimedPose out;
    EXPECT_EQ(answer(samples, 5 * kMs, &out), BRIX_POSE_VALID);
    EXPECT_TRUE(samePose(out.pose, odd.pose));
}

TEST(PoseAtTimeAnswer, NothingToAnswer) {
    BrixTimedPose out;
    // Filling the struct with a pattern first proves that the call clears it even when it has no
    // answer; a field left alone would keep 0x5a and fail the comparison with zero.
    std::memset(&out, 0x5a, sizeof out);
    EXPECT_EQ(answer({}, 0, &out), 0);
    const BrixTimedPose zero{};
    EXPECT_EQ(0, std::memcmp(&out, &zero, sizeof out));
    // Times that go back are refused as a whole.
    std::memset(&out, 0x5a, sizeof out);
    // The request lies between the two reversed times, where a search that trusted the order could
    // still find a pose. Equal times are a different matter and are accepted, as the degenerate
    // histories below show.
    EXPECT_EQ(answer({sample(10 * kMs, 0.0f), sample(5 * kMs, 1.0f)}, 7 * kMs, &out), 0);
    EXPECT_EQ(0, std::memcmp(&out, &zero, sizeof out));
}

TEST(PoseAtTimeAnswer, HorizonLimitZeroNeverPredicts) {
    BrixTimedPose out;
    const std::vector<PoseSample> two = {sample(0, 0.0f), sample(10 * kMs, 0.1f)};
    // The request is 20 ms past the newest sample, but a limit of 0 pins it to the newest sample's
    // own time, so the answer is that sample, clamped and without the predicted flag.
    EXPECT_EQ(answer(two, 30 * kMs, &out, 0), BRIX_POSE_VALID | BRIX_POSE_CLAMPED);
    EXPECT_EQ(out.poseTimeNanos, 10 * kMs);
    EXPECT_FLOAT_EQ(out.pose.pos.x, 0.1f);
}

// A loss in the middle of the history: a time inside it holds the pose from before the loss,
// and motion after it is estimated from the samples after it only.
TEST(PoseAtTimeAnswer, AnEarlierLossHoldsAndDoesNotFeedMotion) {
    std::vector<PoseSample> s = {sample(0, 0.0f), sample(10 * kMs, 0.1f),
                                 sample(20 * kMs, 5.0f, 0.0, 0), sample(30 * kMs, 2.0f),
                                 sample(40 * kMs, 2.0f)};
    BrixTimedPose out;
    // 25 ms falls between the untracked sample at 20 ms and the tracked one at 30 ms. The position
    // is that of the sample at 10 ms, while the status of 0 comes from the untracked one.
    EXPECT_EQ(answer(s, 25 * kMs, &out), BRIX_POSE_VALID | BRIX_POSE_HELD);
    EXPECT_FLOAT_EQ(out.pose.pos.x, 0.1f);
    EXPECT_EQ(out.pose.status, 0);
    // After the loss the controller stands still at 2.0: no motion from before the loss.
    EXPECT_EQ(answer(s, 60 * kMs, &out), BRIX_POSE_VALID | BRIX_POSE_PREDICTED);
    EXPECT_FLOAT_EQ(out.pose.pos.x, 2.0f);
}

// ---- The predictor on motions it must follow exactly ----

struct MotionCase {
    const char* name;
    double speed;         // m/s along x
    double angularSpeed;  // rad/s about y
    double acceleration;  // m/s^2 along x
    int64_t horizon;
    // In metres. For the accelerating case, a plain slope over the last interval lags by 20 *
    // 0.00833 = 0.167 m/s, or 5 mm over 30 ms, and the missing quadratic part adds 9 mm. That 14
    // mm would miss the 10 mm allowed, so the predictor has to follow some of the acceleration.
    double positionTolerance;
    double angleTolerance;
};

TEST(PosePredict, FollowsSteadyMotion) {
    const MotionCase cases[] = {
        {"standing still", 0.0, 0.0, 0.0, 40 * kMs, 1e-6, 1e-6},
        {"constant speed", 1.5, 0.0, 0.0, 30 * kMs, 1e-4, 1e-6},
        {"constant turn at 300 deg/s", 0.0, 300.0 * kPi / 180.0, 0.0, 30 * kMs, 1e-6, 1e-4},
        {"turn and move together", -0.8, -2.0, 0.0, 50 * kMs, 1e-4, 1e-4},
        // A constant acceleration: the quadratic term takes some of it (gain and fading).
        {"accelerating", 0.0, 0.0, 20.0, 30 * kMs, 0.01, 1e-6},
    };
    for (const MotionCase& c : cases) {
        std::vector<PoseSample> s;
        // Six samples at about 60 Hz, the newest at 83 ms.
        for (int i = 0; i <= 5; ++i) {
            const double t = i * 0.016667;
            PoseSample p = sample(static_cast<int64_t>(t * 1e9), 0.0f, c.angularSpeed * t);
            // The position is set after sample() has run with x = 0, so the velocity field stays
            // zero while the position moves. The predictor can pass only by working the motion out
            // from positions and times.
            p.pose.pos.x = static_cast<float>(c.speed * t + 0.5 * c.acceleration * t * t);
            s.push_back(p);
        }
        const PoseAtTimeSettings settings = poseAtTimeDefaultSettings();
        BrixVector3 pos;
        BrixQuatXYZW rot;
        // Called directly, without the query's limit or flags; the horizon counts from the newest
        // sample.
        posePredict(s.data(), static_cast<int32_t>(s.size()), c.horizon, &settings, &pos, &rot);
        // The truth is taken from the stored stamp, which was cut to whole nanoseconds, so both
        // sides speak of the same instant.
        const double t = static_cast<double>(s.back().timeNanos + c.horizon) / 1e9;
        const double x = c.speed * t + 0.5 * c.acceleration * t * t;
        EXPECT_NEAR(pos.x, x, c.positionTolerance) << c.name;
        EXPECT_NEAR(pos.y, 1.5f, 1e-6) << c.name;
        EXPECT_LT(angleBetween(rot, aboutY(c.angularSpeed * t)), c.angleTolerance) << c.name;
    }
}

// A hand that stays put while it turns reports positions that flip between two rounding levels
// (0.1 mm) as the turn moves its tracked point about the level's edge. Extrapolated, those flips
// bend into an acceleration that carries the hand off further with every millisecond: it stays
// within the rounding of where it is. A hand that leaves the band is predicted as before.
TEST(PosePredict, AStillHandIsNotThrownAboutByItsRounding) {
    const struct {
        const char* what;
        int levels[12];  // the reported x in steps of 0.1 mm, oldest first
        bool still;
    } cases[] = {
        {"flipping between two levels", {0, 1, 1, 0, 1, 1, 1, 0, 0, 0, 1, 1}, true},
        {"stepping back and forth late", {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1}, true},
        {"leaving the band", {0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 3, 5}, false},
    };
    PoseAtTimeSettings withoutBand = poseAtTimeDefaultSettings();
    withoutBand.stillPositionBand = 0.0;
    const PoseAtTimeSettings settings = poseAtTimeDefaultSettings();
    for (const auto& c : cases) {
        std::vector<PoseSample> s;
        for (int i = 0; i < 12; ++i) {
            const double t = i * 0.016667;
            PoseSample p =
                sample(static_cast<int64_t>(t * 1e9), 0.2f + 0.0001f * c.levels[i], 3.0 * t);
            s.push_back(p);
        }
        const float newest = s.back().pose.pos.x;
        for (int64_t h : {20 * kMs, 50 * kMs}) {
            BrixVector3 pos, unbanded;
            BrixQuatXYZW rot, unbandedRot;
            posePredict(s.data(), 12, h, &settings, &pos, &rot);
            posePredict(s.data(), 12, h, &withoutBand, &unbanded, &unbandedRot);
            // The orientation is predicted as ever.
            EXPECT_LT(angleBetween(rot, unbandedRot), 1e-6) << c.what;
            if (c.still) {
                EXPECT_LE(std::fabs(pos.x - newest), 0.0001) << c.what << " at " << h;
            } else {
                EXPECT_EQ(pos.x, unbanded.x) << c.what << " at " << h;
                EXPECT_GT(pos.x - newest, 0.0002) << c.what << " at " << h;
            }
        }
        // Without the band the first two are carried off beyond the rounding at 50 ms.
        BrixVector3 unbanded;
        BrixQuatXYZW rot;
        posePredict(s.data(), 12, 50 * kMs, &withoutBand, &unbanded, &rot);
        if (c.still) {
            EXPECT_GT(std::fabs(unbanded.x - newest), 0.0001) << c.what;
        }
    }
}

// A head turning back and forth at up to 300 deg/s, reported at 60 Hz and stamped at arrival
// with up to 2 ms of USB jitter, one frame in twenty arriving late together with the next; the
// render thread asks at 90 Hz for the pose 20 ms ahead. The prediction's 95th percentile of
// orientation error stays at most a third of holding the newest report. Fixed seed.
TEST(PosePredict, BeatsHoldingTheLastReportOnAJitteredHeadTurn) {
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> jitter(0.0, 2.0e-3);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    const double frequency = 0.8;
    // A sine's peak speed is amplitude * 2 * pi * frequency, so dividing gives the amplitude for
    // 300 deg/s: 5.236 / 5.027 = 1.04 rad, about 60 degrees to each side.
    const double amplitude = 300.0 * kPi / 180.0 / (2.0 * kPi * frequency);
    auto angleAt = [&](double t) { return amplitude * std::sin(2.0 * kPi * frequency * t); };
    constexpr int kFrames = 600;
    constexpr double kLatency = 1.0e-3;  // the mean latency, known to no predictor, is left out
    std::vector<double> stamps;
    for (int f = 0; f < kFrames; ++f) stamps.push_back(f / 60.0 + kLatency + jitter(random));
    for (int f = 0; f + 1 < kFrames; ++f) {
        // Moves the frame to 50 microseconds before the next one. Going upwards keeps the stamps
        // in order, because the next stamp can only move later afterwards; stamps that went back
        // would have the whole history refused.
        if (chance(random) < 0.05) stamps[f] = stamps[f + 1] - 5e-5;
    }
    std::vector<PoseSample> history;
    for (int f = 0; f < kFrames; ++f) {
        // The angle belongs to the frame's true time f / 60, while its stamp is later by latency
        // and jitter. Rounding to steps of 1/20000 rad imitates a report of limited resolution.
        const double quantised = std::round(angleAt(f / 60.0) * 2e4) / 2e4;
        history.push_back(sample(static_cast<int64_t>(stamps[f] * 1e9), 0.0f, quantised));
    }
    const PoseAtTimeSettings settings = poseAtTimeDefaultSettings();
    std::vector<double> predicted;
    std::vector<double> held;
    size_t arrived = 0;
    // Starting at half a second leaves well over the 16 arrived frames that the pointer below
    // steps back over; stopping 0.1 s early keeps the loop where frames still arrive.
    for (double now = 0.5; now < kFrames / 60.0 - 0.1; now += 1.0 / 90.0) {
        // Counts the frames stamped up to now, so the predictor never sees one from the future.
        // The count only grows, as both the stamps and now do.
        while (arrived < history.size() &&
               history[arrived].timeNanos <= static_cast<int64_t>(now * 1e9)) {
            ++arrived;
        }
        const double display = now + 0.020;
        BrixTimedPose out;
        poseAtTimeFromSamples(history.data() + arrived - 16, 16,
                              static_cast<int64_t>(display * 1e9), kLimit, &settings, &out);
        // A stamp is late by 1 ms of latency plus 1 ms of mean jitter, so a pose at stamped time t
        // shows the head as it was about 2 ms before. For now = 1.000 s, the display time is 1.020
        // s and the truth is taken at 1.018 s.
        const BrixQuatXYZW truth = aboutY(angleAt(display - 2.0 * kLatency));
        predicted.push_back(angleBetween(out.pose.rot, truth));
        // The rival is the newest arrived frame, unchanged and measured against the same truth.
        held.push_back(angleBetween(history[arrived - 1].pose.rot, truth));
    }
    // Takes the vector by value, so sorting leaves the caller's order alone. With 800 errors it
    // returns the one at index 760. The vector must not be empty.
    auto percentile95 = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() * 95 / 100];
    };
    EXPECT_LT(percentile95(predicted), percentile95(held) / 3.0)
        << "predicted " << percentile95(predicted) << " rad, held " << percentile95(held);
}

// ---- Degenerate inputs ----

TEST(PoseAtTimeAnswer, DegenerateInputsStayFinite) {
    PoseSample base = sample(0, 0.0f);
    base.pose.pos = {0.0f, -0.35f, 0.0f};
    base.pose.rot = {0.0f, 0.0f, 0.0f, 0.0f};  // the base station's all-zero rotation
    PoseSample base2 = base;
    base2.timeNanos = 16 * kMs;
    PoseSample base3 = base;
    base3.timeNanos = 33 * kMs;
    // Besides the all-zero rotation and a controller at rest, these hold repeated stamps, where a
    // slope would divide by zero; two samples 1 ns apart, which imply 4e8 m/s; and times at both
    // ends of int64, where a plain subtraction from a far request overflows.
    const std::vector<std::vector<PoseSample>> histories = {
        {base, base2, base3},
        {sample(0, 0.3f, 0.2), sample(16 * kMs, 0.3f, 0.2), sample(33 * kMs, 0.3f, 0.2)},
        {sample(0, 0.1f, 0.1), sample(16 * kMs, 0.2f, 0.2), sample(16 * kMs, 0.4f, 0.5)},
        {sample(16 * kMs, 0.2f, 0.2), sample(16 * kMs, 0.4f, 0.5), sample(16 * kMs, 0.1f, 0.9)},
        {sample(0, 0.1f, 0.1), sample(1, 0.5f, 2.0)},
        {sample(INT64_MAX - 1, 0.1f, 0.1), sample(INT64_MAX, 0.5f, 0.5)},
        {sample(INT64_MIN, 0.1f, 0.1), sample(INT64_MIN + 1, 0.5f, 0.5)},
        {sample(0, 0.1f, 0.1)},
    };
    const int64_t requests[] = {INT64_MIN, -1,       0,         1,        16 * kMs,
                                20 * kMs,  40 * kMs, 200 * kMs, INT64_MAX};
    for (size_t h = 0; h < histories.size(); ++h) {
        for (int64_t request : requests) {
            BrixTimedPose out;
            // The limit of 200 ms, four times the usual one, lets a wild slope run further before
            // the clamp, giving an overflow or NaN more room to appear.
            const int32_t flags = answer(histories[h], request, &out, 200 * kMs);
            // Each history is in order and not empty, so each request must get a valid answer,
            // however extreme the time or the samples.
            EXPECT_NE(flags & BRIX_POSE_VALID, 0) << "history " << h << " at " << request;
            EXPECT_TRUE(finitePose(out.pose)) << "history " << h << " at " << request;
        }
    }
    // The base station's rotation comes out as it went in, never a made-up identity.
    BrixTimedPose out;
    // 40 ms is 7 ms past the newest sample, so this goes through the prediction path, where
    // normalising a zero rotation would divide by zero.
    answer(histories[0], 40 * kMs, &out);
    EXPECT_EQ(out.pose.rot.w, 0.0f);
    EXPECT_FLOAT_EQ(out.pose.pos.y, -0.35f);
}

}  // namespace

namespace {

// A hand accelerating along x (0.5 m/s plus 4 m/s^2) and turning faster and faster about the
// world's y (2 rad/s plus 6 rad/s^2) from 90 degrees about x, sampled at 60 Hz; its reported
// rates as a kit of each kind fills them.
enum RateKind { kExact, kZeros, kInvertedZ, kInvertedX, kBodyFrame, kLate, kHold };

struct Truth {
    double x, vx, angle, rate;
};

Truth truthAt(double t) {
    return Truth{0.5 * t + 2.0 * t * t, 0.5 + 4.0 * t, 2.0 * t + 3.0 * t * t, 2.0 + 6.0 * t};
}

BrixQuatXYZW turned(double angle) {
    // about world y by angle, after 90 degrees about x
    const double c = std::cos(angle / 2), s = std::sin(angle / 2);
    const double h = std::sqrt(0.5);
    // (0, s, 0, c) * (h, 0, 0, h)
    return BrixQuatXYZW{static_cast<float>(c * h), static_cast<float>(s * h),
                        static_cast<float>(-s * h), static_cast<float>(c * h)};
}

std::vector<PoseSample> ratedRun(RateKind kind) {
    std::vector<PoseSample> run;
    for (int i = 0; i < 12; ++i) {
        const double t = i / 60.0;
        const Truth now = truthAt(t);
        const Truth reported = kind == kLate ? truthAt(t - 0.008) : now;
        PoseSample s{};
        s.timeNanos = static_cast<int64_t>(std::llround(t * 1e9));
        s.ordinal = static_cast<uint32_t>(i);
        s.pose.pos = {static_cast<float>(now.x), 1.0f, static_cast<float>(-now.x)};
        s.pose.rot = turned(now.angle);
        const float v = static_cast<float>(reported.vx);
        const float w = static_cast<float>(reported.rate);
        s.pose.vecVelocity = {v, 0.0f, -v};
        s.pose.vecAngularVelocity = {0.0f, w, 0.0f};
        if (kind == kZeros) {
            s.pose.vecVelocity = {0.0f, 0.0f, 0.0f};
            s.pose.vecAngularVelocity = {0.0f, 0.0f, 0.0f};
        }
        if (kind == kInvertedZ) s.pose.vecVelocity.z = v;
        if (kind == kInvertedX) s.pose.vecVelocity.x = -v;
        // About the device's own axes: the world's y is the device's -z after 90 degrees about x.
        if (kind == kBodyFrame) s.pose.vecAngularVelocity = {0.0f, 0.0f, -w};
        // A derived-mode release hold: zeros, then for its last frames the last step's rate
        // times 1.25 and the turn in degrees per 16.667 ms with y and z exchanged.
        if (kind == kHold) {
            const bool held = i >= 9;
            s.pose.vecVelocity =
                held ? BrixVector3{1.25f * v, 0.0f, -1.25f * v} : BrixVector3{0.0f, 0.0f, 0.0f};
            s.pose.vecAngularVelocity =
                held ? BrixVector3{0.0f, 0.0f, w * 0.955f} : BrixVector3{0.0f, 0.0f, 0.0f};
        }
        s.pose.status = 3;
        s.pose.bDeviceIsConnected = true;
        run.push_back(s);
    }
    return run;
}

// The reported rates are used only as far as they agree with the poses: every way a kit may fill
// them, against the poses alone and the truth 20 ms after the newest sample.
TEST(PoseRates, AreUsedOnlyWhereTheyAgreeWithThePoses) {
    const struct {
        const char* what;
        RateKind kind;
        int32_t rates;  // POSE_RATES_* expected
    } cases[] = {
        {"exact", kExact, 0x3F},
        {"zeros", kZeros, 0},
        {"z velocity in the kit's sign", kInvertedZ, 0x3F | 0x100},
        {"x velocity inverted", kInvertedX, 0x3F | 0x40},
        {"angular rates about the device's axes", kBodyFrame, 0x3F | 0x1000},
        {"8 ms late", kLate, 0},
        {"a derived-mode hold's", kHold, 0},
    };
    PoseAtTimeSettings alone = poseAtTimeDefaultSettings();
    alone.useRates = 0;
    const double newest = 11 / 60.0;
    const Truth later = truthAt(newest + 0.020);
    // Both ways of taking the rates in: the filter (the library's) and the window fit.
    for (const int32_t method : {POSE_RATES_FILTER, POSE_RATES_WINDOW_FIT}) {
        PoseAtTimeSettings settings = poseAtTimeDefaultSettings();
        settings.rateMethod = method;
        for (const auto& c : cases) {
            const std::vector<PoseSample> run = ratedRun(c.kind);
            const int32_t n = static_cast<int32_t>(run.size());
            PoseMotion withRates;
            PoseMotion poses;
            poseFitMotion(run.data(), n, &settings, &withRates);
            poseFitMotion(run.data(), n, &alone, &poses);
            EXPECT_EQ(withRates.rates, c.rates) << c.what << " " << method;
            EXPECT_EQ(poses.rates, 0) << c.what;
            BrixVector3 p, q;
            BrixQuatXYZW r, s;
            poseExtrapolate(&run.back().pose, &withRates, 20 * kMs, &settings, &p, &r);
            poseExtrapolate(&run.back().pose, &poses, 20 * kMs, &alone, &q, &s);
            const double errorWith = std::fabs(p.x - later.x);
            const double errorAlone = std::fabs(q.x - later.x);
            const double turnWith = angleBetween(r, turned(later.angle));
            const double turnAlone = angleBetween(s, turned(later.angle));
            if (c.rates == 0) {
                // Untrusted: the answer is the poses' alone, bit for bit.
                EXPECT_EQ(std::memcmp(&withRates.velocity, &poses.velocity, sizeof(BrixVector3)), 0)
                    << c.what;
                EXPECT_EQ(p.x, q.x) << c.what;
                EXPECT_EQ(angleBetween(r, s), 0.0) << c.what;
            } else {
                // The rates give velocity and acceleration: a constant acceleration is predicted
                // within float rounding, far better than the poses' faded half acceleration.
                EXPECT_LT(errorWith, 2e-5) << c.what << " " << method;
                EXPECT_LT(errorWith, 0.1 * errorAlone) << c.what << " " << method;
                EXPECT_LT(turnWith, 1e-4) << c.what << " " << method;
                EXPECT_LT(turnWith, 0.1 * turnAlone) << c.what << " " << method;
            }
            // Exact at the newest sample's stamp whatever the rates.
            poseExtrapolate(&run.back().pose, &withRates, 0, &settings, &p, &r);
            EXPECT_EQ(std::memcmp(&p, &run.back().pose.pos, sizeof p), 0) << c.what;
        }
    }
}

// A device found again after a loss of tracking: its run is too short to check its rates, so
// it takes the verdict of the run before the loss (never that run's motion). Rates that agreed
// there move it from its first sample on; rates that did not leave it to its poses, bit for bit.
TEST(PoseRates, AfterALossTakeTheVerdictOfTheRunBefore) {
    const struct {
        const char* what;
        RateKind kind;
        int32_t rates;  // POSE_RATES_* expected
    } cases[] = {
        {"exact", kExact, 0x3F},
        {"z velocity in the kit's sign", kInvertedZ, 0x3F | 0x100},
        {"angular rates about the device's axes", kBodyFrame, 0x3F | 0x1000},
        {"zeros", kZeros, 0},
        {"8 ms late", kLate, 0},
    };
    const PoseAtTimeSettings settings = poseAtTimeDefaultSettings();
    PoseAtTimeSettings alone = settings;
    alone.useRates = 0;
    for (const auto& c : cases) {
        std::vector<PoseSample> all = ratedRun(c.kind);
        // Lost for three frames, 7 to 9; found again at 10.
        for (int i = 7; i <= 9; ++i) all[i].pose.status = 0;
        for (const int after : {1, 2}) {
            const std::vector<PoseSample> s(all.begin(), all.begin() + 10 + after);
            const PoseSample& newest = s.back();
            const double t = static_cast<double>(newest.timeNanos) / 1e9;
            PoseMotion motion;
            poseFitMotionAfterLoss(&s[10], after, s.data(), 7, &settings, &motion);
            EXPECT_EQ(motion.rates, c.rates) << c.what << " " << after;
            // The same through the whole answer, which finds the run before across the loss.
            BrixTimedPose out;
            BrixTimedPose poses;
            ASSERT_EQ(answer(s, newest.timeNanos + 20 * kMs, &out),
                      BRIX_POSE_VALID | BRIX_POSE_PREDICTED);
            poseAtTimeFromSamples(s.data(), static_cast<int32_t>(s.size()),
                                  newest.timeNanos + 20 * kMs, kLimit, &alone, &poses);
            const Truth later = truthAt(t + 0.020);
            const Truth now = truthAt(t);
            if (c.rates == 0) {
                EXPECT_TRUE(samePose(out.pose, poses.pose)) << c.what << " " << after;
                continue;
            }
            // Velocity from the rates: off by the acceleration alone over 20 ms at first (half
            // of 4 m/s^2 times 20 ms squared, 0.8 mm), against holding's 23 mm.
            EXPECT_LT(std::fabs(out.pose.pos.x - later.x), 0.001) << c.what << " " << after;
            EXPECT_LT(std::fabs(out.pose.pos.x - later.x), 0.1 * std::fabs(later.x - now.x))
                << c.what << " " << after;
            EXPECT_LT(angleBetween(out.pose.rot, turned(later.angle)),
                      0.1 * angleBetween(newest.pose.rot, turned(later.angle)))
                << c.what << " " << after;
        }
    }
    // The verdict trusts the channel, but the found-again sample's own rates are not finite:
    // not used, and the answer stays finite.
    {
        std::vector<PoseSample> lost = ratedRun(kExact);
        for (int i = 7; i <= 9; ++i) lost[i].pose.status = 0;
        lost.resize(11);
        lost[10].pose.vecVelocity.x = NAN;
        lost[10].pose.vecAngularVelocity.y = INFINITY;
        PoseMotion motion;
        poseFitMotionAfterLoss(&lost[10], 1, lost.data(), 7, &settings, &motion);
        EXPECT_EQ(motion.rates, 0);
        BrixTimedPose out;
        answer(lost, lost.back().timeNanos + 20 * kMs, &out);
        EXPECT_TRUE(finitePose(out.pose));
    }
    // No run before the loss within the window: nothing to take, the poses alone.
    std::vector<PoseSample> s = ratedRun(kExact);
    for (int i = 0; i <= 9; ++i) s[i].pose.status = 0;
    s.resize(11);
    PoseMotion motion;
    poseFitMotionAfterLoss(&s[10], 1, nullptr, 0, &settings, &motion);
    EXPECT_EQ(motion.rates, 0);
    EXPECT_EQ(motion.parts, 0);
}

// Rates that are not finite never agree, and the answer stays finite.
TEST(PoseRates, ThatAreNotFiniteAreNotUsed) {
    std::vector<PoseSample> run = ratedRun(kExact);
    run[5].pose.vecVelocity.x = NAN;
    run[7].pose.vecAngularVelocity.y = INFINITY;
    const PoseAtTimeSettings settings = poseAtTimeDefaultSettings();
    PoseMotion motion;
    poseFitMotion(run.data(), static_cast<int32_t>(run.size()), &settings, &motion);
    EXPECT_EQ(motion.rates, 0);
    BrixVector3 p;
    BrixQuatXYZW r;
    poseExtrapolate(&run.back().pose, &motion, 20 * kMs, &settings, &p, &r);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(r.w));
}

// An axis whose rates agree only nearly takes them in part, the more the better they agree,
// so that the answer moves smoothly from the rates' fit to the poses' as the agreement fades:
// a switch between the two is a step of the answer whenever the verdict flips. The y velocity
// of a hand that stays at y = 1 is reported off by a bias swept through the agreement's limit.
TEST(PoseRates, ThatAgreeInPartBlendSmoothlyWithThePoses) {
    const PoseAtTimeSettings blend = poseAtTimeDefaultSettings();
    PoseAtTimeSettings toggle = blend;
    toggle.rateBlendFrom = 1.0;
    toggle.rateBlendTo = 1.0;
    constexpr int kSteps = 60;
    constexpr double kMostBias = 0.006;  // m/s, well past the still axis's limit (the floor)
    for (const PoseAtTimeSettings* settings :
         {&blend, static_cast<const PoseAtTimeSettings*>(&toggle)}) {
        const bool blends = settings == &blend;
        double largest = 0.0;   // the largest offset of y the rates gave
        double steepest = 0.0;  // the largest change of it between neighbouring biases
        double previous = 0.0;
        for (int k = 0; k <= kSteps; ++k) {
            const double bias = kMostBias * k / kSteps;
            std::vector<PoseSample> run = ratedRun(kExact);
            for (PoseSample& sample : run) sample.pose.vecVelocity.y = static_cast<float>(bias);
            PoseMotion motion;
            poseFitMotion(run.data(), static_cast<int32_t>(run.size()), settings, &motion);
            BrixVector3 p;
            BrixQuatXYZW r;
            poseExtrapolate(&run.back().pose, &motion, 20 * kMs, settings, &p, &r);
            const double offset = p.y - 1.0;
            // x keeps its exact rates whatever y's do.
            EXPECT_NE(motion.rates & 1, 0) << bias;
            if (bias >= 0.0045) {
                // Past the blend: the poses alone on y, which stands still, bit for bit.
                EXPECT_EQ(motion.rates & 2, 0) << bias;
                EXPECT_EQ(p.y, 1.0f) << bias;
            }
            if (bias <= 0.0025) {
                EXPECT_NE(motion.rates & 2, 0) << bias;
            }
            if (k > 0) steepest = std::max(steepest, std::fabs(offset - previous));
            largest = std::max(largest, std::fabs(offset));
            previous = offset;
        }
        ASSERT_GT(largest, 1e-5) << blends;
        if (blends) {
            EXPECT_LT(steepest, 0.2 * largest);
        } else {
            // The fixture shows the fault: a switch steps by most of what the rates gave.
            EXPECT_GT(steepest, 0.5 * largest);
        }
    }
}

}  // namespace
