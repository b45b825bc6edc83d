#include "predict/pose_at_time.h"

#include <cmath>

namespace {

// A quaternion in double precision, x, y, z, w as a pose stores it.
struct Quat {
    double x, y, z, w;
};

struct Vec {
    double x, y, z;
};

constexpr double kDegenerateNorm = 1e-6;
constexpr double kNanosPerSecond = 1e9;

Quat toQuat(const BrixQuatXYZW& q) {
    return Quat{q.x, q.y, q.z, q.w};
}

double norm(const Quat& q) {
    return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
}

Quat scaled(const Quat& q, double k) {
    return Quat{q.x * k, q.y * k, q.z * k, q.w * k};
}

BrixQuatXYZW toFloatUnit(const Quat& q) {
    const double n = norm(q);
    const Quat u = scaled(q, 1.0 / n);
    return BrixQuatXYZW{static_cast<float>(u.x), static_cast<float>(u.y), static_cast<float>(u.z),
                        static_cast<float>(u.w)};
}

// Hamilton product a * b.
Quat multiply(const Quat& a, const Quat& b) {
    return Quat{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quat conjugate(const Quat& q) {
    return Quat{-q.x, -q.y, -q.z, q.w};
}

// The rotation vector of a unit quaternion, along the shorter arc.
Vec logOf(Quat q) {
    if (q.w < 0.0) q = scaled(q, -1.0);
    const double s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (s < 1e-12) return Vec{2.0 * q.x, 2.0 * q.y, 2.0 * q.z};
    const double k = 2.0 * std::atan2(s, q.w) / s;
    return Vec{q.x * k, q.y * k, q.z * k};
}

Quat expOf(const Vec& r) {
    const double angle = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    if (angle < 1e-12) return Quat{0.5 * r.x, 0.5 * r.y, 0.5 * r.z, 1.0};
    const double k = std::sin(0.5 * angle) / angle;
    return Quat{r.x * k, r.y * k, r.z * k, std::cos(0.5 * angle)};
}

double length(const Vec& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// A least-squares fit y(tau) = c0 + c1 tau + c2 tau^2 of three axes at once; c2 stays 0 for a
// linear fit. False when the times do not span enough to fit (all at one time).
struct Fit {
    Vec c0, c1, c2;
};

bool fitMotion(const double* tau, const Vec* y, int n, bool quadratic, Fit* fit) {
    double s[5] = {};
    Vec t[3] = {};
    for (int i = 0; i < n; ++i) {
        double p = 1.0;
        for (int k = 0; k < 5; ++k) {
            s[k] += p;
            if (k < 3) {
                t[k].x += y[i].x * p;
                t[k].y += y[i].y * p;
                t[k].z += y[i].z * p;
            }
            p *= tau[i];
        }
    }
    *fit = Fit{};
    if (quadratic) {
        // Cramer's rule on the 3x3 normal equations.
        const double a = s[0], b = s[1], c = s[2], d = s[3], e = s[4];
        const double m00 = c * e - d * d, m01 = b * e - c * d, m02 = b * d - c * c;
        const double det = a * m00 - b * m01 + c * m02;
        const double scale = a * c * e;
        if (scale > 0.0 && std::fabs(det) > 1e-9 * scale) {
            auto solve = [&](double r0, double r1, double r2, double* c0, double* c1, double* c2) {
                *c0 = (r0 * m00 - b * (r1 * e - r2 * d) + c * (r1 * d - r2 * c)) / det;
                *c1 = (a * (r1 * e - r2 * d) - r0 * m01 + c * (b * r2 - c * r1)) / det;
                *c2 = (a * (c * r2 - d * r1) - b * (b * r2 - c * r1) + r0 * m02) / det;
            };
            solve(t[0].x, t[1].x, t[2].x, &fit->c0.x, &fit->c1.x, &fit->c2.x);
            solve(t[0].y, t[1].y, t[2].y, &fit->c0.y, &fit->c1.y, &fit->c2.y);
            solve(t[0].z, t[1].z, t[2].z, &fit->c0.z, &fit->c1.z, &fit->c2.z);
            return true;
        }
    }
    const double det = s[0] * s[2] - s[1] * s[1];
    if (!(det > 1e-12 * s[0] * s[2])) return false;
    fit->c1 = Vec{(s[0] * t[1].x - s[1] * t[0].x) / det, (s[0] * t[1].y - s[1] * t[0].y) / det,
                  (s[0] * t[1].z - s[1] * t[0].z) / det};
    fit->c0 = Vec{(t[0].x - fit->c1.x * s[1]) / s[0], (t[0].y - fit->c1.y * s[1]) / s[0],
                  (t[0].z - fit->c1.z * s[1]) / s[0]};
    return true;
}

// Bounds a rate to a largest length.
Vec bounded(const Vec& v, double most) {
    const double l = length(v);
    if (!(l <= most)) {
        const double k = l > 0.0 && std::isfinite(l) ? most / l : 0.0;
        return Vec{v.x * k, v.y * k, v.z * k};
    }
    return v;
}

// The factor of the fit's c2 (half the acceleration) over h seconds: h^2 for an acceleration
// that lasts, 2 tau^2 (h/tau - 1 + e^(-h/tau)) for one that fades with time constant tau.
double accelerationFactor(double h, double decay) {
    if (decay <= 0.0) return h * h;
    const double x = h / decay;
    return 2.0 * decay * decay * (x - 1.0 + std::exp(-x));
}

BrixVector3 toFloat(const Vec& v) {
    return BrixVector3{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

Vec toVec(const BrixVector3& v) {
    return Vec{v.x, v.y, v.z};
}

// offset * anchor + rate * h + halfAcceleration * k
Vec displacement(const BrixVector3& offset, const BrixVector3& rate,
                 const BrixVector3& halfAcceleration, double anchor, double h, double k) {
    return Vec{anchor * offset.x + rate.x * h + k * halfAcceleration.x,
               anchor * offset.y + rate.y * h + k * halfAcceleration.y,
               anchor * offset.z + rate.z * h + k * halfAcceleration.z};
}

bool finite(const BrixVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool finite(const BrixQuatXYZW& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// The time of a sample relative to the newest, in seconds (zero or negative).
double secondsBefore(const PoseSample& sample, const PoseSample& newest) {
    return -static_cast<double>(brixpredict::elapsed(sample.timeNanos, newest.timeNanos)) /
           kNanosPerSecond;
}

// The plain array as a source of samples.
struct ArraySource {
    const PoseSample* samples;
    uint32_t size;

    uint32_t count() const { return size; }
    bool time(uint32_t i, int64_t* out) const {
        *out = samples[i].timeNanos;
        return true;
    }
    bool read(uint32_t i, PoseSample* out) const {
        *out = samples[i];
        return true;
    }
    int motion(uint32_t i, const PoseSample& newest, const PoseAtTimeSettings& settings,
               PoseMotion* out) {
        return brixpredict::fitNewestRun(*this, i, newest, settings, out);
    }
    int lastTrackedBefore(uint32_t i, PoseSample* out) const {
        for (uint32_t j = i; j > 0; --j) {
            if (poseSampleTracked(&samples[j - 1].pose)) {
                *out = samples[j - 1];
                return 1;
            }
        }
        return 0;
    }
};

}  // namespace

extern "C" {

PoseAtTimeSettings poseAtTimeDefaultSettings(void) {
    PoseAtTimeSettings s;
    s.fitWindowNanos = 80000000;
    s.fitMaxSamples = 12;
    s.minFitSpanNanos = 4000000;
    s.minAccelerationSamples = 4;
    s.minAccelerationSpanNanos = 30000000;
    s.accelerationGain = 0.5;
    s.accelerationDecayNanos = 40000000;
    s.anchorToFit = 0.0;
    s.burstNanos = 3000000;
    s.maxLinearSpeed = 20.0;
    s.maxAngularSpeed = 35.0;
    s.maxLinearAcceleration = 200.0;
    s.maxAngularAcceleration = 400.0;
    return s;
}

BrixQuatXYZW poseSlerp(BrixQuatXYZW a, BrixQuatXYZW b, double u) {
    Quat qa = toQuat(a);
    Quat qb = toQuat(b);
    const double na = norm(qa);
    const double nb = norm(qb);
    if (!(na > kDegenerateNorm) || !(nb > kDegenerateNorm) || !std::isfinite(na) ||
        !std::isfinite(nb)) {
        return a;
    }
    qa = scaled(qa, 1.0 / na);
    qb = scaled(qb, 1.0 / nb);
    double dot = qa.x * qb.x + qa.y * qb.y + qa.z * qb.z + qa.w * qb.w;
    if (dot < 0.0) {
        qb = scaled(qb, -1.0);
        dot = -dot;
    }
    double wa = 1.0 - u;
    double wb = u;
    // Close together, the sine ratio loses precision; the chord is as good there.
    if (dot < 0.9995) {
        const double angle = std::acos(dot);
        const double sine = std::sin(angle);
        wa = std::sin((1.0 - u) * angle) / sine;
        wb = std::sin(u * angle) / sine;
    }
    return toFloatUnit(Quat{wa * qa.x + wb * qb.x, wa * qa.y + wb * qb.y, wa * qa.z + wb * qb.z,
                            wa * qa.w + wb * qb.w});
}

void poseInterpolate(const TrackedDevicePose* a, const TrackedDevicePose* b, double u,
                     BrixVector3* pos, BrixQuatXYZW* rot) {
    pos->x = static_cast<float>(a->pos.x + u * (static_cast<double>(b->pos.x) - a->pos.x));
    pos->y = static_cast<float>(a->pos.y + u * (static_cast<double>(b->pos.y) - a->pos.y));
    pos->z = static_cast<float>(a->pos.z + u * (static_cast<double>(b->pos.z) - a->pos.z));
    *rot = poseSlerp(a->rot, b->rot, u);
}

void poseFitMotion(const PoseSample* samples, int32_t count, const PoseAtTimeSettings* settings,
                   PoseMotion* motion) {
    *motion = PoseMotion{};
    const PoseSample& newest = samples[count - 1];
    motion->ordinal = newest.ordinal;
    if (count < 2) return;
    if (count > POSE_FIT_MAX_SAMPLES) {
        samples += count - POSE_FIT_MAX_SAMPLES;
        count = POSE_FIT_MAX_SAMPLES;
    }
    const double span =
        static_cast<double>(brixpredict::elapsed(samples[0].timeNanos, newest.timeNanos));
    if (!(span >= static_cast<double>(settings->minFitSpanNanos)) || span <= 0.0) return;
    const bool quadratic = count >= settings->minAccelerationSamples &&
                           span >= static_cast<double>(settings->minAccelerationSpanNanos) &&
                           settings->accelerationGain > 0.0;

    double tau[POSE_FIT_MAX_SAMPLES];
    Vec values[POSE_FIT_MAX_SAMPLES];
    const Vec origin = toVec(newest.pose.pos);
    for (int32_t i = 0; i < count; ++i) {
        tau[i] = secondsBefore(samples[i], newest);
        values[i] = Vec{samples[i].pose.pos.x - origin.x, samples[i].pose.pos.y - origin.y,
                        samples[i].pose.pos.z - origin.z};
    }
    // Two frames that arrived together carry nearly one stamp, the first of them a frame
    // period late: it is taken to lie half way between its neighbours.
    const double burst = static_cast<double>(settings->burstNanos) / kNanosPerSecond;
    double retimed[POSE_FIT_MAX_SAMPLES];
    for (int32_t i = 0; i < count; ++i) retimed[i] = tau[i];
    for (int32_t i = 1; i + 1 < count; ++i) {
        if (tau[i + 1] - tau[i] < burst && tau[i] - tau[i - 1] > 2.0 * burst) {
            retimed[i] = 0.5 * (tau[i - 1] + tau[i + 1]);
        }
    }
    Fit fit;
    if (fitMotion(retimed, values, count, quadratic, &fit)) {
        motion->positionOffset = toFloat(fit.c0);
        motion->velocity = toFloat(bounded(fit.c1, settings->maxLinearSpeed));
        motion->halfAcceleration = toFloat(bounded(fit.c2, 0.5 * settings->maxLinearAcceleration));
        motion->parts |= POSE_MOTION_POSITION;
    }

    // Orientation: rotation vectors of each sample relative to the newest, fitted the same way.
    Quat reference = toQuat(newest.pose.rot);
    const double referenceNorm = norm(reference);
    if (!(referenceNorm > kDegenerateNorm) || !std::isfinite(referenceNorm)) return;
    const Quat inverse = conjugate(scaled(reference, 1.0 / referenceNorm));
    int32_t used = 0;
    for (int32_t i = 0; i < count; ++i) {
        Quat q = toQuat(samples[i].pose.rot);
        const double n = norm(q);
        if (!(n > kDegenerateNorm) || !std::isfinite(n)) continue;
        tau[used] = retimed[i];
        values[used] = logOf(multiply(scaled(q, 1.0 / n), inverse));
        ++used;
    }
    if (used < 2 || !fitMotion(tau, values, used,
                               quadratic && used >= settings->minAccelerationSamples, &fit)) {
        return;
    }
    motion->rotationOffset = toFloat(fit.c0);
    motion->angularVelocity = toFloat(bounded(fit.c1, settings->maxAngularSpeed));
    motion->halfAngularAcceleration =
        toFloat(bounded(fit.c2, 0.5 * settings->maxAngularAcceleration));
    motion->parts |= POSE_MOTION_ROTATION;
}

void poseExtrapolate(const TrackedDevicePose* newest, const PoseMotion* motion,
                     int64_t horizonNanos, const PoseAtTimeSettings* settings, BrixVector3* pos,
                     BrixQuatXYZW* rot) {
    *pos = newest->pos;
    *rot = newest->rot;
    if (horizonNanos <= 0) return;
    const double h = static_cast<double>(horizonNanos) / kNanosPerSecond;
    const double decay = static_cast<double>(settings->accelerationDecayNanos) / kNanosPerSecond;
    const double k = settings->accelerationGain * accelerationFactor(h, decay);
    const double anchor = settings->anchorToFit;
    if ((motion->parts & POSE_MOTION_POSITION) != 0) {
        const Vec d = displacement(motion->positionOffset, motion->velocity,
                                   motion->halfAcceleration, anchor, h, k);
        const BrixVector3 p{static_cast<float>(newest->pos.x + d.x),
                            static_cast<float>(newest->pos.y + d.y),
                            static_cast<float>(newest->pos.z + d.z)};
        if (finite(p)) *pos = p;
    }
    if ((motion->parts & POSE_MOTION_ROTATION) != 0) {
        const Quat reference = toQuat(newest->rot);
        const double n = norm(reference);
        if (!(n > kDegenerateNorm) || !std::isfinite(n)) return;
        const Vec r = displacement(motion->rotationOffset, motion->angularVelocity,
                                   motion->halfAngularAcceleration, anchor, h, k);
        const BrixQuatXYZW q = toFloatUnit(multiply(expOf(r), scaled(reference, 1.0 / n)));
        if (finite(q)) *rot = q;
    }
}

void posePredict(const PoseSample* samples, int32_t count, int64_t horizonNanos,
                 const PoseAtTimeSettings* settings, BrixVector3* pos, BrixQuatXYZW* rot) {
    PoseMotion motion;
    poseFitMotion(samples, count, settings, &motion);
    poseExtrapolate(&samples[count - 1].pose, &motion, horizonNanos, settings, pos, rot);
}

int32_t poseAtTimeFromSamples(const PoseSample* samples, int32_t count, int64_t requestNanos,
                              int64_t horizonLimitNanos, const PoseAtTimeSettings* settings,
                              BrixTimedPose* out) {
    *out = BrixTimedPose{};
    if (samples == nullptr || count <= 0) return 0;
    for (int32_t i = 1; i < count; ++i) {
        if (samples[i].timeNanos < samples[i - 1].timeNanos) return 0;
    }
    ArraySource source{samples, static_cast<uint32_t>(count)};
    const int32_t flags =
        brixpredict::poseAtTimeResolve(source, requestNanos, horizonLimitNanos, *settings, out);
    if (flags < 0) {
        *out = BrixTimedPose{};
        return 0;
    }
    return flags;
}

}  // extern "C"
