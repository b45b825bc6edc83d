/* Compile-time check of the shared records' layout, built for several targets (32-bit ARM and
 * x86 among them) with the compiler's own freestanding headers: nothing is linked or run. A
 * target whose layout differs fails to compile. */
#include <stdbool.h>
#include <stddef.h>

#include "brix/brix_records.h"

#define EXPECT_AT(record, field, at) \
    _Static_assert(offsetof(record, field) == (at), #record "." #field " at " #at)

EXPECT_AT(TrackedDevicePose, pos, 0);
EXPECT_AT(TrackedDevicePose, pos.z, 8);
EXPECT_AT(TrackedDevicePose, rot, 12);
EXPECT_AT(TrackedDevicePose, rot.w, 24);
EXPECT_AT(TrackedDevicePose, vecVelocity, 28);
EXPECT_AT(TrackedDevicePose, vecAngularVelocity, 40);
EXPECT_AT(TrackedDevicePose, status, 52);
EXPECT_AT(TrackedDevicePose, bDeviceIsConnected, 56);
_Static_assert(sizeof(TrackedDevicePose) == 60, "TrackedDevicePose is 60 bytes");
_Static_assert(_Alignof(TrackedDevicePose) == 4, "TrackedDevicePose aligns on 4 bytes");

EXPECT_AT(ControllerState, buttons, 0);
EXPECT_AT(ControllerState, touches, 4);
EXPECT_AT(ControllerState, touchpadAxis, 8);
EXPECT_AT(ControllerState, rAxis1, 16);
EXPECT_AT(ControllerState, rAxis2, 24);
EXPECT_AT(ControllerState, rAxis3, 32);
EXPECT_AT(ControllerState, rAxis4, 40);
_Static_assert(sizeof(ControllerState) == 48, "ControllerState is 48 bytes");

_Static_assert(sizeof(bool) == 1, "bool is one byte");

/* An ISO C translation unit must declare something. */
typedef int records_layout_checked;
