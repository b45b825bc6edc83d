// Small vector and quaternion arithmetic in double precision for the scenarios' motion
// (quaternions x, y, z, w; Hamilton products), and their float records for the reports. Pure
// inline functions; any thread.
#ifndef BRIX_TOOLS_SIM_MATH_H
#define BRIX_TOOLS_SIM_MATH_H

#include <cmath>

#include "brix/brix_records.h"

namespace kitsim {

// A script's window of time: from its start up to, not including, its end.
inline bool within(double t, double from, double to) {
    return t >= from && t < to;
}

struct V3 {
    double x;
    double y;
    double z;
};

inline V3 operator+(V3 a, V3 b) {
    return V3{a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V3 operator-(V3 a, V3 b) {
    return V3{a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V3 operator*(double s, V3 a) {
    return V3{s * a.x, s * a.y, s * a.z};
}

struct Q {
    double x;
    double y;
    double z;
    double w;
};

// A rotation by `angle` about the unit axis (ax, ay, az).
inline Q about(double ax, double ay, double az, double angle) {
    const double s = std::sin(angle / 2);
    return Q{ax * s, ay * s, az * s, std::cos(angle / 2)};
}

inline Q mul(Q a, Q b) {
    return Q{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
             a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
             a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
             a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

inline BrixVector3 toFloats(V3 v) {
    return BrixVector3{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

inline BrixQuatXYZW toFloats(Q q) {
    return BrixQuatXYZW{static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z),
                        static_cast<float>(q.w)};
}

}  // namespace kitsim

#endif
