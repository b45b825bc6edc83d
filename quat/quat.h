/*
 * Quaternion helpers for native callers: the Hamilton product, the rotation of a vector held as
 * a pure quaternion, and a fixed offset rotated by a library-held orientation. Quaternions here
 * are scalar first (w, x, y, z), unlike the x, y, z, w order of a pose's rot. The exported
 * functions are declared in BrixCore.h; the decoders do their own rotation and do not use them.
 *
 * Owns xyzOffsetRotation (the orientation get_position_for_xyz_offset applies; nothing in the
 * library writes it, so it stays all-zero) and xyzOffset (its result; nothing reads it). Both
 * are library-private.
 *
 * Threads: QuatMultiplicative and rotating_to_xyz touch only their arguments, any thread at
 * once. get_position_for_xyz_offset writes xyzOffset without a lock: one caller at a time.
 */
#ifndef BRIX_QUAT_QUAT_H
#define BRIX_QUAT_QUAT_H

#include "brix/BrixCore.h"

extern BrixQuatWXYZ xyzOffsetRotation;
extern BrixVector3 xyzOffset;

#endif
