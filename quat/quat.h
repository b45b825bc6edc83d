/*
 * Quaternion helpers for native callers: the Hamilton product, the rotation of a vector held as
 * a pure quaternion, and a fixed offset rotated by a library-held orientation. Quaternions here
 * are scalar first (w, x, y, z), unlike the x, y, z, w order of a pose's rot. The exported
 * functions are declared in BrixCore.h; the decoders do their own rotation and do not use them.
 *
 * Owns the offset's state, private to quat.cpp: the orientation get_position_for_xyz_offset
 * applies (nothing in the library sets it, so it stays all-zero) and its last result (nothing
 * in the library reads it). Tests and tools reach both through the two calls below.
 *
 * Threads: QuatMultiplicative and rotating_to_xyz touch only their arguments, any thread at
 * once. get_position_for_xyz_offset, xyzOffsetSetRotation and xyzOffsetResult touch the offset's
 * state without a lock: one thread at a time.
 */
#ifndef BRIX_QUAT_QUAT_H
#define BRIX_QUAT_QUAT_H

#include "brix/BrixCore.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The orientation get_position_for_xyz_offset applies from its next call on. */
void xyzOffsetSetRotation(BrixQuatWXYZ rotation);
/* What get_position_for_xyz_offset wrote last (all zero before its first call). */
BrixVector3 xyzOffsetResult(void);

#ifdef __cplusplus
}
#endif

#endif
