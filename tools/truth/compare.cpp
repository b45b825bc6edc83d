/*
 * Measures how far predicted poses lie from the true ones, for each device and each horizon ahead
 * of an instant. truthCompare walks the instants in order, asks the caller's hooks for a predicted
 * and a held pose, and collects the errors in one set of lists per device and horizon. Only at the
 * end are the lists reduced to median, 95th percentile and maximum, which truthComparisonPrint
 * lays out as a table. An error that cannot be computed counts as infinite, so it worsens the
 * figures instead of dropping out. truthStateExtrapolate stands apart from that path: it makes a
 * prediction out of the truth itself.
 */
#include "truth/compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "common/device_names.h"

namespace {

constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;

// A NaN would break the ordering std::sort relies on; infinity sorts last and shows up in the
// maximum.
double finiteOrInfinite(double e) {
    return std::isfinite(e) ? e : std::numeric_limits<double>::infinity();
}

// An all-zero quaternion is no rotation. In the truth it means that there is no orientation to
// compare, and only the position is then measured.
bool zeroRotation(const BrixQuatXYZW& q) {
    return q.x == 0 && q.y == 0 && q.z == 0 && q.w == 0;
}

// Sorts the list in place; an empty one gives all zeros.
TruthErrorStats statsOf(std::vector<double>* values) {
    return truthErrorStats(values->data(), static_cast<uint32_t>(values->size()));
}

// The lists of one device and horizon. Their lengths may differ, since a held pose, an answer or a
// true orientation can each be absent for a given sample.
struct Samples {
    std::vector<double> position;
    std::vector<double> orientation;
    std::vector<double> heldPosition;
    std::vector<double> heldOrientation;
};

// The state oracles' differences: 5 ms either side of the sample.
constexpr int64_t kStateStepMicros = 5000;

// The rotation arithmetic runs in double and goes back to float only when the pose is stored,
// because differences over 5 ms are small.
struct Rot {
    double x, y, z, w;
};

struct Vec3 {
    double v[3];
};

// Scales to unit length, which conjRot and logOf rely on. It divides by the norm, so q must not be
// all zeros.
Rot rotOf(const BrixQuatXYZW& q) {
    const double n = std::sqrt(static_cast<double>(q.x) * q.x + static_cast<double>(q.y) * q.y +
                               static_cast<double>(q.z) * q.z + static_cast<double>(q.w) * q.w);
    return Rot{q.x / n, q.y / n, q.z / n, q.w / n};
}

// The quaternion product a * b: the rotation b followed by a.
Rot mulRot(const Rot& a, const Rot& b) {
    return Rot{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
               a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
               a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
               a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// For a unit quaternion the conjugate is the inverse.
Rot conjRot(const Rot& q) {
    return Rot{-q.x, -q.y, -q.z, q.w};
}

// The rotation vector along the shorter arc.
Vec3 logOf(Rot q) {
    // q and -q are the same rotation. Taking the one with w >= 0 keeps the angle at 180 degrees or
    // less.
    if (q.w < 0) q = Rot{-q.x, -q.y, -q.z, -q.w};
    const double s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    // k is the angle over the sine of its half, which tends to 2 as the angle vanishes; the
    // constant avoids 0 / 0. For a quarter turn about z, z = w = 0.7071, k is about 2.221 and the
    // vector's z is 1.571, or 90 degrees.
    const double k = s < 1e-12 ? 2.0 : 2.0 * std::atan2(s, q.w) / s;
    return Vec3{{q.x * k, q.y * k, q.z * k}};
}

Rot expOf(const Vec3& r) {
    const double angle = std::sqrt(r.v[0] * r.v[0] + r.v[1] * r.v[1] + r.v[2] * r.v[2]);
    // The inverse of logOf. sin(angle / 2) / angle tends to 0.5, which stands in for tiny angles
    // where the division would fail.
    const double k = angle < 1e-12 ? 0.5 : std::sin(0.5 * angle) / angle;
    return Rot{r.v[0] * k, r.v[1] * k, r.v[2] * k, std::cos(0.5 * angle)};
}

}  // namespace

extern "C" {

// Sorts the caller's array in place, so its order is lost. The values must hold no NaN.
TruthErrorStats truthErrorStats(double* values, uint32_t count) {
    TruthErrorStats s{0, 0, 0, 0};
    if (count == 0) return s;
    std::sort(values, values + count);
    const double* v = values;
    const size_t n = count;
    s.count = count;
    // An even count takes the mean of the middle two: 1, 2, 3, 10 give 2.5.
    s.median = n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    // Nearest rank, counted from one: 30 values give ceil(28.5) = 29, so v[28]. No interpolation
    // is done, so the figure is one of the measured values.
    const size_t rank = static_cast<size_t>(std::ceil(0.95 * static_cast<double>(n)));
    s.p95 = v[rank == 0 ? 0 : rank - 1];
    s.max = v[n - 1];
    return s;
}

// The coordinates are widened to double before the subtraction. The factor of 1000 turns metres
// into millimetres: offsets of 0.003 and 0.004 on two axes give 5 mm.
double truthPositionErrorMm(const TruthPose* e, const TruthPose* t) {
    const double dx = static_cast<double>(e->pos.x) - t->pos.x;
    const double dy = static_cast<double>(e->pos.y) - t->pos.y;
    const double dz = static_cast<double>(e->pos.z) - t->pos.z;
    return finiteOrInfinite(1000.0 * std::sqrt(dx * dx + dy * dy + dz * dz));
}

double truthOrientationErrorDeg(const TruthPose* e, const TruthPose* t) {
    const BrixQuatXYZW& a = e->rot;
    const BrixQuatXYZW& b = t->rot;
    const double na = std::sqrt(static_cast<double>(a.x) * a.x + static_cast<double>(a.y) * a.y +
                                static_cast<double>(a.z) * a.z + static_cast<double>(a.w) * a.w);
    const double nb = std::sqrt(static_cast<double>(b.x) * b.x + static_cast<double>(b.y) * b.y +
                                static_cast<double>(b.z) * b.z + static_cast<double>(b.w) * b.w);
    // Written as a negation so that a NaN norm is caught together with a zero one.
    if (!(na > 0) || !(nb > 0)) return std::numeric_limits<double>::infinity();
    double dot = (static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y +
                  static_cast<double>(a.z) * b.z + static_cast<double>(a.w) * b.w) /
                 (na * nb);
    // The sign is dropped because q and -q are one rotation; otherwise equal orientations could
    // read as 360 degrees apart.
    dot = std::fabs(dot);
    if (!std::isfinite(dot)) return std::numeric_limits<double>::infinity();
    // Rounding can lift the cosine just above 1, where acos gives NaN. The cosine is that of half
    // the angle, hence the factor 2 below: 0.7071 gives 45 degrees, so an error of 90.
    if (dot > 1) dot = 1;
    return 2 * std::acos(dot) * kDegreesPerRadian;
}

// Predicts the pose at targetMicros from the truth's own motion around sampleMicros, with velocity
// alone or, from order 2 up, with acceleration too. It returns 0 and leaves *pose untouched when
// the truth lacks any of the three times it needs.
int32_t truthStateExtrapolate(const TruthView* truth, int32_t device, int64_t sampleMicros,
                              int64_t targetMicros, int32_t order, TruthPose* pose) {
    // A whole number of truth steps either side: the interpolation between the steps then errs
    // alike at the three times, and the differences cancel it.
    const int64_t d = kStateStepMicros;
    TruthPose before;
    TruthPose now;
    TruthPose after;
    if (!truthPoseAt(truth, device, sampleMicros - d, &before) ||
        !truthPoseAt(truth, device, sampleMicros, &now) ||
        !truthPoseAt(truth, device, sampleMicros + d, &after)) {
        return 0;
    }
    const double s = d / 1e6;
    const double h = (targetMicros - sampleMicros) / 1e6;
    const double k = order >= 2 ? 0.5 * h * h : 0.0;
    // Starts as a copy of the pose at the sample, so whatever is not extrapolated, an all-zero
    // rotation included, is carried over as it was.
    TruthPose out = now;
    // Reads x, y and z as an array of three, which relies on their lying next to each other as
    // floats in that order.
    const float* p0 = &before.pos.x;
    const float* p1 = &now.pos.x;
    const float* p2 = &after.pos.x;
    float* o = &out.pos.x;
    for (int a = 0; a < 3; ++a) {
        // Central differences. Positions 0, 0.001 and 0.004 m give v = 0.004 / 0.01 = 0.4 m/s and
        // acc = 0.002 / 0.000025 = 80 m/s². For h = 0.01 s the result is 0.001 + 0.004 + 0.004 =
        // 0.009 m, the next point of that parabola.
        const double v = (static_cast<double>(p2[a]) - p0[a]) / (2 * s);
        const double acc = (static_cast<double>(p2[a]) - 2.0 * p1[a] + p0[a]) / (s * s);
        o[a] = static_cast<float>(p1[a] + v * h + acc * k);
    }
    if (!(now.rot.x == 0 && now.rot.y == 0 && now.rot.z == 0 && now.rot.w == 0)) {
        const Rot q0 = rotOf(before.rot);
        const Rot q1 = rotOf(now.rot);
        const Rot q2 = rotOf(after.rot);
        // The turn from q0 to q1, expressed in the fixed frame because the inverse stands on the
        // right.
        const Vec3 early = logOf(mulRot(q1, conjRot(q0)));
        const Vec3 late = logOf(mulRot(q2, conjRot(q1)));
        Vec3 r;
        for (int a = 0; a < 3; ++a) {
            // Each vector spans one step of s, so their sum over 2s is the mean rate, and the
            // change between the two rates over s is the acceleration. Turns of 0.01 and 0.02 rad
            // give 3 rad/s and 400 rad/s².
            const double w = (early.v[a] + late.v[a]) / (2 * s);
            const double alpha = (late.v[a] - early.v[a]) / (s * s);
            r.v[a] = w * h + alpha * k;
        }
        // Multiplied from the left to match the fixed frame of the rates; the other order would
        // turn about the device's own axes.
        const Rot q = mulRot(expOf(r), q1);
        out.rot = BrixQuatXYZW{static_cast<float>(q.x), static_cast<float>(q.y),
                               static_cast<float>(q.z), static_cast<float>(q.w)};
    }
    *pose = out;
    return 1;
}

// Returns 0 on unusable arguments, before *result is touched, and 1 otherwise. The advance and
// held hooks may be null; poseAt may not.
int32_t truthCompare(const TruthView* truth, const int64_t* instants, uint32_t count,
                     const int32_t* horizons, int32_t horizonCount, const TruthCompareHooks* hooks,
                     TruthComparison* result) {
    if (truth == nullptr || hooks == nullptr || hooks->poseAt == nullptr || result == nullptr ||
        horizonCount < 0 || horizonCount > TRUTH_COMPARE_MAX_HORIZONS ||
        (count > 0 && instants == nullptr) || (horizonCount > 0 && horizons == nullptr)) {
        return 0;
    }
    for (int32_t h = 0; h < horizonCount; ++h) {
        if (horizons[h] < 0) return 0;
    }
    // Cells past horizonCount stay all zeros.
    std::memset(result, 0, sizeof *result);
    result->horizonCount = horizonCount;
    // One flat array, a run of horizons per device: with 3 horizons, device 1 at horizon 2 is
    // entry 5.
    std::vector<Samples> samples(TRUTH_DEVICES * static_cast<size_t>(horizonCount));

    for (uint32_t i = 0; i < count; ++i) {
        // Called once per instant, in ascending order and before any other hook for that instant,
        // so the hooks can feed a stateful predictor as they go.
        if (hooks->advance != nullptr) hooks->advance(hooks->context, i);
        for (int32_t d = 0; d < TRUTH_DEVICES; ++d) {
            // Asked once per device, since the held pose is the same for every horizon; only the
            // truth it is measured against moves on.
            TruthPose held;
            const bool haveHeld =
                hooks->held != nullptr && hooks->held(hooks->context, d, &held) != 0;
            for (int32_t h = 0; h < horizonCount; ++h) {
                TruthCell& cell = result->cells[d][h];
                Samples& s = samples[static_cast<size_t>(d) * horizonCount + h];
                // A time past the clock's end is past the truth's steps too.
                int64_t target = 0;
                TruthPose want;
                if (__builtin_add_overflow(instants[i], horizons[h], &target) ||
                    !truthPoseAt(truth, d, target, &want)) {
                    ++cell.skippedNoTruth;
                    continue;
                }
                if (!want.tracked) {
                    ++cell.skippedUntracked;
                    continue;
                }
                // Counted before the prediction is asked for, so it includes samples that go on to
                // be counted under noHeld or noAnswer.
                ++cell.compared;
                const bool orientation = !zeroRotation(want.rot);
                if (haveHeld) {
                    s.heldPosition.push_back(truthPositionErrorMm(&held, &want));
                    if (orientation)
                        s.heldOrientation.push_back(truthOrientationErrorDeg(&held, &want));
                } else {
                    ++cell.noHeld;
                }
                TruthPose got;
                if (hooks->poseAt(hooks->context, d, instants[i], target, &got) == 0) {
                    // The held pose's error has already been recorded, so its statistics may rest
                    // on more samples than the prediction's.
                    ++cell.noAnswer;
                    continue;
                }
                s.position.push_back(truthPositionErrorMm(&got, &want));
                if (orientation) s.orientation.push_back(truthOrientationErrorDeg(&got, &want));
            }
        }
    }
    for (int32_t d = 0; d < TRUTH_DEVICES; ++d) {
        for (int32_t h = 0; h < horizonCount; ++h) {
            TruthCell& cell = result->cells[d][h];
            Samples& s = samples[static_cast<size_t>(d) * horizonCount + h];
            // The horizon is filled in even for a cell without a single sample, so the table can
            // still label its row.
            cell.horizonMicros = horizons[h];
            cell.positionMm = statsOf(&s.position);
            cell.orientationDeg = statsOf(&s.orientation);
            cell.heldPositionMm = statsOf(&s.heldPosition);
            cell.heldOrientationDeg = statsOf(&s.heldOrientation);
        }
    }
    return 1;
}

// Prints one row per device and horizon, with the prediction's errors first and the held pose's
// after them. The widths in the row format follow the heading, so the two have to change together.
void truthComparisonPrint(FILE* out, const TruthComparison* r, const char* label,
                          const char* instant) {
    std::fprintf(out,
                 "%-11s error against the truth at %s + horizon: position mm, "
                 "orientation degrees (median p95 max); held: the last sample as it is\n",
                 label != nullptr ? label : "truth", instant != nullptr ? instant : "instant");
    std::fprintf(out,
                 "  device  ms      n |  pos p50     p95     max |  rot p50    p95    max |"
                 " held pos p50     p95     max |  rot p50    p95    max\n");
    for (int32_t d = 0; d < TRUTH_DEVICES; ++d) {
        for (int32_t h = 0; h < r->horizonCount; ++h) {
            const TruthCell& c = r->cells[d][h];
            std::fprintf(out,
                         "  %-6s %4.0f %6u | %8.2f %7.2f %7.2f | %7.2f %6.2f %6.2f |"
                         " %12.2f %7.2f %7.2f | %7.2f %6.2f %6.2f\n",
                         kDeviceNames[d], c.horizonMicros / 1000.0, c.compared, c.positionMm.median,
                         c.positionMm.p95, c.positionMm.max, c.orientationDeg.median,
                         c.orientationDeg.p95, c.orientationDeg.max, c.heldPositionMm.median,
                         c.heldPositionMm.p95, c.heldPositionMm.max, c.heldOrientationDeg.median,
                         c.heldOrientationDeg.p95, c.heldOrientationDeg.max);
        }
    }
}

}  // extern "C"
