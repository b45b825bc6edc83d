/*
 * The float fields of a pose record, in the record's order: for code that compares or digests
 * records field by field (the store's tests) without listing them again.
 *
 * Owns nothing; pure, any thread.
 */
#ifndef BRIX_STORE_POSE_FIELDS_H
#define BRIX_STORE_POSE_FIELDS_H

#include "brix/BrixCore.h"

enum { POSE_FLOAT_FIELDS = 13 };

/* pos, rot (x, y, z, w), vecVelocity, vecAngularVelocity: every float of the record. */
static inline void poseFloatFields(const TrackedDevicePose* p, float out[POSE_FLOAT_FIELDS]) {
    const float fields[POSE_FLOAT_FIELDS] = {p->pos.x,
                                             p->pos.y,
                                             p->pos.z,
                                             p->rot.x,
                                             p->rot.y,
                                             p->rot.z,
                                             p->rot.w,
                                             p->vecVelocity.x,
                                             p->vecVelocity.y,
                                             p->vecVelocity.z,
                                             p->vecAngularVelocity.x,
                                             p->vecAngularVelocity.y,
                                             p->vecAngularVelocity.z};
    for (int i = 0; i < POSE_FLOAT_FIELDS; ++i) out[i] = fields[i];
}

#endif
