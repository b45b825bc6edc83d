#include "predict/pose_at_time.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// A quaternion in double precision, x, y, z, w as a pose stores it.
struct Quat {
    double x, y, z, w;
};

// Holds positions and also rotation vectors (axis times angle in radians), so one fit routine
// serves both.
struct Vec {
    double x, y, z;
};

// A quaternion whose norm is not above this has no usable direction, and normalising it would only
// magnify rounding noise.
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

// Has no zero check of its own: poseSlerp passes a blend of two unit quaternions with a
// non-negative dot product, and poseExtrapolate tests the result with finite.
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
    // q and -q are the same rotation; the one with w >= 0 has the angle of at most half a turn.
    if (q.w < 0.0) q = scaled(q, -1.0);
    const double s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    // Avoids 0/0 below: near the identity w is about 1, and the factor tends to 2.
    if (s < 1e-12) return Vec{2.0 * q.x, 2.0 * q.y, 2.0 * q.z};
    // atan2 gives the half angle and stays accurate for small ones, where acos(w) would not. A
    // quarter turn about z, (0, 0, 0.7071, 0.7071), has s = 0.7071 and k = 2.2214, hence z =
    // 1.5708.
    const double k = 2.0 * std::atan2(s, q.w) / s;
    return Vec{q.x * k, q.y * k, q.z * k};
}

// logOf for the small rotation between consecutive samples: the arc tangent's series where it
// is exact to a few parts in 10^8 (a turn of up to 0.2 rad), logOf beyond.
Vec smallLogOf(Quat q) {
    if (q.w < 0.0) q = scaled(q, -1.0);
    const double s2 = q.x * q.x + q.y * q.y + q.z * q.z;
    if (!(q.w > 0.0) || s2 > 0.01 * q.w * q.w) return logOf(q);
    const double x2 = s2 / (q.w * q.w);
    // 2 atan(x) / s with x = s / w
    const double k = 2.0 / q.w * (1.0 - x2 / 3.0 + x2 * x2 / 5.0 - x2 * x2 * x2 / 7.0);
    return Vec{q.x * k, q.y * k, q.z * k};
}

// Inverse of logOf: a rotation vector back to a quaternion. For tiny angles sin(angle / 2) / angle
// is replaced by its limit 0.5, which leaves the result a unit quaternion to within rounding.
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
    // s[k] sums tau^k and t[k] sums y * tau^k: the matrix and right-hand sides of the normal
    // equations. The three axes share the matrix, so it is built once.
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
        // Cofactors of the symmetric matrix (a b c; b c d; c d e), reused by the determinant and
        // the solutions.
        const double m00 = c * e - d * d, m01 = b * e - c * d, m02 = b * d - c * c;
        const double det = a * m00 - b * m01 + c * m02;
        const double scale = a * c * e;
        // The determinant is measured against the product of the diagonal, so the test does not
        // depend on the unit of time. With fewer than three distinct times it is practically zero,
        // and the straight line below is fitted instead.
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
    // Written negated so that a NaN also fails. For tau -0.02, -0.01, 0 and y equal to tau, s is
    // 3, -0.03, 0.0005 and det is 0.0006; t[0] = -0.03 and t[1] = 0.0005 then give c1 = 1 and c0 =
    // 0.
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
        // Scaling the whole vector keeps its direction: length 25 against a bound of 20 gives the
        // factor 0.8.
        const double k = l > 0.0 && std::isfinite(l) ? most / l : 0.0;
        return Vec{v.x * k, v.y * k, v.z * k};
    }
    return v;
}

// The factor of the fit's c2 (half the acceleration) over h seconds: h^2 for an acceleration
// that lasts, 2 tau^2 (h/tau - 1 + e^(-h/tau)) for one that fades with time constant tau.
double accelerationFactor(double h, double decay) {
    if (decay <= 0.0) return h * h;
    // For h much shorter than decay the result approaches h^2; for much longer it grows only
    // linearly, as the speed gained levels off. With h = decay = 0.04 it is 0.0032 * 0.3679 =
    // 0.00118, against 0.0016 undamped.
    const double x = h / decay;
    return 2.0 * decay * decay * (x - 1.0 + std::exp(-x));
}

BrixVector3 toFloat(const Vec& v) {
    return BrixVector3{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

Vec toVec(const BrixVector3& v) {
    return Vec{v.x, v.y, v.z};
}

// offset * anchor + rate * h + halfAcceleration * kPoses + halfRateAcceleration * kRates.
Vec displacement(const BrixVector3& offset, const BrixVector3& rate,
                 const BrixVector3& halfAcceleration, const BrixVector3& halfRateAcceleration,
                 double anchor, double h, double kPoses, double kRates) {
    return Vec{anchor * offset.x + rate.x * h + kPoses * halfAcceleration.x +
                   kRates * halfRateAcceleration.x,
               anchor * offset.y + rate.y * h + kPoses * halfAcceleration.y +
                   kRates * halfRateAcceleration.y,
               anchor * offset.z + rate.z * h + kPoses * halfAcceleration.z +
                   kRates * halfRateAcceleration.z};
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

// ---- the reported rates ----

double component(const Vec& v, int a) {
    return a == 0 ? v.x : (a == 1 ? v.y : v.z);
}

void setComponent(Vec* v, int a, double value) {
    (a == 0 ? v->x : (a == 1 ? v->y : v->z)) = value;
}

Vec rotateBy(const Quat& q, const Vec& v) {
    const Quat p = multiply(multiply(q, Quat{v.x, v.y, v.z, 0.0}), conjugate(q));
    return Vec{p.x, p.y, p.z};
}

bool finite(const Vec& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// How one channel's rates agree with the steps of the poses, per axis: the sums of squares of
// the step rates and of their differences from the mean rates, either sign. Late rates differ
// from the steps by their lateness times the acceleration: the products of the differences with
// the rates' own change tell the lateness.
struct Agreement {
    int steps = 0;
    bool anyRate = false;
    // A step where the poses moved fast while the rates at both its ends were exactly zero: a
    // channel filled only at times (derived mode's release velocity during a hold).
    bool zeroWhileMoving = false;
    double stepSquares[3] = {};
    double plusSquares[3] = {};
    double minusSquares[3] = {};
    double plusLag[3] = {};
    double minusLag[3] = {};
    double changeSquares[3] = {};
    // Each step's difference, either sign, for the medians.
    double plus[3][POSE_FIT_MAX_SAMPLES];
    double minus[3][POSE_FIT_MAX_SAMPLES];
};

// The median of |v|, reordering v.
double medianMagnitude(double* v, int n) {
    for (int i = 0; i < n; ++i) v[i] = std::fabs(v[i]);
    std::nth_element(v, v + n / 2, v + n);
    return v[n / 2];
}

// `curvature`: the rates' second difference about the step (before + after - the two ends), or
// zero: the mean of a rate over a step is the mean of its ends less a twelfth of its second
// derivative times the step squared.
void addStep(const Vec& step, const Vec& rateA, const Vec& rateB, const Vec& curvature, double dt,
             Agreement* g) {
    for (int a = 0; a < 3; ++a) {
        const double ra = component(rateA, a);
        const double rb = component(rateB, a);
        const double d = component(step, a);
        const double m = 0.5 * (ra + rb) - component(curvature, a) / 24.0;
        const double change = (rb - ra) / dt;
        g->stepSquares[a] += d * d;
        g->plusSquares[a] += (d - m) * (d - m);
        g->minusSquares[a] += (d + m) * (d + m);
        g->plus[a][g->steps] = d - m;
        g->minus[a][g->steps] = d + m;
        g->plusLag[a] += (d - m) * change;
        g->minusLag[a] += (d + m) * -change;
        g->changeSquares[a] += change * change;
    }
    ++g->steps;
}

// Per axis: 0 the rates disagree, +1 or -1 they agree with that sign; `residual` the RMS of the
// difference (for the weights), `total` its sum over the axes (to choose between frames).
struct Trust {
    int sign[3] = {};
    double weight[3] = {};  // of an axis that agrees: its rates' share of the motion (0 to 1]
    double residual[3] = {};
    double total = 0;
};

Trust trustOf(Agreement& g, double floor, double share, double slowest,
              const PoseAtTimeSettings& settings) {
    Trust t;
    if (g.steps < settings.rateMinSteps || g.steps <= 0) {
        t.total = INFINITY;
        return t;
    }
    const double n = g.steps;
    // The channel's speed and lateness over its three axes, each with the sign that fits it: an
    // axis that hardly moves tells neither by itself.
    double speedSquares = 0.0;
    double lagSum = 0.0;
    double changeSquares = 0.0;
    int sign[3];
    for (int a = 0; a < 3; ++a) {
        const double plus = std::sqrt(g.plusSquares[a] / n);
        const double minus = std::sqrt(g.minusSquares[a] / n);
        sign[a] = plus <= minus ? 1 : -1;
        t.residual[a] = plus <= minus ? plus : minus;
        t.total += t.residual[a];
        speedSquares += g.stepSquares[a];
        lagSum += sign[a] > 0 ? g.plusLag[a] : g.minusLag[a];
        changeSquares += g.changeSquares[a];
    }
    const double speed = std::sqrt(speedSquares / n);
    const double lag = changeSquares > 0.0 ? lagSum / changeSquares : 0.0;
    const double mostLag = static_cast<double>(settings.rateMaxLagNanos) / kNanosPerSecond;
    // An axis's own speed sets its limit: a still axis must agree within the floor.
    // All-zero rates carry nothing, whatever the poses do; NaN never agrees. Slower than
    // `slowest` the poses alone predict within little: rates noisier than the floor would only
    // add their noise.
    if (!g.anyRate || g.zeroWhileMoving || speed < slowest || !(std::fabs(lag) <= mostLag)) {
        return t;
    }
    for (int a = 0; a < 3; ++a) {
        // The RMS difference, or failing it half as much in the median: a step or two where the
        // motion's jerk outruns the comparison must not drop rates that agree everywhere else.
        const double limit = floor + share * std::sqrt(g.stepSquares[a] / n);
        const double from = settings.rateBlendFrom;
        const double to = settings.rateBlendTo > from ? settings.rateBlendTo : from;
        double ratio = t.residual[a] / limit;
        if (ratio > from) {
            const double median =
                medianMagnitude(sign[a] > 0 ? g.plus[a] : g.minus[a], g.steps) / (0.5 * limit);
            if (median < ratio) ratio = median;
        }
        if (!(ratio <= from) && !(ratio < to)) continue;
        t.sign[a] = sign[a];
        t.weight[a] = ratio <= from ? 1.0 : (to - ratio) / (to - from);
    }
    return t;
}

// A least-squares fit of y(tau) = c0 + c1 tau + ... + c_order tau^order to values (weight
// wy) and rates y'(tau) (weight wr, where `useRate`), tau scaled by `span` for the
// conditioning. False when the normal equations are singular.
bool fitWithRates(const double* tau, const double* y, const double* rate, int n, int order,
                  double span, double wy, double wr, double c[4]) {
    const int m = order + 1;
    double a[4][5] = {};
    for (int i = 0; i < n; ++i) {
        const double u = tau[i] / span;
        double p[4];
        double q[4];
        double power = 1.0;
        for (int k = 0; k < m; ++k) {
            p[k] = power;
            // d/dtau of (u^k) = k u^(k-1) / span; rates enter multiplied by span
            q[k] = k == 0 ? 0.0 : k * (k == 1 ? 1.0 : p[k - 1]);
            power *= u;
        }
        for (int r = 0; r < m; ++r) {
            for (int k = 0; k < m; ++k) a[r][k] += wy * p[r] * p[k] + wr * q[r] * q[k];
            a[r][m] += wy * p[r] * y[i] + wr * q[r] * rate[i] * span;
        }
    }
    for (int col = 0; col < m; ++col) {
        int pivot = col;
        for (int r = col + 1; r < m; ++r) {
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        }
        if (!(std::fabs(a[pivot][col]) > 1e-12)) return false;
        if (pivot != col) {
            for (int k = 0; k <= m; ++k) std::swap(a[col][k], a[pivot][k]);
        }
        for (int r = col + 1; r < m; ++r) {
            const double f = a[r][col] / a[col][col];
            for (int k = col; k <= m; ++k) a[r][k] -= f * a[col][k];
        }
    }
    for (int r = m - 1; r >= 0; --r) {
        double v = a[r][m];
        for (int k = r + 1; k < m; ++k) v -= a[r][k] * c[k];
        c[r] = v / a[r][r];
    }
    double scale = 1.0;
    for (int k = 0; k < m; ++k) {
        c[k] /= scale;
        scale *= span;
    }
    for (int k = m; k < 4; ++k) c[k] = 0.0;
    return std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]) && std::isfinite(c[3]);
}

// Replaces the fit of the axes whose rates agree by the fit with those rates, over the newest
// samples within the rate window: velocity (or angular velocity) c1 and half acceleration c2.
// `values` relative to the newest sample, `rates` signed and in the world frame.
struct RateFit {
    Vec rate;
    Vec halfAcceleration;
    int axes = 0;  // bit per axis replaced
};

RateFit fitAxesWithRates(const double* tau, const Vec* values, const Vec* rates, int count,
                         const Trust& trust, double positionNoise, double rateNoise,
                         const PoseAtTimeSettings& settings) {
    RateFit out{};
    const double window = static_cast<double>(settings.rateWindowNanos) / kNanosPerSecond;
    int first = count - 1;
    while (first > 0 && -tau[first - 1] <= window) --first;
    const int n = count - first;
    const double span = -tau[first];
    if (n < 2 || !(span > 0.0)) return out;
    int order =
        settings.rateFitOrder < 1 ? 1 : (settings.rateFitOrder > 3 ? 3 : settings.rateFitOrder);
    if (order > 2 * n - 1) order = 2 * n - 1;
    double y[POSE_FIT_MAX_SAMPLES];
    double r[POSE_FIT_MAX_SAMPLES];
    for (int a = 0; a < 3; ++a) {
        if (trust.sign[a] == 0) continue;
        for (int i = 0; i < n; ++i) {
            y[i] = component(values[first + i], a);
            r[i] = component(rates[first + i], a);
        }
        const double noise = trust.residual[a] > rateNoise ? trust.residual[a] : rateNoise;
        double c[4];
        // Weights relative to a position's, for the rates scaled by the span.
        const double ratio = positionNoise / (noise * span);
        if (!fitWithRates(tau + first, y, r, n, order, span, 1.0, ratio * ratio, c)) {
            continue;
        }
        setComponent(&out.rate, a, c[1]);
        setComponent(&out.halfAcceleration, a, c[2]);
        out.axes |= 1 << a;
    }
    return out;
}

// The rate of each step between consecutive samples at least rateMinStepNanos apart (others
// are marked not usable): of positions (`units` null: values are positions relative to the
// newest) or of orientations (`units` the samples' unit quaternions: the world-frame rotation
// between them).
void stepRates(const double* tau, const Vec* values, const Quat* units, int count,
               const PoseAtTimeSettings& settings, Vec* steps, bool* usable) {
    const double least = static_cast<double>(settings.rateMinStepNanos) / kNanosPerSecond;
    usable[0] = false;
    for (int i = 1; i < count; ++i) {
        const double dt = tau[i] - tau[i - 1];
        usable[i] = dt >= least;
        if (!usable[i]) continue;
        if (units == nullptr) {
            steps[i] =
                Vec{(values[i].x - values[i - 1].x) / dt, (values[i].y - values[i - 1].y) / dt,
                    (values[i].z - values[i - 1].z) / dt};
        } else {
            const Vec r = smallLogOf(multiply(units[i], conjugate(units[i - 1])));
            steps[i] = Vec{r.x / dt, r.y / dt, r.z / dt};
        }
    }
}

bool zero(const Vec& v) {
    return v.x == 0.0 && v.y == 0.0 && v.z == 0.0;
}

// Poses faster than this many agreement floors (ten times the rounding's noise in a step) are
// moving: a measured rate there is never exactly zero.
constexpr double kZeroWhileMovingFloors = 10.0;

// The agreement of a channel's rates with the steps' rates.
Trust agreementOf(const double* tau, const Vec* steps, const bool* usable, const Vec* rates,
                  int count, double floor, double share, double slowest,
                  const PoseAtTimeSettings& settings) {
    Agreement g;
    for (int i = 0; i < count; ++i) {
        if (!finite(rates[i])) {
            Trust none;
            none.total = INFINITY;
            return none;
        }
        if (rates[i].x != 0.0 || rates[i].y != 0.0 || rates[i].z != 0.0) g.anyRate = true;
    }
    for (int i = 1; i < count; ++i) {
        if (!usable[i]) continue;
        Vec curvature{0.0, 0.0, 0.0};
        if (i >= 2 && i + 1 < count) {
            const Vec& b = rates[i - 2];
            const Vec& e = rates[i + 1];
            curvature = Vec{b.x + e.x - rates[i - 1].x - rates[i].x,
                            b.y + e.y - rates[i - 1].y - rates[i].y,
                            b.z + e.z - rates[i - 1].z - rates[i].z};
        }
        addStep(steps[i], rates[i - 1], rates[i], curvature, tau[i] - tau[i - 1], &g);
        if (zero(rates[i - 1]) && zero(rates[i]) &&
            length(steps[i]) > kZeroWhileMovingFloors * floor) {
            g.zeroWhileMoving = true;
        }
    }
    return trustOf(g, floor, share, slowest, settings);
}

int trusted(const Trust& t) {
    return (t.sign[0] != 0) + (t.sign[1] != 0) + (t.sign[2] != 0);
}

// The same from a constant-acceleration (white-jerk) Kalman filter per axis over the newest
// rateFilterSamples samples, measuring the position (orientation) and its rate at each: the
// filter is started afresh on every fit, so it keeps no state between samples. The covariance
// depends on the times alone and is shared by the three axes.
RateFit filterAxesWithRates(const double* tau, const Vec* values, const Vec* rates, int count,
                            const Trust& trust, double positionNoise, double rateNoise,
                            double jerkDensity, const PoseAtTimeSettings& settings) {
    RateFit out{};
    int n = settings.rateFilterSamples < 2 ? 2 : settings.rateFilterSamples;
    if (n > count) n = count;
    if (n < 2) return out;
    const int first = count - n;
    const double rp = positionNoise * positionNoise;
    double x[3][3];  // per axis: value, rate, acceleration
    for (int a = 0; a < 3; ++a) {
        x[a][0] = component(values[first], a);
        x[a][1] = component(rates[first], a);
        x[a][2] = 0.0;
    }
    // Known value and rate, unknown acceleration.
    double P[3][3] = {{rp, 0, 0}, {0, rateNoise * rateNoise, 0}, {0, 0, 1e6}};
    for (int i = first + 1; i < count; ++i) {
        double dt = tau[i] - tau[i - 1];
        if (!(dt > 0.0)) dt = 1e-6;
        const double d2 = dt * dt, d3 = d2 * dt, d4 = d3 * dt, d5 = d4 * dt;
        // P = F P F' + q Q
        double fp[3][3];
        for (int c = 0; c < 3; ++c) {
            fp[0][c] = P[0][c] + dt * P[1][c] + 0.5 * d2 * P[2][c];
            fp[1][c] = P[1][c] + dt * P[2][c];
            fp[2][c] = P[2][c];
        }
        double pn[3][3];
        for (int r = 0; r < 3; ++r) {
            pn[r][0] = fp[r][0] + dt * fp[r][1] + 0.5 * d2 * fp[r][2];
            pn[r][1] = fp[r][1] + dt * fp[r][2];
            pn[r][2] = fp[r][2];
        }
        const double q[3][3] = {
            {d5 / 20, d4 / 8, d3 / 6}, {d4 / 8, d3 / 3, d2 / 2}, {d3 / 6, d2 / 2, dt}};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) pn[r][c] += jerkDensity * q[r][c];
        }
        // Gain for the measurement of value and rate: K = P H' S^-1, H = [I2 0].
        const double s00 = pn[0][0] + rp, s01 = pn[0][1], s10 = pn[1][0];
        const double s11 = pn[1][1] + rateNoise * rateNoise;
        const double det = s00 * s11 - s01 * s10;
        if (!(std::fabs(det) > 0.0)) return out;
        const double i00 = s11 / det, i01 = -s01 / det, i10 = -s10 / det, i11 = s00 / det;
        double k[3][2];
        for (int r = 0; r < 3; ++r) {
            k[r][0] = pn[r][0] * i00 + pn[r][1] * i10;
            k[r][1] = pn[r][0] * i01 + pn[r][1] * i11;
        }
        for (int a = 0; a < 3; ++a) {
            double* s = x[a];
            const double p0 = s[0] + dt * s[1] + 0.5 * d2 * s[2];
            const double p1 = s[1] + dt * s[2];
            const double p2 = s[2];
            const double e0 = component(values[i], a) - p0;
            const double e1 = component(rates[i], a) - p1;
            s[0] = p0 + k[0][0] * e0 + k[0][1] * e1;
            s[1] = p1 + k[1][0] * e0 + k[1][1] * e1;
            s[2] = p2 + k[2][0] * e0 + k[2][1] * e1;
        }
        // P = (I - K H) P
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                P[r][c] = pn[r][c] - k[r][0] * pn[0][c] - k[r][1] * pn[1][c];
            }
        }
    }
    for (int a = 0; a < 3; ++a) {
        if (trust.sign[a] == 0 || !std::isfinite(x[a][1]) || !std::isfinite(x[a][2])) continue;
        setComponent(&out.rate, a, x[a][1]);
        setComponent(&out.halfAcceleration, a, 0.5 * x[a][2]);
        out.axes |= 1 << a;
    }
    return out;
}

// The fit with rates of the settings' method.
RateFit rateFitOf(const double* tau, const Vec* values, const Vec* rates, int count,
                  const Trust& trust, double positionNoise, double rateNoise, double jerkDensity,
                  const PoseAtTimeSettings& settings) {
    if (trusted(trust) == 0) return RateFit{};
    if (settings.rateMethod == POSE_RATES_WINDOW_FIT) {
        return fitAxesWithRates(tau, values, rates, count, trust, positionNoise, rateNoise,
                                settings);
    }
    return filterAxesWithRates(tau, values, rates, count, trust, positionNoise, rateNoise,
                               jerkDensity, settings);
}

void applySigns(const Trust& t, Vec* rates, int count) {
    for (int a = 0; a < 3; ++a) {
        if (t.sign[a] >= 0) continue;
        for (int i = 0; i < count; ++i) setComponent(&rates[i], a, -component(rates[i], a));
    }
}

int inversions(const Trust& t, int axes) {
    int bits = 0;
    for (int a = 0; a < 3; ++a) {
        if ((axes & (1 << a)) != 0 && t.sign[a] < 0) bits |= 1 << a;
    }
    return bits;
}

// Takes the fit with rates for its axes, each by its weight: the rest of the rate and the
// poses' acceleration (`half`, which fades) stay the poses' fit's; the acceleration with rates
// goes to `rateHalf`, which lasts.
void adopt(const RateFit& f, const Trust& t, Vec* rate, Vec* half, Vec* rateHalf) {
    for (int a = 0; a < 3; ++a) {
        if ((f.axes & (1 << a)) == 0) continue;
        const double w = t.weight[a];
        if (w >= 1.0) {
            setComponent(rate, a, component(f.rate, a));
            setComponent(half, a, 0.0);
            setComponent(rateHalf, a, component(f.halfAcceleration, a));
            continue;
        }
        setComponent(rate, a, w * component(f.rate, a) + (1.0 - w) * component(*rate, a));
        setComponent(half, a, (1.0 - w) * component(*half, a));
        setComponent(rateHalf, a, w * component(f.halfAcceleration, a));
    }
}

// Bounds the two accelerations together, by one factor.
void boundTogether(Vec* half, Vec* rateHalf, double most) {
    const Vec sum{half->x + rateHalf->x, half->y + rateHalf->y, half->z + rateHalf->z};
    const Vec b = bounded(sum, most);
    if (b.x == sum.x && b.y == sum.y && b.z == sum.z) return;
    const double l = length(sum);
    const double k = l > 0.0 && std::isfinite(l) ? length(b) / l : 0.0;
    *half = Vec{half->x * k, half->y * k, half->z * k};
    *rateHalf = Vec{rateHalf->x * k, rateHalf->y * k, rateHalf->z * k};
}

// Whether every value lies within `band` of every other on each axis (band 0: never).
bool stillWithin(const Vec* values, int n, double band) {
    if (!(band > 0.0)) return false;
    Vec low = values[0];
    Vec high = values[0];
    for (int i = 1; i < n; ++i) {
        low = Vec{std::min(low.x, values[i].x), std::min(low.y, values[i].y),
                  std::min(low.z, values[i].z)};
        high = Vec{std::max(high.x, values[i].x), std::max(high.y, values[i].y),
                   std::max(high.z, values[i].z)};
    }
    return high.x - low.x <= band && high.y - low.y <= band && high.z - low.z <= band;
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

// The first of the newest samples, at most `most` and at most `window` older than the newest.
int32_t newestWithin(const PoseSample* samples, int32_t count, int64_t window, int32_t most) {
    if (most < 1) most = 1;
    int32_t first = count - 1;
    while (first > 0 && count - first < most &&
           brixpredict::elapsed(samples[first - 1].timeNanos, samples[count - 1].timeNanos) <=
               static_cast<uint64_t>(window)) {
        --first;
    }
    return first;
}

// Angular rates are read about the device's own axes when more axes agree so, or as many with
// less disagreement.
bool bodyReadingWins(const Trust& world, const Trust& body) {
    return trusted(body) > trusted(world) ||
           (trusted(body) == trusted(world) && body.total < world.total);
}

// Whether the rates agreed with the poses over the run before a loss of tracking: the channel's
// verdict, which the first samples after the loss take until they can be checked themselves.
// The motion before the loss is not used, only whether the kit's rates could be trusted.
struct Verdict {
    bool given = false;
    Trust linear;
    Trust angular;
    bool body = false;  // the angular rates about the device's own axes
};

Verdict verdictOf(const PoseSample* samples, int32_t count, const PoseAtTimeSettings& settings) {
    Verdict v;
    if (samples == nullptr || count <= 0) return v;
    v.given = true;
    if (count > POSE_FIT_MAX_SAMPLES) {
        samples += count - POSE_FIT_MAX_SAMPLES;
        count = POSE_FIT_MAX_SAMPLES;
    }
    const PoseSample& newest = samples[count - 1];
    double tau[POSE_FIT_MAX_SAMPLES];
    Vec values[POSE_FIT_MAX_SAMPLES];
    Vec rates[POSE_FIT_MAX_SAMPLES];
    for (int32_t i = 0; i < count; ++i) {
        tau[i] = secondsBefore(samples[i], newest);
        values[i] = Vec{samples[i].pose.pos.x - newest.pose.pos.x,
                        samples[i].pose.pos.y - newest.pose.pos.y,
                        samples[i].pose.pos.z - newest.pose.pos.z};
        rates[i] = toVec(samples[i].pose.vecVelocity);
    }
    Vec steps[POSE_FIT_MAX_SAMPLES];
    bool usable[POSE_FIT_MAX_SAMPLES];
    const int32_t shortFirst =
        newestWithin(samples, count, settings.shortCheckWindowNanos, settings.shortCheckMaxSamples);
    if (!stillWithin(values + shortFirst, count - shortFirst, settings.stillPositionBand)) {
        stepRates(tau, values, nullptr, count, settings, steps, usable);
        v.linear = agreementOf(tau, steps, usable, rates, count, settings.linearRateFloor,
                               settings.rateAgreementShare, settings.rateMinLinearSpeed, settings);
    }
    // Zeroed, on this rare path, since the compiler cannot tell that only those filled are read.
    Quat units[POSE_FIT_MAX_SAMPLES] = {};
    int32_t used = 0;
    for (int32_t i = shortFirst; i < count; ++i) {
        const Quat q = toQuat(samples[i].pose.rot);
        const double n = norm(q);
        if (!(n > kDegenerateNorm) || !std::isfinite(n)) continue;
        tau[used] = tau[i];
        units[used] = scaled(q, 1.0 / n);
        rates[used] = toVec(samples[i].pose.vecAngularVelocity);
        ++used;
    }
    stepRates(tau, values, units, used, settings, steps, usable);
    const Trust asGiven =
        agreementOf(tau, steps, usable, rates, used, settings.angularRateFloor,
                    settings.angularAgreementShare, settings.rateMinAngularSpeed, settings);
    for (int32_t i = 0; i < used; ++i) rates[i] = rotateBy(units[i], rates[i]);
    const Trust asBody =
        agreementOf(tau, steps, usable, rates, used, settings.angularRateFloor,
                    settings.angularAgreementShare, settings.rateMinAngularSpeed, settings);
    v.body = bodyReadingWins(asGiven, asBody);
    v.angular = v.body ? asBody : asGiven;
    return v;
}

// The rates of the axes a trust takes, with its signs; `axes` gets a bit per axis. Whole, also
// on an axis that agreed only in part: at one sample the poses give no motion to blend with,
// and scaling the rates down there raised the hands' judder with noisy rates (walk 1.30 to
// 1.42 mm).
Vec signedRates(const Vec& rate, const Trust& t, int* axes) {
    Vec out{0.0, 0.0, 0.0};
    *axes = 0;
    for (int a = 0; a < 3; ++a) {
        if (t.sign[a] == 0) continue;
        setComponent(&out, a, t.sign[a] * component(rate, a));
        *axes |= 1 << a;
    }
    return out;
}

// The motion of a run of one sample after a loss, from its rates alone where the verdict
// trusts them: no acceleration.
void motionOfRatesAlone(const PoseSample& newest, const Verdict& v,
                        const PoseAtTimeSettings& settings, PoseMotion* motion) {
    int axes = 0;
    const Vec velocity = signedRates(toVec(newest.pose.vecVelocity), v.linear, &axes);
    if (axes != 0 && finite(velocity)) {
        motion->velocity = toFloat(bounded(velocity, settings.maxLinearSpeed));
        motion->parts |= POSE_MOTION_POSITION;
        motion->rates |= axes | inversions(v.linear, axes) << 6;
    }
    const Quat q = toQuat(newest.pose.rot);
    const double n = norm(q);
    if (!(n > kDegenerateNorm) || !std::isfinite(n)) return;
    Vec rate = toVec(newest.pose.vecAngularVelocity);
    if (v.body) rate = rotateBy(scaled(q, 1.0 / n), rate);
    const Vec angular = signedRates(rate, v.angular, &axes);
    if (axes != 0 && finite(angular)) {
        motion->angularVelocity = toFloat(bounded(angular, settings.maxAngularSpeed));
        motion->parts |= POSE_MOTION_ROTATION;
        motion->rates |= axes << 3 | inversions(v.angular, axes) << 9;
        if (v.body) motion->rates |= POSE_RATES_BODY_FRAME;
    }
}

void fitMotionOf(const PoseSample* samples, int32_t count, const PoseSample* earlier,
                 int32_t earlierCount, const PoseAtTimeSettings* settings, PoseMotion* motion) {
    *motion = PoseMotion{};
    const PoseSample& newest = samples[count - 1];
    motion->ordinal = newest.ordinal;
    motion->accelerationGain[0] = static_cast<float>(settings->accelerationGain);
    motion->accelerationDecaySeconds[0] =
        static_cast<float>(static_cast<double>(settings->accelerationDecayNanos) / kNanosPerSecond);
    motion->accelerationGain[1] = static_cast<float>(settings->rateAccelerationGain);
    motion->accelerationDecaySeconds[1] = static_cast<float>(
        static_cast<double>(settings->rateAccelerationDecayNanos) / kNanosPerSecond);
    // A run too short for its own rates' check takes the verdict of the run before its loss.
    Verdict verdict;
    if (settings->useRates != 0 && count - 1 < settings->rateMinSteps) {
        verdict = verdictOf(earlier, earlierCount, *settings);
    }
    if (count < 2) {
        if (verdict.given) motionOfRatesAlone(samples[count - 1], verdict, *settings, motion);
        return;
    }
    if (count > POSE_FIT_MAX_SAMPLES) {
        samples += count - POSE_FIT_MAX_SAMPLES;
        count = POSE_FIT_MAX_SAMPLES;
    }
    // The poses' own fit takes the newest samples of its window; the rates are checked over
    // every sample given.
    const int32_t first =
        newestWithin(samples, count, settings->poseFitWindowNanos, settings->poseFitMaxSamples);
    // The angular rates' check and the still band read the newest samples of a shorter window
    // than the velocities' check: over the longer one, rates 8 ms late passed the angular check
    // where the motion changes little, while it is what keeps noisy velocities from agreeing
    // by chance.
    const int32_t shortFirst = newestWithin(samples, count, settings->shortCheckWindowNanos,
                                            settings->shortCheckMaxSamples);
    const int32_t fitted = count - first;
    const double span =
        static_cast<double>(brixpredict::elapsed(samples[first].timeNanos, newest.timeNanos));
    if (!(span >= static_cast<double>(settings->minFitSpanNanos)) || span <= 0.0) return;
    const bool quadratic = fitted >= settings->minAccelerationSamples &&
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
        // The oldest sample of the poses' fit has no neighbour before it there.
        if (i == first) continue;
        if (tau[i + 1] - tau[i] < burst && tau[i] - tau[i - 1] > 2.0 * burst) {
            retimed[i] = 0.5 * (tau[i - 1] + tau[i + 1]);
        }
    }
    Fit fit;
    if (fitMotion(retimed + first, values + first, fitted, quadratic, &fit)) {
        motion->positionOffset = toFloat(fit.c0);
        Vec velocity = fit.c1;
        Vec half = fit.c2;
        Vec rateHalf{0.0, 0.0, 0.0};
        if (settings->useRates != 0) {
            Vec rates[POSE_FIT_MAX_SAMPLES];
            for (int32_t i = 0; i < count; ++i) rates[i] = toVec(samples[i].pose.vecVelocity);
            Vec steps[POSE_FIT_MAX_SAMPLES];
            bool usable[POSE_FIT_MAX_SAMPLES];
            stepRates(retimed, values, nullptr, count, *settings, steps, usable);
            Trust trust = verdict.given
                              ? verdict.linear
                              : agreementOf(retimed, steps, usable, rates, count,
                                            settings->linearRateFloor, settings->rateAgreementShare,
                                            settings->rateMinLinearSpeed, *settings);
            applySigns(trust, rates, count);
            const RateFit f =
                rateFitOf(retimed, values, rates, count, trust, settings->linearPositionNoise,
                          settings->linearRateNoise, settings->linearJerkDensity, *settings);
            adopt(f, trust, &velocity, &half, &rateHalf);
            motion->rates |= f.axes | inversions(trust, f.axes) << 6;
        }
        if (stillWithin(values + shortFirst, count - shortFirst, settings->stillPositionBand)) {
            // A position that stayed within the reports' rounding (0.1 mm) over the whole window
            // is still: the fitted acceleration of its rounding steps would throw it about
            // further with every millisecond of horizon. A straight line through the poses'
            // window stays, so that a motion's start is not held back until it leaves the band.
            Fit linear;
            const bool fits = fitMotion(retimed + first, values + first, fitted, false, &linear);
            motion->positionOffset = toFloat(fits ? linear.c0 : Vec{0.0, 0.0, 0.0});
            velocity = fits ? linear.c1 : Vec{0.0, 0.0, 0.0};
            half = Vec{0.0, 0.0, 0.0};
            rateHalf = Vec{0.0, 0.0, 0.0};
            motion->rates &= ~(POSE_RATES_VELOCITY | POSE_RATES_VELOCITY_INVERTED);
        }
        motion->velocity = toFloat(bounded(velocity, settings->maxLinearSpeed));
        boundTogether(&half, &rateHalf, 0.5 * settings->maxLinearAcceleration);
        motion->halfAcceleration = toFloat(half);
        motion->halfRateAcceleration = toFloat(rateHalf);
        motion->parts |= POSE_MOTION_POSITION;
    }

    // Orientation: rotation vectors of each sample relative to the newest, fitted the same way.
    Quat reference = toQuat(newest.pose.rot);
    const double referenceNorm = norm(reference);
    if (!(referenceNorm > kDegenerateNorm) || !std::isfinite(referenceNorm)) return;
    const Quat inverse = conjugate(scaled(reference, 1.0 / referenceNorm));
    Quat units[POSE_FIT_MAX_SAMPLES];
    Vec angular[POSE_FIT_MAX_SAMPLES];
    int32_t used = 0;
    int32_t usedFirst = 0;  // the first of them in the poses' fit
    for (int32_t i = std::min(first, shortFirst); i < count; ++i) {
        Quat q = toQuat(samples[i].pose.rot);
        const double n = norm(q);
        if (!(n > kDegenerateNorm) || !std::isfinite(n)) continue;
        if (i < first) usedFirst = used + 1;
        tau[used] = retimed[i];
        units[used] = scaled(q, 1.0 / n);
        // Rotation vectors only where a fit reads them: the poses' window and the filter's.
        values[used] = i >= first || i >= count - settings->rateFilterSamples
                           ? logOf(multiply(units[used], inverse))
                           : Vec{0.0, 0.0, 0.0};
        angular[used] = toVec(samples[i].pose.vecAngularVelocity);
        ++used;
    }
    const int32_t usedFitted = used - usedFirst;
    if (usedFitted < 2 ||
        !fitMotion(tau + usedFirst, values + usedFirst, usedFitted,
                   quadratic && usedFitted >= settings->minAccelerationSamples, &fit)) {
        return;
    }
    motion->rotationOffset = toFloat(fit.c0);
    Vec velocity = fit.c1;
    Vec half = fit.c2;
    Vec rateHalf{0.0, 0.0, 0.0};
    if (settings->useRates != 0) {
        // The rates about the world's axes, or about the device's own: whichever agrees.
        Vec steps[POSE_FIT_MAX_SAMPLES];
        bool usable[POSE_FIT_MAX_SAMPLES];
        stepRates(tau, values, units, used, *settings, steps, usable);
        Trust asGiven =
            agreementOf(tau, steps, usable, angular, used, settings->angularRateFloor,
                        settings->angularAgreementShare, settings->rateMinAngularSpeed, *settings);
        // And about the device's own, always: where a turn keeps to one axis both readings
        // agree, and taking the device's only when the world's missed an axis flipped between
        // the two from one sample to the next (the hands judder more than holding's then).
        Vec world[POSE_FIT_MAX_SAMPLES];
        for (int32_t i = 0; i < used; ++i) world[i] = rotateBy(units[i], angular[i]);
        Trust asBody =
            agreementOf(tau, steps, usable, world, used, settings->angularRateFloor,
                        settings->angularAgreementShare, settings->rateMinAngularSpeed, *settings);
        if (verdict.given) {
            asGiven = verdict.body ? Trust{} : verdict.angular;
            asBody = verdict.body ? verdict.angular : Trust{};
        }
        const bool body = verdict.given ? verdict.body : bodyReadingWins(asGiven, asBody);
        Vec* rates = body ? world : angular;
        const Trust& trust = body ? asBody : asGiven;
        applySigns(trust, rates, used);
        const RateFit f =
            rateFitOf(tau, values, rates, used, trust, settings->angularPositionNoise,
                      settings->angularRateNoise, settings->angularJerkDensity, *settings);
        adopt(f, trust, &velocity, &half, &rateHalf);
        motion->rates |= f.axes << 3 | inversions(trust, f.axes) << 9;
        if (body && f.axes != 0) motion->rates |= POSE_RATES_BODY_FRAME;
    }
    motion->angularVelocity = toFloat(bounded(velocity, settings->maxAngularSpeed));
    boundTogether(&half, &rateHalf, 0.5 * settings->maxAngularAcceleration);
    motion->halfAngularAcceleration = toFloat(half);
    motion->halfAngularRateAcceleration = toFloat(rateHalf);
    motion->parts |= POSE_MOTION_ROTATION;
}

}  // namespace

extern "C" {

PoseAtTimeSettings poseAtTimeDefaultSettings(void) {
    PoseAtTimeSettings s;
    s.fitWindowNanos = 600000000;
    s.fitMaxSamples = 32;
    s.shortCheckWindowNanos = 400000000;
    s.shortCheckMaxSamples = 16;
    s.poseFitWindowNanos = 80000000;
    s.poseFitMaxSamples = 12;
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
    s.useRates = 1;
    s.rateMinSteps = 3;
    s.rateMinStepNanos = 4000000;
    s.rateAgreementShare = 0.006;
    s.angularAgreementShare = 0.003;
    s.rateMaxLagNanos = 2000000;
    s.linearRateFloor = 0.0035;
    s.angularRateFloor = 0.006;
    s.rateMinLinearSpeed = 0.01;
    s.rateMinAngularSpeed = 0.01;
    s.rateWindowNanos = 35000000;
    s.rateFitOrder = 3;
    s.linearPositionNoise = 0.0001;
    s.linearRateNoise = 0.003;
    s.angularPositionNoise = 0.0002;
    s.angularRateNoise = 0.01;
    s.rateMethod = POSE_RATES_FILTER;
    s.rateFilterSamples = 6;
    s.linearJerkDensity = 500.0;
    s.angularJerkDensity = 5000.0;
    s.rateBlendFrom = 0.8;
    s.rateBlendTo = 1.2;
    s.rateAccelerationGain = 1.0;
    s.rateAccelerationDecayNanos = 0;
    s.stillPositionBand = 0.00011;
    return s;
}

BrixQuatXYZW poseSlerp(BrixQuatXYZW a, BrixQuatXYZW b, double u) {
    Quat qa = toQuat(a);
    Quat qb = toQuat(b);
    const double na = norm(qa);
    const double nb = norm(qb);
    if (!(na > kDegenerateNorm) || !(nb > kDegenerateNorm) || !std::isfinite(na) ||
        !std::isfinite(nb)) {
        // With either input unusable, a comes back exactly as given, not normalised.
        return a;
    }
    qa = scaled(qa, 1.0 / na);
    qb = scaled(qb, 1.0 / nb);
    double dot = qa.x * qb.x + qa.y * qb.y + qa.z * qb.z + qa.w * qb.w;
    // Flipping one sign takes the shorter arc. At u = 1 the result may therefore be b negated,
    // which is the same rotation.
    if (dot < 0.0) {
        qb = scaled(qb, -1.0);
        dot = -dot;
    }
    double wa = 1.0 - u;
    double wb = u;
    // Close together, the sine ratio loses precision; the chord is as good there.
    if (dot < 0.9995) {
        // Here the angle lies between about 0.03 and a quarter turn, so sine cannot be zero. From
        // the identity to a quarter turn about z at u = 0.5, both weights are 0.5412 and z becomes
        // 0.3827, an eighth of a turn.
        const double angle = std::acos(dot);
        const double sine = std::sin(angle);
        wa = std::sin((1.0 - u) * angle) / sine;
        wb = std::sin(u * angle) / sine;
    }
    // The chord weights give a length slightly below one, so the blend is normalised again.
    return toFloatUnit(Quat{wa * qa.x + wb * qb.x, wa * qa.y + wb * qb.y, wa * qa.z + wb * qb.z,
                            wa * qa.w + wb * qb.w});
}

void poseInterpolate(const TrackedDevicePose* a, const TrackedDevicePose* b, double u,
                     BrixVector3* pos, BrixQuatXYZW* rot) {
    // The cast makes the subtraction run in double, so the difference of two close floats is not
    // rounded before scaling.
    pos->x = static_cast<float>(a->pos.x + u * (static_cast<double>(b->pos.x) - a->pos.x));
    pos->y = static_cast<float>(a->pos.y + u * (static_cast<double>(b->pos.y) - a->pos.y));
    pos->z = static_cast<float>(a->pos.z + u * (static_cast<double>(b->pos.z) - a->pos.z));
    *rot = poseSlerp(a->rot, b->rot, u);
}

void poseFitMotion(const PoseSample* samples, int32_t count, const PoseAtTimeSettings* settings,
                   PoseMotion* motion) {
    fitMotionOf(samples, count, nullptr, 0, settings, motion);
}

void poseFitMotionAfterLoss(const PoseSample* samples, int32_t count, const PoseSample* earlier,
                            int32_t earlierCount, const PoseAtTimeSettings* settings,
                            PoseMotion* motion) {
    fitMotionOf(samples, count, earlier, earlierCount, settings, motion);
}

void poseExtrapolate(const TrackedDevicePose* newest, const PoseMotion* motion,
                     int64_t horizonNanos, const PoseAtTimeSettings* settings, BrixVector3* pos,
                     BrixQuatXYZW* rot) {
    *pos = newest->pos;
    *rot = newest->rot;
    if (horizonNanos <= 0) return;
    const double h = static_cast<double>(horizonNanos) / kNanosPerSecond;
    const double anchor = settings->anchorToFit;
    const double kPoses =
        motion->accelerationGain[0] * accelerationFactor(h, motion->accelerationDecaySeconds[0]);
    const double kRates = (motion->rates & (POSE_RATES_VELOCITY | POSE_RATES_ANGULAR)) == 0
                              ? kPoses
                              : motion->accelerationGain[1] *
                                    accelerationFactor(h, motion->accelerationDecaySeconds[1]);
    if ((motion->parts & POSE_MOTION_POSITION) != 0) {
        const Vec d =
            displacement(motion->positionOffset, motion->velocity, motion->halfAcceleration,
                         motion->halfRateAcceleration, anchor, h, kPoses, kRates);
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
                                   motion->halfAngularAcceleration,
                                   motion->halfAngularRateAcceleration, anchor, h, kPoses, kRates);
        const BrixQuatXYZW q = toFloatUnit(multiply(expOf(r), scaled(reference, 1.0 / n)));
        if (finite(q)) *rot = q;
    }
}

// Fit and projection in one step, for a single horizon; count must be at least 1, since both
// halves use the last sample.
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
        // Equal times are allowed; a step backwards rejects the whole array, and the result stays
        // the cleared record.
        if (samples[i].timeNanos < samples[i - 1].timeNanos) return 0;
    }
    ArraySource source{samples, static_cast<uint32_t>(count)};
    const int32_t flags =
        brixpredict::poseAtTimeResolve(source, requestNanos, horizonLimitNanos, *settings, out);
    // A negative result is reported as 0, and the record is cleared again in case it was partly
    // filled.
    if (flags < 0) {
        *out = BrixTimedPose{};
        return 0;
    }
    return flags;
}

}  // extern "C"
