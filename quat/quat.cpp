#include "quat/quat.h"

BrixQuatWXYZ xyzOffsetRotation;
BrixVector3 xyzOffset;

namespace {
// The fixed offset of get_position_for_xyz_offset, as a pure quaternion.
const BrixQuatWXYZ kXyzOffsetVector = {0.0f, 80.0f, -755.0f, -45.0f};
}  // namespace

extern "C" {

void QuatMultiplicative(const BrixQuatWXYZ* a, const BrixQuatWXYZ* b, BrixQuatWXYZ* out) {
    // Every component is formed before any is written, so out may be a or b.
    const float w = ((a->w * b->w - a->x * b->x) - a->y * b->y) - a->z * b->z;
    const float x = ((a->x * b->w + a->w * b->x) + a->y * b->z) - a->z * b->y;
    const float y = ((a->y * b->w + a->w * b->y) + a->z * b->x) - a->x * b->z;
    const float z = ((a->z * b->w + a->w * b->z) + a->x * b->y) - a->y * b->x;
    out->w = w;
    out->x = x;
    out->y = y;
    out->z = z;
}

void rotating_to_xyz(const BrixQuatWXYZ* v, const BrixQuatWXYZ* q, BrixQuatWXYZ* out) {
    // q is not normalised: a q of any other norm also scales the result by its squared norm.
    const BrixQuatWXYZ conjugate = {q->w, -q->x, -q->y, -q->z};
    BrixQuatWXYZ t;
    QuatMultiplicative(q, v, &t);
    QuatMultiplicative(&t, &conjugate, out);
}

void get_position_for_xyz_offset(void) {
    BrixQuatWXYZ r;
    rotating_to_xyz(&kXyzOffsetVector, &xyzOffsetRotation, &r);
    // Intended: y is stored negated, x and z as rotated.
    xyzOffset.x = r.x;
    xyzOffset.y = -r.y;
    xyzOffset.z = r.z;
}

}  // extern "C"
