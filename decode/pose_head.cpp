// Head and base-station pose decoders, and the native way to set the head tracking centre.
// Both decoders run on the intake thread inside the fan-out; their working records are touched
// by no other thread. The tracking centre lives in the store and is read there under its lock.
#include "decode/decoders.h"
#include "decode/pose_math.h"
#include "store/store.h"

namespace {
const int32_t kHmdVelocityOffsets[3] = {A6_HMD_VEL_X, A6_HMD_VEL_Y, A6_HMD_VEL_Z};
const int32_t kHmdRateOffsets[3] = {A6_HMD_ANG_X, A6_HMD_ANG_Y, A6_HMD_ANG_Z};
}  // namespace

extern "C" {

TrackedDevicePose Hmd_mmpose_qv7;
// Only pos.y, status and bDeviceIsConnected are ever written: the base station is published at
// x = z = 0 with a rotation of four zeros (not the identity) and no velocities.
TrackedDevicePose BaseStation_mmpose_qv7;

void qv7GetHmdTrackedDevicePose(void) {
    const uint8_t* a6 = ggchar2_qv7;

    // The head counts as present whatever its status byte says.
    Hmd_mmpose_qv7.status = charToInt(a6, A6_HMD_STATUS, 1);
    Hmd_mmpose_qv7.bDeviceIsConnected = true;

    const int32_t px = charToInt(a6, A6_HMD_POS_X, 2);
    const int32_t py = charToInt(a6, A6_HMD_POS_Y, 2);
    const int32_t h = charToInt(a6, A6_HEIGHT_OFFSET, 2);
    const int32_t pz = charToInt(a6, A6_HMD_POS_Z, 2);
    const BrixQuatXYZW rot =
        orientationFromReport(charToInt(a6, A6_HMD_Q0, 2), charToInt(a6, A6_HMD_Q1, 2),
                              charToInt(a6, A6_HMD_Q2, 2), charToInt(a6, A6_HMD_Q3, 2));
    Hmd_mmpose_qv7.rot = rot;

    // Read whole, once per frame, so a centre set meanwhile never mixes old and new components.
    const BrixVector3 centre = getHmdTrackingCenter();
    const BrixVector3 r =
        GetRotationCenter(rot.x, rot.y, rot.z, rot.w, centre.x, centre.y, centre.z);
    // The centre is in metres and subtracted after scaling; its z enters with the sign of the
    // already inverted z axis.
    Hmd_mmpose_qv7.pos.x = static_cast<float>(px) * kPositionScale - r.x;
    Hmd_mmpose_qv7.pos.y = static_cast<float>(py - h) * kPositionScale - r.y;
    Hmd_mmpose_qv7.pos.z = static_cast<float>(-pz) * kPositionScale - r.z;

    // The head's velocities come from the A6 report in every frame, whatever the frame mode.
    velocitiesFromReport(a6, kHmdVelocityOffsets, kHmdRateOffsets, &Hmd_mmpose_qv7);

    setHmdTrackedDevicePose(Hmd_mmpose_qv7);
}

void qv7GetBaseStationTrackedDevicePose(void) {
    // Every other device's y is shifted by -h; the base station itself sits at y = -h.
    const int32_t h = charToInt(ggchar2_qv7, A6_HEIGHT_OFFSET, 2);
    BaseStation_mmpose_qv7.pos.y = static_cast<float>(-h) * kPositionScale;
    BaseStation_mmpose_qv7.status = 3;
    // This frame's level: the battery decoder runs earlier in the same fan-out.
    BaseStation_mmpose_qv7.bDeviceIsConnected = baseStationBattery_qv7 > 0;
    setBaseStationTrackedDevicePose(BaseStation_mmpose_qv7);
}

void Qv7SetHeadCenterAdjustment(float x, float y, float z) {
    setHmdTrackingCenter(x, y, z);
}

}  // extern "C"
