#include "quat/quat.h"

#include "platform/export_alias.h"

namespace {

// The fixed offset of get_position_for_xyz_offset, as a pure quaternion.
const BrixQuatWXYZ kXyzOffsetVector = {0.0f, 80.0f, -755.0f, -45.0f};

struct XyzOffsetState {
    BrixQuatWXYZ rotation;
    BrixVector3 offset;
};
XyzOffsetState xyzOffsetState;

}  // namespace

extern "C" {

BRIX_HIDDEN void brix_QuatMultiplicative(const BrixQuatWXYZ* a, const BrixQuatWXYZ* b,
                                         BrixQuatWXYZ* out) {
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

BRIX_HIDDEN void brix_rotating_to_xyz(const BrixQuatWXYZ* v, const BrixQuatWXYZ* q,
                                      BrixQuatWXYZ* out) {
    // q is not normalised: a q of any other norm also scales the result by its squared norm.
    const BrixQuatWXYZ conjugate = {q->w, -q->x, -q->y, -q->z};
    BrixQuatWXYZ t;
    brix_QuatMultiplicative(q, v, &t);
    brix_QuatMultiplicative(&t, &conjugate, out);
}

BRIX_EXPORT_ALIAS(QuatMultiplicative);
BRIX_EXPORT_ALIAS(rotating_to_xyz);

void get_position_for_xyz_offset(void) {
    BrixQuatWXYZ r;
    brix_rotating_to_xyz(&kXyzOffsetVector, &xyzOffsetState.rotation, &r);
    // Intended: y is stored negated, x and z as rotated.
    xyzOffsetState.offset.x = r.x;
    xyzOffsetState.offset.y = -r.y;
    xyzOffsetState.offset.z = r.z;
}

void xyzOffsetSetRotation(BrixQuatWXYZ rotation) {
    xyzOffsetState.rotation = rotation;
}

BrixVector3 xyzOffsetResult(void) {
    return xyzOffsetState.offset;
}

}  // extern "C"
