// Head and base-station pose decoders, and the native way to set the head tracking centre.
// The tracking centre lives in the store and is read there under its lock.
#include "decode/pose_head.h"

#include "decode/battery.h"
#include "decode/pose_math.h"
#include "decode/report_bytes.h"
#include "decode/report_layout.h"
#include "decode/current_reports.h"
#include "store/store.h"

namespace {
const int32_t kHmdVelocityOffsets[3] = {A6_HMD_VEL_X, A6_HMD_VEL_Y, A6_HMD_VEL_Z};
const int32_t kHmdRateOffsets[3] = {A6_HMD_ANG_X, A6_HMD_ANG_Y, A6_HMD_ANG_Z};

// The three fields the report decides, written into the record where it lies: the frame's
// decoder changes its working record without copying it in and out.
void decideBaseStationFields(const uint8_t* a6, TrackedDevicePose* record) {
    // Every other device's y is shifted by -h; the base station itself sits at y = -h.
    const int32_t h = brix_charToInt(a6, A6_HEIGHT_OFFSET, 2);
    record->pos.y = static_cast<float>(-h) * kPositionScale;
    record->status = 3;
    record->bDeviceIsConnected = baseStationBatteryLevel(a6) > 0;
}

}  // namespace

extern "C" {

BrixVector3 hmdTypeTrackingCentre(int32_t hmdType) {
    switch (hmdType) {
        case 1:
            return BrixVector3{0.0f, 0.094f, 0.048f};
        case 2:
            return BrixVector3{0.0f, 0.08f, 0.062f};
        default:
            return BrixVector3{0.0f, 0.065f, 0.06f};
    }
}

TrackedDevicePose Hmd_mmpose_qv7;
// Only pos.y, status and bDeviceIsConnected are ever written: the base station is published at
// x = z = 0 with a rotation of four zeros (not the identity) and no velocities.
TrackedDevicePose BaseStation_mmpose_qv7;

TrackedDevicePose hmdPoseFromReport(const uint8_t* a6, BrixVector3 trackingCentre) {
    TrackedDevicePose pose{};
    // The head counts as present whatever its status byte says.
    pose.status = brix_charToInt(a6, A6_HMD_STATUS, 1);
    pose.bDeviceIsConnected = true;

    const int32_t px = brix_charToInt(a6, A6_HMD_POS_X, 2);
    const int32_t py = brix_charToInt(a6, A6_HMD_POS_Y, 2);
    const int32_t h = brix_charToInt(a6, A6_HEIGHT_OFFSET, 2);
    const int32_t pz = brix_charToInt(a6, A6_HMD_POS_Z, 2);
    const BrixQuatXYZW rot =
        orientationFromReport(brix_charToInt(a6, A6_HMD_Q0, 2), brix_charToInt(a6, A6_HMD_Q1, 2),
                              brix_charToInt(a6, A6_HMD_Q2, 2), brix_charToInt(a6, A6_HMD_Q3, 2));
    pose.rot = rot;

    const BrixVector3& c = trackingCentre;
    const BrixVector3 r = brix_GetRotationCenter(rot.x, rot.y, rot.z, rot.w, c.x, c.y, c.z);
    // The centre is in metres and subtracted after scaling; its z enters with the sign of the
    // already inverted z axis.
    pose.pos.x = static_cast<float>(px) * kPositionScale - r.x;
    pose.pos.y = static_cast<float>(py - h) * kPositionScale - r.y;
    pose.pos.z = static_cast<float>(-pz) * kPositionScale - r.z;

    // The head's velocities come from the A6 report in every frame, whatever the frame mode.
    velocitiesFromReport(a6, kHmdVelocityOffsets, kHmdRateOffsets, &pose);
    return pose;
}

TrackedDevicePose baseStationPoseFromReports(const uint8_t* a6, TrackedDevicePose record) {
    decideBaseStationFields(a6, &record);
    return record;
}

BRIX_HIDDEN void brix_qv7GetHmdTrackedDevicePose(void) {
    // Read whole, once per frame, so a centre set meanwhile never mixes old and new components.
    Hmd_mmpose_qv7 = hmdPoseFromReport(currentReportA6(), getHmdTrackingCenter());
    brix_setHmdTrackedDevicePose(Hmd_mmpose_qv7);
}

BRIX_HIDDEN void brix_qv7GetBaseStationTrackedDevicePose(void) {
    decideBaseStationFields(currentReportA6(), &BaseStation_mmpose_qv7);
    brix_setBaseStationTrackedDevicePose(BaseStation_mmpose_qv7);
}

BRIX_EXPORT_ALIAS(qv7GetHmdTrackedDevicePose);
BRIX_EXPORT_ALIAS(qv7GetBaseStationTrackedDevicePose);

void Qv7SetHeadCenterAdjustment(float x, float y, float z) {
    brix_setHmdTrackingCenter(x, y, z);
}

}  // extern "C"
