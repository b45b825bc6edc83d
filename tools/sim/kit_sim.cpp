#include "sim/kit_sim.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "brix/BrixCore.h"

namespace {

constexpr double kUnitsPerMetre = 10000.0;          // position unit 0.0001 m
constexpr double kUnitsPerMetrePerSecond = 1000.0;  // velocity unit 0.001 m/s
constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;
constexpr int32_t kRateSixteenths = 16;
// The controllers' offset from the tracked point to the rotation centre, in report units.
constexpr double kRotationCentre[3] = {0.0, -45.0, 755.0};

struct Vec3d {
    double x;
    double y;
    double z;
};

struct QuatXYZWd {
    double x;
    double y;
    double z;
    double w;
};

// Counts what did not fit while one frame is written.
struct Writer {
    uint8_t* a5;
    uint8_t* a6;
    int32_t inexact;
};

// Within low..high; a value outside counts as inexact.
int32_t clampToByte(int32_t value, int32_t low, int32_t high, Writer* w) {
    if (value < low || value > high) ++w->inexact;
    return std::clamp(value, low, high);
}

// Nearest integer, half away from zero, clamped to the given range; non-finite values write 0.
int32_t toUnits(double value, int32_t low, int32_t high, Writer* w) {
    if (!std::isfinite(value)) {
        ++w->inexact;
        return 0;
    }
    const double rounded = std::round(value);
    // Clamped as a double first: a rounded value beyond int32_t has no integer to convert to.
    if (rounded < low || rounded > high) ++w->inexact;
    return static_cast<int32_t>(std::clamp<double>(rounded, low, high));
}

void putPair(uint8_t* report, int32_t offset, double value, Writer* w) {
    const int32_t units = toUnits(value, KIT_SIM_PAIR_MIN, KIT_SIM_PAIR_MAX, w);
    w->inexact += kitSimPutPair(report, offset, units);
}

void putSignedByte(uint8_t* report, int32_t offset, int32_t value, Writer* w) {
    report[offset] = static_cast<uint8_t>(static_cast<int8_t>(clampToByte(value, -128, 127, w)));
}

// The rotation matrix of a unit quaternion applied to v, in double precision.
Vec3d rotate(const QuatXYZWd& q, const Vec3d& v) {
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    Vec3d r;
    r.x = 2 * (x * z + y * w) * v.z + (1 - 2 * (y * y + z * z)) * v.x + 2 * (x * y - w * z) * v.y;
    r.y = 2 * (y * z - x * w) * v.z + 2 * (w * z + x * y) * v.x + (1 - 2 * (z * z + x * x)) * v.y;
    r.z = (1 - 2 * (y * y + x * x)) * v.z + 2 * (x * z - y * w) * v.x + 2 * (y * z + x * w) * v.y;
    return r;
}

// Writes the four orientation components (q0..q3 at consecutive pairs) and returns the unit
// orientation that the decoders will read back from them, so that the position offsets are
// added with the orientation the reports really carry.
QuatXYZWd putOrientation(uint8_t* report, int32_t q0Offset, const BrixQuatXYZW& rot, Writer* w) {
    const double norm =
        std::sqrt(static_cast<double>(rot.x) * rot.x + static_cast<double>(rot.y) * rot.y +
                  static_cast<double>(rot.z) * rot.z + static_cast<double>(rot.w) * rot.w);
    int32_t q[4] = {0, 0, 0, 0};
    if (norm > 0.0 && std::isfinite(norm)) {
        const double s = KIT_SIM_ORIENTATION_SCALE / norm;
        // rot = (q1, q3, q2, -q0) / n: the report's second and fourth components trade places
        // and the first carries the negated scalar part.
        q[0] = toUnits(-rot.w * s, KIT_SIM_PAIR_MIN, KIT_SIM_PAIR_MAX, w);
        q[1] = toUnits(rot.x * s, KIT_SIM_PAIR_MIN, KIT_SIM_PAIR_MAX, w);
        q[2] = toUnits(rot.z * s, KIT_SIM_PAIR_MIN, KIT_SIM_PAIR_MAX, w);
        q[3] = toUnits(rot.y * s, KIT_SIM_PAIR_MIN, KIT_SIM_PAIR_MAX, w);
    } else {
        // Four zeros decode to a rotation that is not a number; written as asked, but counted.
        ++w->inexact;
    }
    for (int32_t i = 0; i < 4; ++i) w->inexact += kitSimPutPair(report, q0Offset + 2 * i, q[i]);

    const double n = std::sqrt(static_cast<double>(q[0]) * q[0] + static_cast<double>(q[1]) * q[1] +
                               static_cast<double>(q[2]) * q[2] + static_cast<double>(q[3]) * q[3]);
    if (n == 0.0) return QuatXYZWd{0.0, 0.0, 0.0, 1.0};
    return QuatXYZWd{q[1] / n, q[3] / n, q[2] / n, -q[0] / n};
}

// An angular rate in sixteenths of a degree per second, whole degrees only; `invert` for the z
// fields, which the decoders publish with the report's sign inverted.
void putAngularRate(uint8_t* report, int32_t offset, float radiansPerSecond, bool invert,
                    Writer* w) {
    const double degrees = (invert ? -1.0 : 1.0) * radiansPerSecond * kDegreesPerRadian;
    const int32_t whole =
        toUnits(degrees, KIT_SIM_PAIR_MIN / kRateSixteenths, KIT_SIM_PAIR_MAX / kRateSixteenths, w);
    w->inexact += kitSimPutPair(report, offset, whole * kRateSixteenths);
}

void putVelocity(uint8_t* report, const int32_t offsets[3], const BrixVector3& v, Writer* w) {
    putPair(report, offsets[0], v.x * kUnitsPerMetrePerSecond, w);
    putPair(report, offsets[1], v.y * kUnitsPerMetrePerSecond, w);
    // Linear velocity keeps the report's z sign although z positions are inverted.
    putPair(report, offsets[2], v.z * kUnitsPerMetrePerSecond, w);
}

void putAngularVelocity(uint8_t* report, const int32_t offsets[3], const BrixVector3& a,
                        Writer* w) {
    putAngularRate(report, offsets[0], a.x, false, w);
    putAngularRate(report, offsets[1], a.y, false, w);
    putAngularRate(report, offsets[2], a.z, true, w);
}

uint8_t touchpadByte(float axis, Writer* w) {
    if (!std::isfinite(axis)) {
        ++w->inexact;
        return 128;
    }
    // axis = (128 - byte) / 128; 0 and 255 are dead values that read as 0, never written.
    const int32_t byte = 128 - static_cast<int32_t>(std::lround(static_cast<double>(axis) * 128));
    return static_cast<uint8_t>(clampToByte(byte, 1, 254, w));
}

// Where one controller's fields lie; the twins differ in nothing else.
struct ControllerLayout {
    bool statusInA6;  // the right controller's status travels in the A6 report
    int32_t status;
    int32_t triple;
    int32_t position[3];
    int32_t q0;
    int32_t buttons;
    int32_t touches;
    int32_t touchpadX;
    int32_t touchpadY;
    int32_t battery;
    bool velocityInA6;
    int32_t velocity[3];
    int32_t angularRate[3];
};

const ControllerLayout kLeft = {false,
                                A5_LEFT_STATUS,
                                A5_LEFT_VARIANT,
                                {A5_LEFT_POS_X, A5_LEFT_POS_Y, A5_LEFT_POS_Z},
                                A5_LEFT_Q0,
                                A5_LEFT_BUTTONS,
                                A5_LEFT_TOUCHES,
                                A5_LEFT_TOUCHPAD_X,
                                A5_LEFT_TOUCHPAD_Y,
                                A5_LEFT_BATTERY,
                                false,
                                {A5_LEFT_VEL_X, A5_LEFT_VEL_Y, A5_LEFT_VEL_Z},
                                {A5_LEFT_ANG_X, A5_LEFT_ANG_Y, A5_LEFT_ANG_Z}};

const ControllerLayout kRight = {true,
                                 A6_RIGHT_STATUS,
                                 A5_RIGHT_VARIANT,
                                 {A5_RIGHT_POS_X, A5_RIGHT_POS_Y, A5_RIGHT_POS_Z},
                                 A5_RIGHT_Q0,
                                 A5_RIGHT_BUTTONS,
                                 A5_RIGHT_TOUCHES,
                                 A5_RIGHT_TOUCHPAD_X,
                                 A5_RIGHT_TOUCHPAD_Y,
                                 A5_RIGHT_BATTERY,
                                 true,
                                 {A6_RIGHT_VEL_X, A6_RIGHT_VEL_Y, A6_RIGHT_VEL_Z},
                                 {A6_RIGHT_ANG_X, A6_RIGHT_ANG_Y, A6_RIGHT_ANG_Z}};

void putTriple(uint8_t* report, int32_t offset, uint8_t b0, uint8_t b1, uint8_t b2) {
    report[offset] = b0;
    report[offset + 1] = b1;
    report[offset + 2] = b2;
}

void putController(const KitSimController& c, const ControllerLayout& layout, bool derived,
                   int32_t heightOffset, Writer* w) {
    uint8_t* a5 = w->a5;
    uint8_t* velocityReport = layout.velocityInA6 ? w->a6 : w->a5;

    // A triple reading (x, 1, 0) adds 2 to the status the decoder publishes: take it off here.
    const int32_t bonus = (a5[layout.triple + 1] == 1 && a5[layout.triple + 2] == 0) ? 2 : 0;
    putSignedByte(layout.statusInA6 ? w->a6 : a5, layout.status, c.pose.status - bonus, w);

    a5[layout.buttons] = c.buttons;
    a5[layout.touches] = c.touches;
    a5[layout.touchpadX] = touchpadByte(c.touchpad.x, w);
    a5[layout.touchpadY] = touchpadByte(c.touchpad.y, w);
    a5[layout.battery] = c.battery;

    const QuatXYZWd rot = putOrientation(a5, layout.q0, c.pose.rot, w);
    const Vec3d r = rotate(rot, Vec3d{kRotationCentre[0], kRotationCentre[1], kRotationCentre[2]});
    const double px = c.pose.pos.x * kUnitsPerMetre;
    const double py = c.pose.pos.y * kUnitsPerMetre;
    const double pz = c.pose.pos.z * kUnitsPerMetre;
    putPair(a5, layout.position[0], px + r.x, w);
    putPair(a5, layout.position[1], (py + r.y) + heightOffset, w);
    // The offset's z enters with a sign that depends on the frame mode: the decoders publish
    // (-z - r.z) in derived mode and -(z - r.z) in measured mode.
    putPair(a5, layout.position[2], derived ? -pz - r.z : -pz + r.z, w);

    // Written in both modes; the decoders read them in measured mode only.
    putVelocity(velocityReport, layout.velocity, c.pose.velocity, w);
    putAngularVelocity(velocityReport, layout.angularRate, c.pose.angularVelocity, w);
}

void putHead(const KitSimFrame& f, int32_t heightOffset, Writer* w) {
    uint8_t* a6 = w->a6;
    putSignedByte(a6, A6_HMD_STATUS, f.hmd.status, w);
    const QuatXYZWd rot = putOrientation(a6, A6_HMD_Q0, f.hmd.rot, w);
    // The tracking centre is in metres and subtracted after scaling; z with the sign of the
    // already inverted axis.
    const Vec3d c =
        rotate(rot, Vec3d{f.hmdTrackingCenter.x, f.hmdTrackingCenter.y, f.hmdTrackingCenter.z});
    const double x = (f.hmd.pos.x + c.x) * kUnitsPerMetre;
    const double y = (f.hmd.pos.y + c.y) * kUnitsPerMetre;
    const double z = (f.hmd.pos.z + c.z) * kUnitsPerMetre;
    putPair(a6, A6_HMD_POS_X, x, w);
    putPair(a6, A6_HMD_POS_Y, y + heightOffset, w);
    putPair(a6, A6_HMD_POS_Z, -z, w);
    const int32_t velocity[3] = {A6_HMD_VEL_X, A6_HMD_VEL_Y, A6_HMD_VEL_Z};
    const int32_t rates[3] = {A6_HMD_ANG_X, A6_HMD_ANG_Y, A6_HMD_ANG_Z};
    putVelocity(a6, velocity, f.hmd.velocity, w);
    putAngularVelocity(a6, rates, f.hmd.angularVelocity, w);
}

KitSimTriple resolveTriple(const KitSimFrame& f, Writer* w) {
    KitSimTriple t = f.derivedTriple;
    if (t == KIT_SIM_TRIPLE_AUTO) t = f.variant == 2 ? KIT_SIM_TRIPLE_A6 : KIT_SIM_TRIPLE_LEFT;
    if (t == KIT_SIM_TRIPLE_A6 && f.variant != 2) {
        // The A6 triple starts with the variant byte: only variant 2 can read (2, 1, 0).
        ++w->inexact;
        t = KIT_SIM_TRIPLE_LEFT;
    }
    return t;
}

BrixQuatXYZW identity() {
    return BrixQuatXYZW{0.0f, 0.0f, 0.0f, 1.0f};
}

KitSimPose stillPose() {
    KitSimPose p;
    std::memset(&p, 0, sizeof p);
    p.rot = identity();
    p.status = 3;
    return p;
}

}  // namespace

extern "C" {

int32_t kitSimPutPair(uint8_t* report, int32_t offset, int32_t value) {
    int32_t clamped = 0;
    if (value < KIT_SIM_PAIR_MIN) {
        value = KIT_SIM_PAIR_MIN;
        clamped = 1;
    } else if (value > KIT_SIM_PAIR_MAX) {
        value = KIT_SIM_PAIR_MAX;
        clamped = 1;
    }
    // The byte rule reads high * 256 + (signed) low: pick the low byte in -128..127 first.
    int32_t low = value % 256;
    if (low > 127) low -= 256;
    if (low < -128) low += 256;
    const int32_t high = (value - low) / 256;
    report[offset] = static_cast<uint8_t>(static_cast<int8_t>(high));
    report[offset + 1] = static_cast<uint8_t>(static_cast<int8_t>(low));
    return clamped;
}

KitSimFrame kitSimDefaultFrame(void) {
    KitSimFrame f;
    std::memset(&f, 0, sizeof f);
    f.hmd = stillPose();
    f.left.pose = stillPose();
    f.right.pose = stillPose();
    f.left.battery = 100;
    f.right.battery = 100;
    f.baseBattery = 100;
    f.variant = 3;
    f.derivedTriple = KIT_SIM_TRIPLE_AUTO;
    return f;
}

int32_t kitSimWritePlain(const KitSimFrame* frame, uint8_t a5[REPORT_SIZE],
                         uint8_t a6[REPORT_SIZE]) {
    std::memset(a5, 0, REPORT_SIZE);
    std::memset(a6, 0, REPORT_SIZE);
    Writer w{a5, a6, 0};
    const KitSimFrame& f = *frame;

    a5[A5_MARKER] = REPORT_MARKER_A5;
    a6[A6_MARKER] = REPORT_MARKER_A6;
    const bool derived = f.frameMode != 0;
    putTriple(a6, A6_VARIANT, f.variant, 0, 0);
    if (derived) {
        switch (resolveTriple(f, &w)) {
            case KIT_SIM_TRIPLE_A6:
                putTriple(a6, A6_VARIANT, DERIVED_TRIPLE_0, DERIVED_TRIPLE_1, DERIVED_TRIPLE_2);
                break;
            case KIT_SIM_TRIPLE_RIGHT:
                putTriple(a5, A5_RIGHT_VARIANT, DERIVED_TRIPLE_0, DERIVED_TRIPLE_1,
                          DERIVED_TRIPLE_2);
                break;
            default:
                putTriple(a5, A5_LEFT_VARIANT, DERIVED_TRIPLE_0, DERIVED_TRIPLE_1,
                          DERIVED_TRIPLE_2);
                break;
        }
    }

    // Every device's y is shifted by -h, and the base station itself sits at y = -h.
    const int32_t heightOffset = toUnits(-static_cast<double>(f.baseStationY) * kUnitsPerMetre,
                                         KIT_SIM_PAIR_MIN, KIT_SIM_PAIR_MAX, &w);
    w.inexact += kitSimPutPair(a6, A6_HEIGHT_OFFSET, heightOffset);

    putHead(f, heightOffset, &w);
    putController(f.left, kLeft, derived, heightOffset, &w);
    putController(f.right, kRight, derived, heightOffset, &w);

    // Variant 2 reads the base battery from byte 56, every other variant from byte 57.
    a6[f.variant == 2 ? A6_BASE_BATTERY_V2 : A6_BASE_BATTERY_OTHER] = f.baseBattery;
    w.inexact += kitSimPutPair(a6, A6_CHANNEL_KEY, f.channelKey);
    return w.inexact;
}

void kitSimEncipher(uint8_t a5[REPORT_SIZE], uint8_t a6[REPORT_SIZE]) {
    btea_encrypt(a5 + REPORT_CIPHER_OFFSET);
    btea_encrypt(a6 + REPORT_CIPHER_OFFSET);
}

void kitSimEncipherForeign(uint8_t a5[REPORT_SIZE], uint8_t a6[REPORT_SIZE]) {
    uint32_t saved[4];
    std::memcpy(saved, key, sizeof saved);
    for (int32_t i = 0; i < 4; ++i) key[i] = ~saved[i];
    kitSimEncipher(a5, a6);
    std::memcpy(key, saved, sizeof saved);
}

int32_t kitSimWriteFrame(const KitSimFrame* frame, uint8_t a5[REPORT_SIZE],
                         uint8_t a6[REPORT_SIZE]) {
    const int32_t inexact = kitSimWritePlain(frame, a5, a6);
    kitSimEncipher(a5, a6);
    return inexact;
}

}  // extern "C"
